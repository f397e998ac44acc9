"""Loopback HTTP server for the download cache tests.

Listens on 127.0.0.1 at a port the system chooses, prints the port on the first
line of its output, and serves until its standard input closes (when the
test process ends). Files come from the folder given as the first argument; every
request is appended to "requests.log" in that folder as "METHOD path".

Paths:
  /etag/<tag>/<name>   the file with ETag "<tag>", a fixed Last-Modified and Content-Length
  /missing             404 with a short body
  /slow/<name>         the first half of the file, then the rest once "<folder>/go" exists
  /upload (POST)       the body is stored as "<folder>/upload.bin"; answers "ok"
"""
import http.server
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Network", "HTTP"))
import loopback_serve  # noqa: E402

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "."
LAST_MODIFIED = "Mon, 01 Jan 2024 00:00:00 GMT"
LOG_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.connection.settimeout(30)

    def record(self):
        with LOG_LOCK, open(os.path.join(FOLDER, "requests.log"), "a") as f:
            f.write("%s %s\n" % (self.command, self.path))

    def head(self, code, length, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def read_file(self, name):
        with open(os.path.join(FOLDER, os.path.basename(name)), "rb") as f:
            return f.read()

    def do_GET(self):
        self.record()
        parts = self.path.split("/")
        if self.path.startswith("/etag/") and len(parts) == 4:
            body = self.read_file(parts[3])
            self.head(200, len(body), [("ETag", '"%s"' % parts[2]), ("Last-Modified", LAST_MODIFIED)])
            self.wfile.write(body)
        elif self.path.startswith("/slow/") and len(parts) == 3:
            body = self.read_file(parts[2])
            self.head(200, len(body))
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            go = os.path.join(FOLDER, "go")
            deadline = time.time() + 20
            while not os.path.exists(go) and time.time() < deadline:
                time.sleep(0.02)
            self.wfile.write(body[half:])
        else:
            body = b"not found"
            self.head(404, len(body))
            self.wfile.write(body)

    def do_POST(self):
        self.record()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if self.path == "/upload":
            with open(os.path.join(FOLDER, "upload.bin"), "wb") as f:
                f.write(body)
            self.head(200, 2)
            self.wfile.write(b"ok")
        else:
            self.head(404, 0)


if __name__ == "__main__":
    loopback_serve.serve(Handler)
