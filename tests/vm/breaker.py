#!/usr/bin/env python3
"""Plays the far end of a guest UART that can receive a real break.

    breaker.py <QEMU's telnet socket> <request file>

QEMU's emulated 16550A receives a break (a null byte with the break indication, as a real UART
does) when its character device is a telnet server and the client sends IAC BREAK. This program
is that client. A case inside the guest asks for a line by writing the request file on the
writable share (by renaming, so that it is whole when seen): its bytes are sent to the UART, and
each IAC BREAK pair in them (bytes 255 243) becomes a break, with a pause before and after, so
that the UART's driver has taken every byte before the break and the break alone marks its null
byte. Other 255 bytes are sent doubled, as telnet wants. The request file is then removed, which
tells the case that everything went out. What the guest writes to the UART is read and dropped.
Ends when QEMU closes the socket.
"""
import os
import select
import socket
import sys
import time

IAC = 255
BREAK = 243
# Long enough for the guest's driver to take what came before, at any rate the cases use.
PAUSE = 0.3


def connect(path):
    # QEMU makes its server socket as it starts; it may not be there yet.
    for _ in range(600):
        try:
            end = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            end.connect(path)
            return end
        except (FileNotFoundError, ConnectionRefusedError):
            end.close()
            time.sleep(0.1)
    return None


def escaped(data):
    return data.replace(bytes([IAC]), bytes([IAC, IAC]))


def drain(end):
    """Reads what the guest sent; False when QEMU closed the socket."""
    while True:
        readable, _, _ = select.select([end], [], [], 0)
        if not readable:
            return True
        if not end.recv(65536):
            return False


def serve(end, request):
    with open(request, "rb") as f:
        data = f.read()
    pieces = data.split(bytes([IAC, BREAK]))
    for i, piece in enumerate(pieces):
        if i > 0:
            time.sleep(PAUSE)
            end.sendall(bytes([IAC, BREAK]))
            time.sleep(PAUSE)
        end.sendall(escaped(piece))
    time.sleep(PAUSE)
    os.unlink(request)


def main():
    end = connect(sys.argv[1])
    if end is None:
        print("QEMU's telnet socket never came up", file=sys.stderr)
        return 1
    print("connected", flush=True)
    request = sys.argv[2]
    while True:
        if not drain(end):
            return 0
        if os.path.exists(request):
            serve(end, request)
        select.select([end], [], [], 0.02)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (ConnectionError, KeyboardInterrupt):
        sys.exit(0)
