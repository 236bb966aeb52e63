#!/usr/bin/python3
"""The local FTP host of published pages: one account whose folder holds
"httpdocs", the folder the local page-translation service serves.

The password comes from the environment (LEXARO_FTP_PASSWORD), never from the
command line, so it does not show in process listings.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=2121)
    parser.add_argument("--root", required=True, help="the account's folder (holds httpdocs)")
    parser.add_argument("--user", default="lexaro")
    args = parser.parse_args()

    password = os.environ.get("LEXARO_FTP_PASSWORD")
    if not password:
        sys.exit("LEXARO_FTP_PASSWORD is not set")

    authorizer = DummyAuthorizer()
    # List, change folder, read, store; no deletion or renaming.
    authorizer.add_user(args.user, password, args.root, perm="elrw")

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "Lexaro local FTP host ready."

    logging.basicConfig(level=logging.INFO, format="%(asctime)s ftp %(message)s")
    server = FTPServer(("127.0.0.1", args.port), handler)
    print(f"listening on 127.0.0.1:{server.address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
