#!/usr/bin/python3
"""What another account of the machine tries against the person's Writer
bridge, run as that account by the tests.

  otheraccount.py squat PATH...
      Listens on each PATH it can take, first. Prints "taken PATH" or
      "refused PATH: why" for each, then "ready"; then "connection PATH" for
      every connection that reaches one of them. Removes its sockets when
      ended (SIGTERM).
  otheraccount.py send PATH LINE
      Connects to PATH, sends LINE and a line end, and reads until the other
      side closes (at most 20 s). Prints one JSON object: connected, error,
      closed (the other side closed the connection), answer (what it sent).
"""

import json
import os
import select
import signal
import socket
import sys


def squat(paths):
    servers = {}
    for path in paths:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.bind(path)
            os.chmod(path, 0o777)
            s.listen(8)
            servers[s] = path
            print("taken", path, flush=True)
        except OSError as e:
            s.close()
            print("refused %s: %s" % (path, e.strerror), flush=True)

    def end(*_):
        for path in servers.values():
            try:
                os.unlink(path)
            except OSError:
                pass
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    print("ready", flush=True)
    while servers:
        ready, _, _ = select.select(list(servers), [], [])
        for s in ready:
            conn, _ = s.accept()
            print("connection", servers[s], flush=True)
            conn.close()
    signal.pause()


def send(path, line):
    result = {"connected": False, "error": "", "closed": False, "answer": ""}
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(20)
    try:
        s.connect(path)
        result["connected"] = True
        s.sendall(line.encode() + b"\n")
        answer = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                result["closed"] = True
                break
            answer += chunk
        result["answer"] = answer.decode(errors="replace")
    except OSError as e:
        result["error"] = e.strerror or str(e)
        if isinstance(e, ConnectionResetError):
            result["closed"] = True
    print(json.dumps(result), flush=True)


def main():
    if sys.argv[1:2] == ["squat"]:
        squat(sys.argv[2:])
    elif sys.argv[1:2] == ["send"] and len(sys.argv) == 4:
        send(sys.argv[2], sys.argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
