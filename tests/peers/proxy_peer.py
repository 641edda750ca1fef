#!/usr/bin/env python3
"""A small proxy for the client's tests: an HTTP proxy that opens tunnels with CONNECT, or a
SOCKS5 proxy (CONNECT command, by name or IPv4 address), each with an optional login. It only
relays bytes: what goes through a tunnel (TLS included) is the client's and the server's.

Usage: proxy_peer.py --port PORT --kind connect|socks5 [--user U --password P]
                     [--log FILE]

FILE gets one line per tunnel: "<host>:<port>" as the client asked for it. Standard library
only. Stops on SIGTERM.
"""
import argparse
import base64
import select
import signal
import socket
import sys
import threading

LOCK = threading.Lock()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise OSError("closed")
        data += piece
    return data


def relay(a, b):
    """Copies both ways until either side ends."""
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [], 60)
        if not ready:
            return
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def http_connect(conn, args):
    head = b""
    while b"\r\n\r\n" not in head:
        piece = conn.recv(4096)
        if not piece:
            return None
        head += piece
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    if len(parts) < 2 or parts[0] != b"CONNECT":
        conn.sendall(b"HTTP/1.0 405 Method Not Allowed\r\n\r\n")
        return None
    if args.user:
        wanted = b"Basic " + base64.b64encode(f"{args.user}:{args.password}".encode())
        given = [l.split(b":", 1)[1].strip() for l in lines[1:]
                 if l.lower().startswith(b"proxy-authorization:")]
        if given != [wanted]:
            conn.sendall(b"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n")
            return None
    host, _, port = parts[1].decode("latin-1").rpartition(":")
    return host, int(port), lambda: conn.sendall(b"HTTP/1.0 200 Connection established\r\n\r\n")


def socks5(conn, args):
    version, count = recv_exact(conn, 2)
    methods = recv_exact(conn, count)
    if version != 5:
        return None
    want = 2 if args.user else 0
    if want not in methods:
        conn.sendall(b"\x05\xff")
        return None
    conn.sendall(bytes([5, want]))
    if want == 2:
        recv_exact(conn, 1)
        user = recv_exact(conn, recv_exact(conn, 1)[0]).decode("latin-1")
        password = recv_exact(conn, recv_exact(conn, 1)[0]).decode("latin-1")
        ok = user == args.user and password == args.password
        conn.sendall(b"\x01\x00" if ok else b"\x01\x01")
        if not ok:
            return None
    _, command, _, kind = recv_exact(conn, 4)
    if kind == 3:
        host = recv_exact(conn, recv_exact(conn, 1)[0]).decode("latin-1")
    elif kind == 1:
        host = socket.inet_ntoa(recv_exact(conn, 4))
    else:
        return None
    port = int.from_bytes(recv_exact(conn, 2), "big")
    if command != 1:
        return None
    return host, port, lambda: conn.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00")


def serve(conn, args):
    try:
        conn.settimeout(30)
        opened = (socks5 if args.kind == "socks5" else http_connect)(conn, args)
        if opened is None:
            return
        host, port, confirm = opened
        if args.log:
            with LOCK, open(args.log, "a", encoding="utf-8") as f:
                f.write(f"{host}:{port}\n")
        with socket.create_connection((host, port), timeout=30) as target:
            confirm()
            relay(conn, target)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--kind", choices=["connect", "socks5"], required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--log")
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    main()
