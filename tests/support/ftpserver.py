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
stored file is complete, and "<session> CLOSED".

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
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

_sessions = itertools.count(1)
_log_lock = threading.Lock()


def make_handler(log_path, throttle, tls_pem):
    log = open(log_path, "a", buffering=1, encoding="utf-8")
    base = FTPHandler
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

        def respond(self, resp, *args, **kwargs):
            if self.muted:
                return  # heard, never answered
            super().respond(resp, *args, **kwargs)

    if throttle and not tls_pem:
        dtp = ThrottledDTPHandler
        dtp.read_limit = throttle
        Handler.dtp_handler = dtp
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
