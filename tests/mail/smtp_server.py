#!/usr/bin/python3
"""A real SMTP server for the mail tests (aiosmtpd), on loopback and a free port.

Usage: smtp_server.py [--tls CERT KEY] [--listen ADDRESS] OUTDIR [LOGIN PASSWORD]
Prints "PORT <n>" once it listens (on 127.0.0.1 unless --listen names another address). Every
accepted message is written to OUTDIR as message-<n>.eml (the content as received) and
envelope-<n>.json (sender, recipients, login, and whether the session was encrypted), before the
server answers the end of data, so a client that saw the answer finds both files.
With LOGIN and PASSWORD, AUTH LOGIN is offered (without TLS too) and only that pair is accepted.
With --tls, STARTTLS is offered with that certificate and key (PEM).
Stops on SIGTERM, when its parent goes away, or after ten minutes.
"""
import asyncio
import json
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "%s-%d")
        login = session.auth_data.decode() if session.authenticated else None
        with open(base % ("message", self.count) + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base % ("envelope", self.count) + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": login, "tls": session.ssl is not None}, f)
        return "250 Message accepted for delivery"


def main():
    # aiosmtpd fills a deprecated session field itself and warns about it on every login.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    args = sys.argv[1:]
    tls_context = None
    listen = "127.0.0.1"
    while args and args[0].startswith("--"):
        if args[0] == "--tls":
            tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            tls_context.load_cert_chain(args[1], args[2])
            args = args[3:]
        elif args[0] == "--listen":
            listen = args[1]
            args = args[2:]
        else:
            sys.exit("unknown option " + args[0])
    outdir = args[0]
    login = args[1].encode() if len(args) > 2 else None
    password = args[2].encode() if len(args) > 2 else None

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == login
              and auth_data.password == password)
        # Not "handled": the server itself then answers a refusal with 535.
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

    recorder = Recorder(outdir)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(recorder, hostname="quillet-test", auth_require_tls=False,
                    authenticator=authenticator if login else None, loop=loop,
                    tls_context=tls_context, require_starttls=False)

    server = loop.run_until_complete(loop.create_server(factory, listen, 0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    parent = os.getppid()

    def watch():
        if os.getppid() != parent:
            loop.stop()
        else:
            loop.call_later(0.5, watch)

    loop.call_later(0.5, watch)
    loop.call_later(600, loop.stop)
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    main()
