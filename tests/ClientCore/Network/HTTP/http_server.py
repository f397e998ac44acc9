"""Loopback HTTP server with scripted behaviours, for the HTTP client tests.

Listens on 127.0.0.1 at a port the system chooses, prints the port on the first
line of its output, and serves until its standard input closes (when the
test process ends). Files come from the folder given as the first argument.

Paths:
  /static/<name>     the file with Content-Length
  /nolength/<name>   the file without Content-Length; the connection closes after it
  /empty             200 with Content-Length 0
  /missing           404 with a short body
  /slowhead          the head one byte per segment, then "hello"
  /extra             Content-Length 5, then ten bytes
  /silent            reads the request and never answers
  /trickle           no Content-Length, "abc", then the connection stays open
  /cookie            sets the cookie "session=abc123"
  /echo-cookie       the request's Cookie header as the body
  /form (POST)       the form body parsed by urllib.parse, as JSON
"""
import http.server
import json
import os
import socket
import sys
import threading
import time
import urllib.parse

import loopback_serve

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "."


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.connection.settimeout(30)

    def send_body(self, code, body, length=True, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_file(self, name):
        path = os.path.join(FOLDER, os.path.basename(name))
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path
        if path.startswith("/static/"):
            self.send_body(200, self.read_file(path[8:]))
        elif path.startswith("/nolength/"):
            self.send_body(200, self.read_file(path[10:]), length=False)
        elif path == "/empty":
            self.send_body(200, b"")
        elif path == "/missing":
            self.send_body(404, b"not here")
        elif path == "/slowhead":
            head = b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nX-Padding: " + b"p" * 40 + b"\r\n\r\n"
            for i in range(len(head)):
                self.connection.sendall(head[i:i + 1])
                time.sleep(0.002)
            self.connection.sendall(b"hello")
        elif path == "/extra":
            self.connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA")
        elif path == "/silent":
            try:
                self.rfile.read(1)
            except OSError:
                pass
        elif path == "/trickle":
            self.connection.sendall(b"HTTP/1.0 200 OK\r\n\r\nabc")
            try:
                self.rfile.read(1)
            except OSError:
                pass
        elif path == "/cookie":
            self.send_body(200, b"ok", headers=[("Set-Cookie", "session=abc123; Path=/")])
        elif path == "/echo-cookie":
            self.send_body(200, (self.headers.get("Cookie") or "").encode())
        else:
            self.send_body(404, b"unknown")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if self.path == "/form":
            pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True, strict_parsing=True)
            self.send_body(200, json.dumps(pairs, ensure_ascii=False).encode())
        else:
            self.send_body(404, b"unknown")


if __name__ == "__main__":
    loopback_serve.serve(Handler, request_queue_size=256)
