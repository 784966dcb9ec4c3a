#!/usr/bin/python3
# e2e-needs: shell
# e2e-timeout: 150
"""A certificate that does not verify: the window shows the shell's own error page and never the
app, however often it retries."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, check_equal, run_case  # noqa: E402


def main(t):
    # A certificate for the app's host from no authority the system trusts.
    cert = os.path.join(t.run_dir, "untrusted.pem")
    key = os.path.join(t.run_dir, "untrusted.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                    "/CN=%s" % t.app_host, "-addext", "subjectAltName=DNS:%s" % t.app_host,
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    t.start_https_server(t.stop_https_server(), cert=cert, key=key)

    shell = t.launch()
    window = t.wait_for_window("the main window to map", class_name=None, pid=shell.pid)
    t.wait_for_error_page(window, "the error page for the untrusted certificate")
    t.save_demo_picture(window, "error-page-certificate.png")
    time.sleep(8)  # a few retries
    check(t.error_page_share(window) > 0.5, "the error page stays while the certificate is bad")
    check_equal(t.reports(), [], "reports of any page (the app must never load)")
    check_equal(t.requests(internal=True), [], "requests that passed the TLS handshake")


run_case(main)
