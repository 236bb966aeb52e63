#!/usr/bin/python3
"""FTP peer for the publishing tests, on 127.0.0.1 with ephemeral ports.

Accounts (all with the password from LEXARO_FTP_PASSWORD):
  lexaro    home --root (holds "httpdocs"), may list, change folder, read, store
  reader    home --root, may not store
  nofolder  home --root/nohttpdocs, which has no "httpdocs"
  mute      home --root, stops answering when asked for a data connection
            (after login and folder change), so a store never gets a reply

More listeners for broken servers: "silent" accepts connections and never
sends a byte (no greeting); "chatty" sends "220-" greeting lines without end;
"busy" greets with "421" and closes.

Every command is appended to --log as "<session> <COMMAND> <argument>" (the
password masked), one line each, flushed at once, so a test can see the order
of STOR and QUIT. Also "<session> CONNECT", "<session> RECEIVED <name>" when a
stored file is complete (its data connection closed in order),
"<session> ABORTED <name>" when it is not (reset, or the session ended first),
and "<session> CLOSED".

A data connection's receive buffer is held at DATA_RCVBUF bytes, so what the
client has handed over and the server has not read is bounded by the client's
own send buffer: a test that must cancel an upload before its last byte left
the client sends more than that (ftppeer.h).

With --tls PEM (certificate and key in one file) the server speaks explicit
FTPS only: AUTH TLS is required before login, and protected data connections.

Printed on start: "listening on 127.0.0.1:<port>", then "silent", "chatty" and
"busy on 127.0.0.1:<port>".
"""
import argparse
import itertools
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.ioloop import _ERRNOS_DISCONNECTED, RetryError
from pyftpdlib.log import logger
from pyftpdlib.servers import FTPServer

DATA_RCVBUF = 64 * 1024

_sessions = itertools.count(1)
_log_lock = threading.Lock()


class ResetAwareDTP(DTPHandler):
    """A data channel that takes a reset for an aborted transfer.

    pyftpdlib reads ECONNRESET as an orderly end, which in stream mode makes a
    cancelled upload a complete file."""

    def __init__(self, sock, cmd_channel):
        # Set before any byte is read, so the window never grows past it.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, DATA_RCVBUF)
        super().__init__(sock, cmd_channel)

    def recv(self, buffer_size):
        try:
            data = self.socket.recv(buffer_size)
        except ConnectionResetError:
            self.transfer_finished = False
            self._resp = ("426 Connection reset; transfer aborted.", logger.debug)
            self.close()
            return b""
        except BlockingIOError:
            raise RetryError
        except OSError as err:
            if err.errno not in _ERRNOS_DISCONNECTED:
                raise
            data = b""
        if not data:
            self.handle_close()
        return data


class ThrottledResetAwareDTP(ThrottledDTPHandler, ResetAwareDTP):
    pass


def make_handler(log_path, throttle, tls_pem):
    log = open(log_path, "a", buffering=1, encoding="utf-8")
    base = FTPHandler
    base.dtp_handler = ResetAwareDTP
    if tls_pem:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler  # needs pyOpenSSL

        class DataChannel(TLS_DTPHandler):
            # pyftpdlib 1.5.7 drops a data connection whose TLS handshake
            # starts before the transfer command, as libcurl's does (fixed
            # upstream later: a channel is readable while it is accepting).
            def readable(self):
                return self._ssl_accepting or super().readable()

        base = TLS_FTPHandler
        base.dtp_handler = DataChannel
        base.certfile = tls_pem
        base.tls_control_required = True
        base.tls_data_required = True

    def write(line):
        with _log_lock:
            log.write(line + "\n")
            log.flush()

    class Handler(base):
        auth_failed_timeout = 0.05
        banner = "Lexaro test FTP host ready."

        def on_connect(self):
            self.session = next(_sessions)
            self.muted = False
            write(f"{self.session} CONNECT")

        def on_disconnect(self):
            write(f"{self.session} CLOSED")

        def pre_process_command(self, line, cmd, arg):
            shown = "******" if cmd == "PASS" else (arg or "")
            write(f"{self.session} {cmd} {shown}".rstrip())
            if self.username == "mute" and self.authenticated and cmd in ("EPSV", "PASV", "EPRT", "PORT"):
                self.muted = True
            super().pre_process_command(line, cmd, arg)

        def on_file_received(self, file):
            write(f"{self.session} RECEIVED {os.path.basename(file)}")

        def on_incomplete_file_received(self, file):
            write(f"{self.session} ABORTED {os.path.basename(file)}")

        def respond(self, resp, *args, **kwargs):
            if self.muted:
                return  # heard, never answered
            super().respond(resp, *args, **kwargs)

    if throttle and not tls_pem:
        class Throttled(ThrottledResetAwareDTP):
            read_limit = throttle

        Handler.dtp_handler = Throttled
    return Handler


def broken_listener(serve):
    """A listener that hands each connection to serve(conn) on a thread of its own."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    held = []

    def accept():
        while True:
            conn, _ = listener.accept()
            held.append(conn)  # kept open until serve() closes it
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def never_greet(conn):
    pass


def greet_without_end(conn):
    # Bounded: ten minutes of lines at most, then the server gives up too.
    for i in range(6000):
        try:
            conn.sendall(f"220-welcome line {i}\r\n".encode())
        except OSError:
            return
        threading.Event().wait(0.1)
    conn.close()


def greet_busy(conn):
    conn.sendall(b"421 Too many connections, try again later.\r\n")
    conn.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--throttle", type=int, default=0, help="upload bytes per second, 0: no limit")
    parser.add_argument("--tls", help="PEM file with certificate and key: explicit FTPS only")
    args = parser.parse_args()

    password = os.environ.get("LEXARO_FTP_PASSWORD")
    if not password:
        sys.exit("LEXARO_FTP_PASSWORD is not set")

    root = os.path.abspath(args.root)
    os.makedirs(os.path.join(root, "httpdocs"), exist_ok=True)
    os.makedirs(os.path.join(root, "nohttpdocs"), exist_ok=True)

    authorizer = DummyAuthorizer()
    authorizer.add_user("lexaro", password, root, perm="elrw")
    authorizer.add_user("reader", password, root, perm="elr")
    authorizer.add_user("nofolder", password, os.path.join(root, "nohttpdocs"), perm="elrw")
    authorizer.add_user("mute", password, root, perm="elrw")

    handler = make_handler(args.log, args.throttle, args.tls)
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    print(f"listening on 127.0.0.1:{server.address[1]}", flush=True)
    print(f"silent on 127.0.0.1:{broken_listener(never_greet)}", flush=True)
    print(f"chatty on 127.0.0.1:{broken_listener(greet_without_end)}", flush=True)
    print(f"busy on 127.0.0.1:{broken_listener(greet_busy)}", flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
