#!/usr/bin/env python3
"""An HTTPS peer that records everything it receives: for each connection, the bytes that came
over the wire and the bytes that TLS gave it (what the client sent inside the session). It
answers every request with "200 ok". The peer holds its certificate's private key, so anything
a client sends through a session with it is in the record.

Usage: recording_tls_peer.py --port PORT --tls-cert PEM --tls-key KEY --record FILE

FILE gets one JSON line per connection once it has ended:
  {"wire": "<hex of every byte received>", "plain": "<hex of every byte TLS delivered>",
   "handshake": "done" | "<why it failed>"}
Standard library only. Stops on SIGTERM.
"""
import argparse
import json
import signal
import socket
import ssl
import sys
import threading

LOCK = threading.Lock()
REPLY = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"


def serve(conn, context, record):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    wire, plain = bytearray(), bytearray()
    handshake = None
    conn.settimeout(10)

    def flush():
        data = outgoing.read()
        if data:
            conn.sendall(data)

    try:
        while True:
            try:
                piece = conn.recv(65536)
            except (socket.timeout, OSError):
                break
            if not piece:
                break
            wire += piece
            incoming.write(piece)
            try:
                if handshake is None:
                    tls.do_handshake()
                    handshake = "done"
                while True:
                    data = tls.read(65536)
                    if not data:
                        break
                    plain += data
            except ssl.SSLWantReadError:
                pass
            except ssl.SSLZeroReturnError:
                break
            except ssl.SSLError as e:
                handshake = handshake or str(e)
                flush()
                break
            flush()
            if b"\r\n\r\n" in plain:
                tls.write(REPLY)
                flush()
                break
    finally:
        with LOCK, open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps({"wire": wire.hex(), "plain": plain.hex(),
                                "handshake": handshake or "not finished"}) + "\n")
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--tls-cert", required=True)
    parser.add_argument("--tls-key", required=True)
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.tls_cert, args.tls_key)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context, args.record), daemon=True).start()


if __name__ == "__main__":
    main()
