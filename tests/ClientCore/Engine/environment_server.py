"""Loopback environment server for the player environment tests.

Listens on 127.0.0.1 at a port the system chooses, prints the port on the first
line of its output, and serves until its standard input closes (when the
test process ends). Every POST body is kept as it arrived; a POST holding the field
"ENVNAME" is answered with a document whose "VE" element gives the player the
number 42 under the name in "VAR" ("loaded" without one), any other POST with
"ok". GET /bodies returns
the kept bodies, each as its length in decimal, a line feed and its bytes.
"""
import http.server
import os
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Network", "HTTP"))
import loopback_serve  # noqa: E402

BODIES = []
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with LOCK:
            out = b"".join(str(len(b)).encode() + b"\n" + b for b in BODIES)
        self.answer(out)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        with LOCK:
            BODIES.append(body)
        fields = dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True))
        if "ENVNAME" in fields:
            player = fields.get("PLAYER", "0")
            name = fields.get("VAR", "loaded")
            self.answer(('<C><VE i="%s" n="%s"><V t="1" n="%s" >42.000000</V></VE></C>'
                         % (player, fields["ENVNAME"], name)).encode())
        else:
            self.answer(b"ok")


if __name__ == "__main__":
    loopback_serve.serve(Handler)
