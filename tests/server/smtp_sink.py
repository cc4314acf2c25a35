#!/usr/bin/python3
"""A local SMTP server for the account service's mail tests.

  smtp_sink.py OUT_DIR [--user USER --password PASSWORD] [--cert CERT --key KEY]

Listens on a free loopback port and prints that port on the first line of standard output.
Each accepted message is written to OUT_DIR as a JSON file with the envelope, the
authenticated user and the message text. With --cert it offers STARTTLS; with --user it
accepts AUTH PLAIN/LOGIN for that user alone (also without TLS, for the plain-SMTP test).
Runs until it is terminated.
"""
import argparse
import asyncio
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult


class Sink:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_user": session.auth_data.login.decode() if session.authenticated else None,
            "tls": session.ssl is not None,
            "content": envelope.content.decode("utf-8", "replace"),
        }
        path = os.path.join(self.out_dir, f"message-{self.count}.json")
        with open(path + ".tmp", "w") as out:
            json.dump(record, out)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (args.user is not None and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    tls = None
    if args.cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    sink = Sink(args.out_dir)
    options = dict(hostname="localhost", tls_context=tls, auth_require_tls=False)
    if args.user:
        options["authenticator"] = authenticate
    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(sink, **options), "127.0.0.1", 0))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
