#!/usr/bin/env python3
"""Wires two of the guest's serial devices to each other outside QEMU.

    relay.py <socket a> <socket b>

Listens on both Unix sockets, takes one connection on each (QEMU's character devices connect as
clients), and moves bytes both ways, holding whatever one side cannot take yet. QEMU's emulated
USB serial adapter writes with a blocking call: wired straight to another device of the same QEMU
it would wait for itself. Ends when either side closes.
"""
import os
import select
import socket
import sys


def listen(path):
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    return server


def main():
    servers = [listen(sys.argv[1]), listen(sys.argv[2])]
    # Ready to take the connections: QEMU may start now.
    print("listening", flush=True)
    ends = [server.accept()[0] for server in servers]
    for server in servers:
        server.close()
    for end in ends:
        end.setblocking(False)
    held = [bytearray(), bytearray()]  # held[i]: bytes on their way to ends[i]
    while True:
        readers = [end for i, end in enumerate(ends) if len(held[1 - i]) < (1 << 22)]
        writers = [end for i, end in enumerate(ends) if held[i]]
        readable, writable, _ = select.select(readers, writers, [])
        for i, end in enumerate(ends):
            if end in readable:
                try:
                    data = end.recv(65536)
                except BlockingIOError:
                    continue
                if not data:
                    return 0
                held[1 - i] += data
            if end in writable and held[i]:
                try:
                    sent = end.send(held[i])
                except BlockingIOError:
                    continue
                del held[i][:sent]


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (ConnectionError, KeyboardInterrupt):
        sys.exit(0)
