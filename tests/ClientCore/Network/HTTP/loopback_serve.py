"""The running part shared by the tests' scripted loopback HTTP servers.

serve() listens on 127.0.0.1 at a port the system chooses, prints the port on
the first line of its output, and serves until its standard input closes (at
most MAX_SECONDS).
"""
import http.server
import socketserver
import sys
import threading
import time

MAX_SECONDS = 120


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that cancel mid-response are part of the tests


def serve(handler, request_queue_size=socketserver.TCPServer.request_queue_size):
    server_class = type("Server", (Server,), {"request_queue_size": request_queue_size})
    server = server_class(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = time.time() + MAX_SECONDS
    watcher = threading.Thread(target=sys.stdin.read, daemon=True)
    watcher.start()
    while watcher.is_alive() and time.time() < deadline:
        watcher.join(0.2)
    server.shutdown()
