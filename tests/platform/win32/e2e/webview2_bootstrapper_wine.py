#!/usr/bin/env python3
"""The installer's offer of the WebView2 runtime under Wine, against a stand-in of Microsoft's
bootstrapper served over https by this test, in a network and mount namespace of its own.

A per-run test CA is trusted by the prefix (Wine's root store is the host's CA bundle, which the
test replaces inside its mount namespace); it certifies the https server and signs the stand-in.
The setup helper's table: a stand-in signed through the trusted CA runs; one signed through an
untrusted CA, one changed after signing, an unsigned one, one whose signer may not sign code, one
by another signer or outside the pinned chain, a plain-http address and a missing file are
refused and never run. The installer built for the stand-in (its address, signer and pinned CA
are build settings): a silent install without /webview2 downloads nothing and says how to get the
runtime; with /webview2 it runs the stand-in silently and the runtime is there; offered the
untrusted stand-in, it says why it refused and installs anyway.

  webview2_bootstrapper_wine.py --package package.py --helper setup_helper.exe
      --bootstrapper bootstrapper_standin.exe --wine WINE --work DIR -- <package.py's arguments>
Needs root (exit 77 otherwise). Prints 'N passed, N failed'; exits non-zero on any failure."""
import argparse
import hashlib
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import threading

HOST = "dl.webview2.test"
SIGNER = "mirel test bootstrapper signer"
SETUP_NAME = "MicrosoftEdgeWebview2Setup.exe"
EDGE_CLIENT = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

args = None
results = []


def check(name, ok, detail=""):
    results.append((name, bool(ok)))
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def run(*argv, **kw):
    return subprocess.run(list(argv), check=True, capture_output=True, **kw)


def wine_env():
    return dict(os.environ, WINEPREFIX=os.path.join(args.work, "prefix"), WINEDEBUG="-all",
                WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                MIREL_BOOTSTRAPPER_LOG=to_windows(bootstrapper_log()))


def wine(*argv, timeout=300):
    try:
        return subprocess.run([args.wine, *argv], env=wine_env(), timeout=timeout,
                              capture_output=True, text=True, errors="replace")
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(e.cmd, None, "", f"timed out after {timeout} s")


def settle():
    subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=120)


def to_windows(path):
    return "Z:" + path.replace("/", "\\")


def bootstrapper_log():
    return os.path.join(args.work, "bootstrapper.log")


def bootstrapper_runs():
    if not os.path.exists(bootstrapper_log()):
        return []
    with open(bootstrapper_log(), encoding="utf-8", errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


# ------------------------------------------------------------------ certificates and files

def make_ca(name, subject):
    key, cert = (os.path.join(args.work, f"{name}.{e}") for e in ("key", "pem"))
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
        "-days", "2", "-subj", f"/CN={subject}", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return name


def make_leaf(name, ca, subject, extensions):
    w = args.work
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{w}/{name}.key",
        "-out", f"{w}/{name}.csr", "-subj", f"/CN={subject}")
    with open(f"{w}/{name}.ext", "w") as f:
        f.write("\n".join(extensions) + "\n")
    run("openssl", "x509", "-req", "-in", f"{w}/{name}.csr", "-CA", f"{w}/{ca}.pem", "-CAkey",
        f"{w}/{ca}.key", "-CAcreateserial", "-out", f"{w}/{name}.pem", "-days", "1",
        "-extfile", f"{w}/{name}.ext")
    with open(f"{w}/{name}.chain.pem", "w") as out:
        for part in (name, ca):
            with open(f"{w}/{part}.pem") as f:
                out.write(f.read())


def thumbprint(name):
    with open(os.path.join(args.work, f"{name}.pem")) as f:
        return hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest()


def sign(signer, out):
    run("osslsigncode", "sign", "-h", "sha256", "-certs",
        os.path.join(args.work, f"{signer}.chain.pem"), "-key",
        os.path.join(args.work, f"{signer}.key"), "-in", args.bootstrapper, "-out", out)


def prepare():
    make_ca("ca", "mirel test CA")
    make_ca("other", "mirel untrusted CA")
    code = ["extendedKeyUsage=codeSigning", "keyUsage=critical,digitalSignature"]
    make_leaf("signer", "ca", SIGNER, code)
    make_leaf("rogue", "other", SIGNER, code)
    make_leaf("named", "ca", "Someone Else", code)
    make_leaf("server_only", "ca", SIGNER,
              ["extendedKeyUsage=serverAuth", "keyUsage=critical,digitalSignature"])
    make_leaf("server", "ca", HOST, [f"subjectAltName=DNS:{HOST}", "extendedKeyUsage=serverAuth"])
    served = os.path.join(args.work, "served")
    os.makedirs(served)
    for signer in ("signer", "rogue", "named", "server_only"):
        sign(signer, os.path.join(served, f"{signer}.exe"))
    with open(os.path.join(served, "signer.exe"), "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 3] ^= 0xFF  # code, away from the signature at the end
    with open(os.path.join(served, "changed.exe"), "wb") as f:
        f.write(data)
    shutil.copy(args.bootstrapper, os.path.join(served, "unsigned.exe"))
    return served


def private_network():
    """Loopback only, the test host on it, and the test CA trusted beside the system's."""
    run("ip", "link", "set", "lo", "up")
    # Name lookups use AI_ADDRCONFIG, which fails while the only address is a loopback one.
    run("ip", "addr", "add", "192.0.2.1/32", "dev", "lo")
    hosts = os.path.join(args.work, "hosts")
    with open("/etc/hosts") as f, open(hosts, "w") as out:
        out.write(f.read() + f"\n127.0.0.1 {HOST}\n")
    bundle = os.path.join(args.work, "ca-bundle.crt")
    with open(bundle, "w") as out:
        for part in (SYSTEM_BUNDLE, os.path.join(args.work, "ca.pem")):
            with open(part) as f:
                out.write(f.read())
    run("mount", "--bind", hosts, "/etc/hosts")
    run("mount", "--bind", bundle, SYSTEM_BUNDLE)


class server:
    """https on 127.0.0.1:443 from the served folder; remembers the paths asked for."""

    def __init__(self, root):
        self.requests = []
        requests = self.requests

        class handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=root, **kw)

            def log_message(self, *a):
                requests.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 443), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.work, "server.chain.pem"),
                                os.path.join(args.work, "server.key"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()


# ------------------------------------------------------------------ the checks

def helper_table():
    ca = thumbprint("ca")
    folder = os.path.join(args.work, "download")
    os.makedirs(folder, exist_ok=True)
    https = f"https://{HOST}/"
    # name, address, signer, pinned thumbprints, status, what the helper says
    cases = [
        ("signed through the trusted CA", https + "signer.exe", SIGNER, "-", 0, "installed"),
        ("signed through the trusted CA, which is pinned", https + "signer.exe", SIGNER, ca, 0, "installed"),
        ("signed through an untrusted CA", https + "rogue.exe", SIGNER, "-", 4,
         "not from a certificate this computer trusts"),
        ("changed after signing", https + "changed.exe", SIGNER, "-", 4,
         "does not match its signature"),
        ("unsigned", https + "unsigned.exe", SIGNER, "-", 4, "carries no signature"),
        ("signed by a certificate not for code", https + "server_only.exe", SIGNER, "-", 4,
         "not for signing code"),
        ("signed by another name", https + "named.exe", SIGNER, "-", 4,
         'signed by "Someone Else"'),
        ("outside the pinned chain", https + "signer.exe", SIGNER, thumbprint("other"), 4,
         "not one this installer knows"),
        ("over plain http", f"http://{HOST}/signer.exe", SIGNER, "-", 3, "not an https address"),
        ("not on the server", https + "missing.exe", SIGNER, "-", 3, "answered 404"),
    ]
    for name, url, signer, pins, status, said in cases:
        before = len(bootstrapper_runs())
        out = wine(args.helper, "install-webview2", url, to_windows(folder), signer, pins,
                   "silent", timeout=120)
        ran = bootstrapper_runs()[before:]
        check(f"the helper, given a bootstrapper {name}: status {status}, "
              f"{'runs it' if status == 0 else 'never runs it'}",
              out.returncode == status and said in out.stdout and bool(ran) == (status == 0),
              (out.returncode, out.stdout.strip(), ran))
        if ran:
            check("  ... silently", ran[-1].endswith("/install /silent"), ran)


def installer_cases(web, served):
    setup = build_installer()
    if not setup:
        return
    target = os.path.join(served, SETUP_NAME)

    def install(*switches):
        wine("reg", "delete", EDGE_CLIENT, "/f")
        asked, before = len(web.requests), len(bootstrapper_runs())
        out = wine(setup, "/S", *switches)
        settle()
        present = wine("reg", "query", EDGE_CLIENT, "/v", "pv").returncode == 0
        return out, web.requests[asked:], bootstrapper_runs()[before:], present

    shutil.copy(os.path.join(served, "signer.exe"), target)
    out, asked, ran, present = install()
    check("a silent install without /webview2 downloads nothing and says how to get the runtime",
          out.returncode == 0 and not asked and not ran and "/webview2" in out.stderr
          and "https://developer.microsoft.com/microsoft-edge/webview2/" in out.stderr,
          (out.returncode, asked, out.stderr[-500:]))

    out, asked, ran, present = install("/webview2")
    check("with /webview2 it fetches the bootstrapper and runs it silently",
          out.returncode == 0 and asked == ["/" + SETUP_NAME] and len(ran) == 1
          and ran[0].endswith("/install /silent"), (out.returncode, asked, ran, out.stderr[-500:]))
    check("and the runtime is there, with nothing to report", present and
          "could not be installed" not in out.stderr, out.stderr[-500:])

    shutil.copy(os.path.join(served, "rogue.exe"), target)
    out, asked, ran, present = install("/webview2")
    installed = wine("reg", "query",
                     r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\io.quorvane.desktop")
    check("offered a bootstrapper signed through an untrusted CA, it refuses to run it and says so",
          not ran and not present and "could not be installed" in out.stderr
          and "not from a certificate this computer trusts" in out.stderr,
          (ran, out.stderr[-500:]))
    check("and installs anyway", out.returncode == 0 and installed.returncode == 0,
          (out.returncode, installed.returncode))


def build_installer():
    out = os.path.join(args.work, "package")
    built = subprocess.run(
        [sys.executable, args.package, *args.package_args, "--out", out, "--fast-compression",
         "--webview2-url", f"https://{HOST}/{SETUP_NAME}", "--webview2-signer", SIGNER,
         f"--webview2-thumbprints={thumbprint('ca')}"], capture_output=True, text=True)
    setups = [f for f in os.listdir(out) if f.endswith("-setup.exe")] if os.path.isdir(out) else []
    check("the installer builds for the stand-in", built.returncode == 0 and setups,
          built.stdout[-800:] + built.stderr[-800:])
    return os.path.join(out, setups[0]) if setups else None


def main():
    global args
    p = argparse.ArgumentParser()
    for name in ("package", "helper", "bootstrapper", "wine", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("rest", nargs=argparse.REMAINDER)
    args = p.parse_args()
    args.package_args = [a for a in args.rest if a != "--"]
    if os.environ.get("MIREL_WEBVIEW2_TEST_NAMESPACE") != "1":
        if os.geteuid() != 0 or not shutil.which("unshare"):
            print("needs root and unshare for a private network namespace: skipped")
            return 77
        os.environ["MIREL_WEBVIEW2_TEST_NAMESPACE"] = "1"
        os.execvp("unshare", ["unshare", "-nm", "--propagation", "private", "--",
                              sys.executable, *sys.argv])
    args.work = os.path.abspath(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    served = prepare()
    private_network()
    web = server(served)
    try:
        made = wine("wineboot", "--init")
        settle()
        check("the prefix is made", made.returncode == 0, made.stderr[-300:])
        helper_table()
        installer_cases(web, served)
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env(), capture_output=True)
        web.httpd.shutdown()
    passed = sum(ok for _, ok in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
