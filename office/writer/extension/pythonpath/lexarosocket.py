"""The UNO connection over a local stream socket that the Writer extension
and lexaro-writer's UNO helper both speak: a URP bridge over a Unix socket,
and the user on the other end of it."""

import socket
import struct

import uno
import unohelper
from com.sun.star.connection import XConnection
from com.sun.star.io import IOException


def peer_uid(sock):
    _pid, uid, _gid = struct.unpack("3i", sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                          struct.calcsize("3i")))
    return uid


class SocketConnection(unohelper.Base, XConnection):
    """A UNO connection over a connected stream socket, for a URP bridge."""

    def __init__(self, sock, description):
        self.sock = sock
        self.description = description

    def read(self, _bytes, count):
        # The bridge wants exactly `count` bytes; fewer means the end.
        data = bytearray()
        while len(data) < count:
            try:
                chunk = self.sock.recv(count - len(data))
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        return len(data), uno.ByteSequence(bytes(data))

    def write(self, data):
        try:
            self.sock.sendall(data.value)
        except OSError as e:
            raise IOException(str(e), self)

    def flush(self):
        pass

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def getDescription(self):
        return self.description
