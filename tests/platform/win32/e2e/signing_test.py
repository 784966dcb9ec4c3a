#!/usr/bin/env python3
"""The Windows package signed with a throwaway certificate made here: `osslsigncode verify`
passes on the executable, the helper the installer runs, the installer and the uninstaller, and
fails on a signed file changed afterwards; the key never shows in the packaging's output; the
package the build makes without a certificate carries no signature.

  signing_test.py --package package.py --unsigned-setup <setup.exe> --work <dir> -- <package args>
Prints 'N passed, N failed' and exits non-zero on any failure."""
import argparse
import os
import shutil
import subprocess
import sys
import zipfile

results = []


def check(name, ok, detail=""):
    results.append((name, bool(ok)))
    print(("PASS " if ok else "FAIL ") + name + ("" if ok else f": {detail}"), flush=True)


def verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path],
                          capture_output=True, text=True, errors="replace")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--package", required=True)
    p.add_argument("--unsigned-setup", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("rest", nargs=argparse.REMAINDER)
    args = p.parse_args()
    package_args = [a for a in args.rest if a != "--"]
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    key, cert = (os.path.join(args.work, n) for n in ("key.pem", "cert.pem"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=mirel throwaway test signer",
                    "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)

    out = os.path.join(args.work, "package")
    uninstaller = os.path.join(args.work, "uninstall.exe")
    env = dict(os.environ, MIREL_SIGN_CERT=cert, MIREL_SIGN_KEY=key)
    run = subprocess.run([sys.executable, args.package, *package_args, "--out", out,
                          "--keep-uninstaller", uninstaller, "--fast-compression"], env=env,
                         capture_output=True, text=True, errors="replace")
    check("the package builds signed", run.returncode == 0 and "NOT signed" not in run.stdout,
          run.stdout[-1500:] + run.stderr[-1500:])
    with open(key, encoding="ascii") as f:
        secret = [line for line in f.read().splitlines() if line and not line.startswith("-----")]
    check("the key never shows in the packaging's output",
          not any(line in run.stdout + run.stderr for line in secret))

    setups = [f for f in os.listdir(out) if f.endswith("-setup.exe")] if os.path.isdir(out) else []
    zips = [f for f in os.listdir(out) if f.endswith(".zip")] if os.path.isdir(out) else []
    signed = {"the installer": os.path.join(out, setups[0]) if setups else "",
              "the uninstaller": uninstaller,
              "the setup helper": os.path.join(out, "work", "setup_helper.exe")}
    if zips:
        with zipfile.ZipFile(os.path.join(out, zips[0])) as z:
            for name in z.namelist():
                # The SDK's loader ships as its vendor signed it; what we build is ours to sign.
                if name.endswith((".exe", ".dll")) and not name.endswith("WebView2Loader.dll"):
                    target = os.path.join(args.work, "zip", os.path.basename(name))
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target, "wb") as f:
                        f.write(z.read(name))
                    signed[f"the zip's {os.path.basename(name)}"] = target
    check("the zip holds the executable", any(k.endswith(".exe") for k in signed if "zip" in k),
          list(signed))
    for what, path in signed.items():
        result = verify(path, cert) if os.path.exists(path) else None
        check(f"{what} verifies", result and result.returncode == 0,
              result.stdout[-600:] if result else f"{path} missing")

    # A signed file changed afterwards: one byte of its code, away from the signature.
    for what in ("the installer", "the uninstaller"):
        if not os.path.exists(signed[what]):
            continue
        changed = os.path.join(args.work, "changed.exe")
        with open(signed[what], "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 3] ^= 0xFF
        with open(changed, "wb") as f:
            f.write(data)
        result = verify(changed, cert)
        check(f"{what}, changed after signing, fails verification", result.returncode != 0,
              result.stdout[-600:])

    result = verify(args.unsigned_setup, cert)
    check("without a certificate the build's installer is unsigned",
          result.returncode != 0 and "No signature found" in result.stdout + result.stderr,
          result.stdout[-600:] + result.stderr[-300:])

    passed = sum(ok for _, ok in results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
