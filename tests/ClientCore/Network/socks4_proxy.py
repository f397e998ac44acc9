#!/usr/bin/env python3
"""A one-connection SOCKS 4 proxy on 127.0.0.1 for the socket tests.

Prints the port it listens on, then, once a client has sent its request, the
request's bytes in hex, each on a line. What it answers depends on the mode:
  grant   3 bytes: 00 5A 00
  deny    8 bytes: 00 5B and six zeros
  close   nothing, it closes at once
  silent  nothing, it waits for the client to close
It never connects anywhere and gives up after a few seconds whatever happens."""
import select
import socket
import sys
import time

LIMIT = 8.0


def read_request(conn):
    data = b""
    deadline = time.monotonic() + LIMIT
    # The request ends with the empty user id's zero byte; take what arrives
    # until the line has been quiet for a moment.
    while time.monotonic() < deadline:
        ready, _, _ = select.select([conn], [], [], 0.05 if data else LIMIT)
        if not ready:
            if data:
                break
            continue
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def wait_for_close(conn):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([conn], [], [], 0.2)
        if ready:
            try:
                if not conn.recv(4096):
                    return
            except OSError:
                return


def main():
    mode = sys.argv[1]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(LIMIT)
    print(server.getsockname()[1], flush=True)
    try:
        conn, _ = server.accept()
    except socket.timeout:
        print("none", flush=True)
        return
    print(read_request(conn).hex(), flush=True)
    if mode == "grant":
        conn.sendall(b"\x00\x5a\x00")
        wait_for_close(conn)
    elif mode == "deny":
        conn.sendall(b"\x00\x5b" + b"\x00" * 6)
        wait_for_close(conn)
    elif mode == "silent":
        wait_for_close(conn)
    conn.close()
    server.close()


if __name__ == "__main__":
    main()
