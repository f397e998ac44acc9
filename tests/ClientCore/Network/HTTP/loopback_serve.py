"""The running part shared by the tests' scripted loopback HTTP servers.

serve() listens on 127.0.0.1 at a port the system chooses, prints the port on
the first line of its output, and serves until its standard input closes or
the test process that started it is gone.

The test process keeps the server for its whole run, however long a loaded
machine makes that: the end is tied to the process, never to a time limit. Its
input closes when it exits, even when it crashes or is killed; the parent
check covers a pipe that another process inherited by mistake.
"""
import http.server
import os
import socketserver
import sys
import threading


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that cancel mid-response are part of the tests


def serve(handler, request_queue_size=socketserver.TCPServer.request_queue_size):
    server_class = type("Server", (Server,), {"request_queue_size": request_queue_size})
    server = server_class(("127.0.0.1", 0), handler)
    parent = os.getppid()
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    watcher = threading.Thread(target=sys.stdin.read, daemon=True)
    watcher.start()
    while watcher.is_alive() and os.getppid() == parent:
        watcher.join(0.2)
    server.shutdown()
