"""A WebSocket client of the tests' own (RFC 6455, the client's side):
enough to speak to the server as a player or a watcher does, and to misbehave
as they might, with nothing beyond the standard library."""
import base64
import os
import socket
import struct

TEXT, BINARY, CLOSE, PING, PONG = 1, 2, 8, 9, 10


class Closed(Exception):
    """The server closed the connection: its code and reason."""

    def __init__(self, code, reason):
        super().__init__("closed %s %r" % (code, reason))
        self.code, self.reason = code, reason


class WebSocket:
    def __init__(self, url, path, timeout=60, receivebuffer=None):
        host, port = url.split("//")[1].split(":")
        self.sock = socket.socket()
        if receivebuffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receivebuffer)
        self.sock.settimeout(timeout)
        self.sock.connect((host, int(port)))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key))
                          .encode())
        self.pending = b""
        while b"\r\n\r\n" not in self.pending:
            got = self.sock.recv(4096)
            if not got:
                raise ConnectionError("the server closed the connection during the handshake")
            self.pending += got
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        self.status = int(head.split(b" ")[1])
        if self.status != 101:
            raise ConnectionError("the handshake was answered " + head.decode(errors="replace"))

    def send(self, data, opcode=None):
        """A text (str) or binary (bytes) message, masked as a client's must be."""
        if isinstance(data, str):
            data, opcode = data.encode(), opcode or TEXT
        opcode = opcode or BINARY
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x80 | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(head + mask + masked)

    def _read(self, n):
        while len(self.pending) < n:
            got = self.sock.recv(65536)
            if not got:
                raise ConnectionError("the connection ended without a close")
            self.pending += got
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def receive(self):
        """The next message: str for text, bytes for binary; Closed at a close."""
        message, kind = b"", None
        while True:
            first, second = self._read(2)
            opcode, n = first & 0x0F, second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            if opcode == PING:
                self.send(payload, PONG)
                continue
            if opcode == CLOSE:
                code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                try:
                    self.send(payload[:2], CLOSE)
                except OSError:
                    pass
                raise Closed(code, payload[2:].decode(errors="replace"))
            if opcode in (TEXT, BINARY):
                kind = opcode
            message += payload
            if first & 0x80:
                return message.decode() if kind == TEXT else message

    def close(self):
        self.sock.close()
