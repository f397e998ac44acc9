"""Loopback HTTP server answering authentications with network configuration
documents, for the kernel network callback tests.

Listens on 127.0.0.1 at a port the system chooses, prints the port on the first
line of its output, and serves until its standard input closes (when the
test process ends). Every POST is answered with a document whose "Echo" element repeats
what arrived (path, Cookie header, LOGIN and PWD decoded), a new cookie
"session=s<n>", and the local user 42, or "INVALID" when the login is "nobody".
"""
import http.server
import itertools
import os
import sys
import threading
import urllib.parse
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "HTTP"))
import loopback_serve  # noqa: E402

COUNTER = itertools.count(1)
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.connection.settimeout(30)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form = urllib.parse.parse_qs(self.rfile.read(length).decode("latin-1"), keep_blank_values=True)
        login = form.get("LOGIN", [""])[0]
        user = "INVALID" if login == "nobody" else "42"
        echo = "<Echo path=%s cookie=%s login=%s pwd=%s/>" % (
            quoteattr(self.path), quoteattr(self.headers.get("Cookie", "")), quoteattr(login),
            quoteattr(form.get("PWD", [""])[0]))
        # Element and attribute texts travel URL-decoded: keep "%" out of them.
        echo = echo.replace("%", "&#37;")
        body = ("<C>%s<N><SS n=\"alpha\" u=\"10.0.0.5:6000\"/></N><U><L idu=\"%s\"/></U></C>" % (echo, user)).encode()
        with LOCK:
            n = next(COUNTER)
        self.send_response(200)
        self.send_header("Set-Cookie", "session=s%d" % n)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


if __name__ == "__main__":
    loopback_serve.serve(Handler)
