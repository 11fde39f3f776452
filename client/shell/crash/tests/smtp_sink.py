"""An SMTP sink for the crash mailer tests (Debian's python3-aiosmtpd).

Stores every accepted message as <out>/<n>.eml, headed by X-MailFrom,
X-RcptTo, X-Auth and X-TLS lines. Recipients starting with "reject" are
refused. With --user/--password the server offers AUTH (LOGIN and PLAIN,
minus --exclude); with --cert/--key it offers STARTTLS.
Runs until SIGTERM.
"""
import argparse
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 5.1.1 no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.out, "%d.eml" % self.count)
        head = "X-MailFrom: %s\r\nX-RcptTo: %s\r\nX-Auth: %s\r\nX-TLS: %s\r\n" % (
            envelope.mail_from, ",".join(envelope.rcpt_tos), bool(session.authenticated),
            session.ssl is not None)
        with open(path + ".tmp", "wb") as f:
            f.write(head.encode())
            f.write(envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 Message accepted for delivery"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    params = {}
    if args.user:
        def authenticator(server, session, envelope, mechanism, data):
            ok = (isinstance(data, LoginPassword) and data.login.decode() == args.user
                  and data.password.decode() == args.password)
            return AuthResult(success=ok, handled=False)
        params.update(authenticator=authenticator, auth_require_tls=False,
                      auth_exclude_mechanism=args.exclude)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        params.update(tls_context=context, require_starttls=False)

    controller = Controller(Sink(args.out), hostname="127.0.0.1", port=args.port, **params)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
