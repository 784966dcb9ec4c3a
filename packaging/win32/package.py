#!/usr/bin/env python3
"""Makes the Windows installer and, beside it, a portable zip of the same files.

The files are staged, the ones we build are stripped (their debug information goes to
<out>/debug, each file linked to its stripped program by a .gnu_debuglink section) and signed (when a certificate and key are given), the
zip is written from the stage, then makensis builds the installer; it signs the uninstaller it
writes and the installer itself through the same signing script (!uninstfinalize, !finalize).

Signing takes MIREL_SIGN_CERT and MIREL_SIGN_KEY (paths), optionally MIREL_SIGN_KEY_PASSWORD_FILE
and MIREL_SIGN_TIMESTAMP_URL, from the environment; without a certificate and key the packages
are built unsigned and this says so. The installer's and the installed files' sizes are printed
and held to the budgets given."""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def nsis_path(path):
    return path.replace("$", "$$").replace('"', '$\\"')


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--built-dll", action="append", default=[],
                   help="a DLL this project builds (signed with the executable)")
    p.add_argument("--sdk-dll", action="append", default=[],
                   help="a DLL shipped as its vendor signed it")
    p.add_argument("--setup-helper", required=True)
    p.add_argument("--objcopy", required=True, help="MinGW's objcopy, which strips our files")
    p.add_argument("--webview2-url", required=True,
                   help="where the installer downloads Microsoft's WebView2 bootstrapper from")
    p.add_argument("--webview2-signer", required=True,
                   help="the common name the bootstrapper's signer must have")
    p.add_argument("--webview2-thumbprints", default="",
                   help="SHA-256 thumbprints, one of which the signer's chain must hold (commas)")
    p.add_argument("--installer-budget", type=float, help="MB the installer may take")
    p.add_argument("--install-budget", type=float, help="MB the installed files may take")
    p.add_argument("--config-nsh", required=True)
    p.add_argument("--basename", required=True, help="e.g. mirel-1.6.4")
    p.add_argument("--out", required=True)
    p.add_argument("--makensis", default="makensis")
    p.add_argument("--keep-uninstaller", help="also leave the signed uninstaller here (tests)")
    p.add_argument("--fast-compression", action="store_true",
                   help="zlib instead of solid LZMA (tests that only check signatures)")
    args = p.parse_args()
    # makensis runs in the work folder: every path it is given is absolute.
    for name in ("exe", "setup_helper", "config_nsh", "out", "keep_uninstaller"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    args.built_dll = [os.path.abspath(d) for d in args.built_dll]
    args.sdk_dll = [os.path.abspath(d) for d in args.sdk_dll]

    signing = bool(os.environ.get("MIREL_SIGN_CERT") and os.environ.get("MIREL_SIGN_KEY"))
    sign_script = os.path.join(HERE, "sign.sh")
    work = os.path.join(args.out, "work")
    stage = os.path.join(work, "stage")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(stage)
    own = [args.exe, *args.built_dll]
    for f in [*own, *args.sdk_dll]:
        shutil.copy2(f, stage)
    helper = os.path.join(work, os.path.basename(args.setup_helper))
    shutil.copy2(args.setup_helper, helper)
    # Ours are shipped stripped; the SDK's loader as its vendor signed it.
    debug = os.path.join(args.out, "debug")
    os.makedirs(debug, exist_ok=True)
    for f in [*(os.path.join(stage, os.path.basename(o)) for o in own), helper]:
        strip(args.objcopy, f, os.path.join(debug, os.path.basename(f) + ".debug"))
    if signing:
        for f in [*(os.path.join(stage, os.path.basename(o)) for o in own), helper]:
            subprocess.run([sign_script, f], check=True)
    else:
        print("package: no MIREL_SIGN_CERT and MIREL_SIGN_KEY given: the executable, the "
              "installer and the uninstaller are NOT signed", flush=True)

    names = sorted(os.listdir(stage))
    zip_path = os.path.join(args.out, f"{args.basename}-windows-x64.zip")
    with zipfile.ZipFile(zip_path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for n in names:
            z.write(os.path.join(stage, n), f"{args.basename}/{n}")
    os.replace(zip_path + ".part", zip_path)

    # The installer installs, and its uninstaller removes, exactly the staged files.
    with open(os.path.join(work, "stage_files.nsh"), "w", encoding="utf-8") as f:
        f.write("!macro InstallStagedFiles\n")
        for n in names:
            f.write(f'  File "{nsis_path(os.path.join(stage, n))}"\n')
        f.write("!macroend\n!macro DeleteStagedFiles\n")
        for n in names:
            f.write(f'  Delete "$INSTDIR\\{nsis_path(n)}"\n')
        f.write("!macroend\n")

    setup = os.path.join(args.out, f"{args.basename}-setup.exe")
    command = [args.makensis, "-V2", "-WX", "-NOCD", f"-X!addincludedir {nsis_path(work)}",
               f"-X!addincludedir {nsis_path(os.path.dirname(args.config_nsh))}",
               f"-DOUT_FILE={setup}", f"-DSETUP_HELPER={helper}",
               f"-DWEBVIEW2_BOOTSTRAPPER_URL={nsis_path(args.webview2_url)}",
               f"-DWEBVIEW2_SIGNER={nsis_path(args.webview2_signer)}",
               f"-DWEBVIEW2_THUMBPRINTS={nsis_path(args.webview2_thumbprints or '-')}"]
    # A copy of the uninstaller as written (and signed), which the install's size counts.
    uninstaller = args.keep_uninstaller or os.path.join(work, "uninstall.exe")
    command.append(f"-DUNINSTALLER_COPY={uninstaller}")
    if signing:
        sign = shlex.quote(sign_script)
        command.append(f"-DSIGN_COMMAND={sign}")
    if args.fast_compression:
        command.append("-DFAST_COMPRESSION")
    command.append(os.path.join(HERE, "installer.nsi"))
    subprocess.run(command, check=True, cwd=work)
    print(f"package: {setup}\npackage: {zip_path}" + ("" if signing else " (unsigned)"))
    print(f"package: debug information beside them in {debug}")
    # The install: the staged files and the uninstaller.
    installed = sum(os.path.getsize(os.path.join(stage, n)) for n in names)
    installed += os.path.getsize(uninstaller)
    sizes = [("installer", os.path.getsize(setup), args.installer_budget),
             ("install", installed, args.install_budget)]
    over = False
    for what, size, budget in sizes:
        mb = size / 1e6
        print(f"package: {what} {mb:.2f} MB" + (f" (budget {budget:g} MB)" if budget else ""))
        over = over or (budget is not None and mb > budget)
    if over:
        print("package: over budget", file=sys.stderr)
        return 1
    return 0


def strip(objcopy, path, debug_file):
    """Moves a PE file's debug information into debug_file and links the file to it."""
    subprocess.run([objcopy, "--only-keep-debug", path, debug_file], check=True)
    subprocess.run([objcopy, "--strip-all", "--add-gnu-debuglink=" + debug_file, path],
                   check=True)


if __name__ == "__main__":
    sys.exit(main())
