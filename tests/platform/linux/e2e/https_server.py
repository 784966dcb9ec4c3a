#!/usr/bin/python3
"""Test https server for the end-to-end sandbox: serves each host its own folder and records what pages do.

Every request is logged as one JSON line (host, method, path with query, status, times). Pages
report what they saw with POST /__report, and a test driver can run a script in a page through
the command queue (POST /__control/eval, picked up by the page's long poll of GET /__command).
A host can be handed to a server of the test's own on loopback (POST /__control/route): its
requests then go there over plain http, with X-Forwarded-Proto and X-Forwarded-Host, as a
TLS-terminating proxy sends them. Standard library only, so it runs wherever the Debian python3
does.
"""

import argparse
import http.client
import http.server
import json
import mimetypes
import os
import posixpath
import socket
import ssl
import sys
import threading
import time
import urllib.parse
import uuid

# A page that takes a command must acknowledge it within this time, or the command goes back to
# the queue: the poll that took it may belong to a page that was navigating away.
ACK_SECONDS = 1.5
POLL_SECONDS = 20.0
# Headers of one connection, which a proxy neither forwards nor passes back.
HOP_BY_HOP = {"connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te",
              "trailer", "transfer-encoding", "upgrade", "content-length"}


class command_queue:
    """Scripts waiting for a page of a given host, with redelivery of unacknowledged ones."""

    def __init__(self):
        self.m_cond = threading.Condition()
        self.m_waiting = {}  # host -> list of commands
        self.m_in_flight = {}  # id -> (host, command, delivered_at)

    def push(self, host, command):
        with self.m_cond:
            self.m_waiting.setdefault(host, []).append(command)
            self.m_cond.notify_all()

    def take(self, host, timeout):
        deadline = time.monotonic() + timeout
        with self.m_cond:
            while True:
                self._requeue_stale()
                pending = self.m_waiting.get(host)
                if pending:
                    command = pending.pop(0)
                    self.m_in_flight[command["id"]] = (host, command, time.monotonic())
                    return command
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.m_cond.wait(min(left, 0.25))

    def ack(self, command_id):
        with self.m_cond:
            self.m_in_flight.pop(command_id, None)

    def _requeue_stale(self):
        now = time.monotonic()
        for command_id, (host, command, at) in list(self.m_in_flight.items()):
            if now - at > ACK_SECONDS:
                del self.m_in_flight[command_id]
                self.m_waiting.setdefault(host, []).insert(0, command)


class json_lines:
    """An append-only JSON-lines file shared by the handler threads."""

    def __init__(self, path):
        self.m_lock = threading.Lock()
        self.m_file = open(path, "a", encoding="utf-8", buffering=1) if path else None

    def write(self, record):
        if self.m_file is None:
            return
        line = json.dumps(record, ensure_ascii=False)
        with self.m_lock:
            self.m_file.write(line + "\n")
            self.m_file.flush()


class handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "mirel-e2e"

    # Quiet: the JSON log replaces the default stderr access log.
    def log_message(self, format, *args):
        pass

    def _host(self):
        host = (self.headers.get("Host") or "").strip().lower()
        if host.startswith("["):
            return host.split("]")[0] + "]"
        return host.rsplit(":", 1)[0] if ":" in host else host

    def _log(self, status, started):
        self.server.m_log.write({
            "time": time.time(),
            "mono": started,
            "host": self._host(),
            "method": self.command,
            "path": self.path,
            "status": status,
            "user_agent": self.headers.get("User-Agent", ""),
            "referer": self.headers.get("Referer", ""),
        })

    def _send(self, status, body=b"", content_type="text/plain; charset=utf-8", extra=None):
        self.send_response(status)
        # Every answer is fresh, so a test never sees a page from an earlier run's cache.
        self.send_header("Cache-Control", "no-store, no-cache, must-revalidate, max-age=0")
        self.send_header("Pragma", "no-cache")
        self.send_header("Expires", "0")
        self.send_header("Access-Control-Allow-Origin", "*")
        if status != 204:
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)
        return status

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _find_file(self, url_path):
        parts = [p for p in posixpath.normpath(urllib.parse.unquote(url_path)).split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        host = self._host()
        folders = [host, self.server.m_aliases.get(host, host), "_common"]
        for root in self.server.m_roots:
            for folder in folders:
                candidate = os.path.join(root, folder, *parts)
                if os.path.isdir(candidate):
                    candidate = os.path.join(candidate, "index.html")
                if os.path.isfile(candidate):
                    return candidate
        return None

    def _proxy(self, port):
        """Passes the request to 127.0.0.1:port and its answer back unchanged (hop-by-hop
        headers aside)."""
        body = self._body()
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        headers["X-Forwarded-Proto"] = "https"
        headers["X-Forwarded-Host"] = self.headers.get("Host") or self._host()
        headers["X-Forwarded-For"] = self.client_address[0]
        upstream = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            upstream.request(self.command, self.path, body=body or None, headers=headers)
            response = upstream.getresponse()
            data = response.read()
        except OSError as e:
            return self._send(502, ("upstream 127.0.0.1:%d: %s" % (port, e)).encode())
        finally:
            upstream.close()
        self.send_response(response.status, response.reason)
        for name, value in response.getheaders():
            if name.lower() not in HOP_BY_HOP:
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if data and self.command != "HEAD":
            self.wfile.write(data)
        return response.status

    def _route(self):
        split = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(split.query)
        path = split.path
        if path == "/__control/route" and self.command == "POST":
            request = json.loads(self._body().decode("utf-8"))
            self.server.m_routes[request["host"].lower()] = int(request["port"])
            return self._send(204)
        upstream = self.server.m_routes.get(self._host())
        if upstream is not None:
            return self._proxy(upstream)
        if self.command == "OPTIONS":
            return self._send(204, extra={
                "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
                "Access-Control-Allow-Headers": "Content-Type",
            })
        if path == "/__report" and self.command == "POST":
            raw = self._body()
            try:
                report = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError):
                report = {"kind": "raw", "text": raw.decode("utf-8", "replace")}
            self.server.m_reports.write({
                "time": time.time(), "mono": time.monotonic(), "host": self._host(),
                "report": report,
            })
            return self._send(204)
        if path == "/__command" and self.command == "GET":
            command = self.server.m_commands.take(self._host(), POLL_SECONDS)
            if command is None:
                return self._send(204)
            return self._send(200, json.dumps(command).encode(), "application/json")
        if path == "/__ack" and self.command == "POST":
            self.server.m_commands.ack((query.get("id") or [""])[0])
            return self._send(204)
        if path == "/__control/eval" and self.command == "POST":
            request = json.loads(self._body().decode("utf-8"))
            command = {"id": uuid.uuid4().hex, "script": request["script"]}
            self.server.m_commands.push(request.get("host") or self._host(), command)
            return self._send(200, json.dumps({"id": command["id"]}).encode(), "application/json")
        if path == "/__redirect":
            target = (query.get("to") or [""])[0]
            code = int((query.get("code") or ["302"])[0])
            return self._send(code, b"", extra={"Location": target})
        if path == "/__attachment":
            # A file the browser is told to save: ?name=FILE&body=TEXT[&type=MIME]
            name = (query.get("name") or ["file.bin"])[0]
            content_type = (query.get("type") or ["text/plain; charset=utf-8"])[0]
            return self._send(200, (query.get("body") or [""])[0].encode(), content_type, extra={
                "Content-Disposition": 'attachment; filename="%s"' % name.replace('"', "")})
        if path == "/__status":
            return self._send(int((query.get("code") or ["200"])[0]), b"status page")
        if self.command not in ("GET", "HEAD"):
            return self._send(405, b"method not allowed")
        found = self._find_file(path)
        if found is None:
            return self._send(404, b"not found: " + path.encode())
        with open(found, "rb") as f:
            body = f.read()
        content_type = mimetypes.guess_type(found)[0] or "application/octet-stream"
        if content_type.startswith("text/") or content_type in ("application/javascript",):
            content_type += "; charset=utf-8"
        return self._send(200, body, content_type)

    def _handle(self):
        started = time.monotonic()
        try:
            status = self._route()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            status = 499
        except Exception as e:  # keep serving; the log says what went wrong
            status = 500
            try:
                self._send(500, ("server error: %r" % (e,)).encode())
            except OSError:
                pass
        self._log(status, started)

    do_GET = do_HEAD = do_POST = do_OPTIONS = do_PUT = do_DELETE = _handle


class tls_server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, context, **kwargs):
        super().__init__(address, handler)
        self.m_context = context
        for name, value in kwargs.items():
            setattr(self, name, value)

    def get_request(self):
        sock, addr = self.socket.accept()
        # The handshake runs in the request's thread: a client that dawdles cannot stall accept().
        return self.m_context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", action="append", required=True,
                        help="site root holding one folder per host (searched in order)")
    parser.add_argument("--alias", action="append", default=[],
                        help="HOST=FOLDER: serve HOST from FOLDER of the site roots")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--log", help="JSON-lines request log")
    parser.add_argument("--reports", help="JSON-lines file of page reports")
    parser.add_argument("--ready", help="file written once the server listens")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    aliases = {}
    for entry in args.alias:
        host, _, folder = entry.partition("=")
        aliases[host.lower()] = folder
    server = tls_server((args.bind, args.port), context,
                        m_roots=[os.path.abspath(r) for r in args.root], m_aliases=aliases,
                        m_log=json_lines(args.log), m_reports=json_lines(args.reports),
                        m_commands=command_queue(), m_routes={})
    server.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("%d\n" % os.getpid())
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
