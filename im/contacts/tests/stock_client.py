#!/usr/bin/python3
"""A stock XMPP client (slixmpp, from Debian) scripted over stdin and stdout
with the line protocol of the client driver, for interoperability tests.

The account comes from the environment: STOCK_HOST, STOCK_PORT, STOCK_JID,
STOCK_PASSWORD and STOCK_CA (the CA file that signed the server's
certificate). Subscription requests are accepted and returned.

Commands (one reply line each, "ok ..." or "error ..."):
  login                          connect, log in, send presence
  subscribe JID                  ask for JID's presence
  send-chat JID TEXT...          send a chat message with a standard body
  expect-event EVENT... [MS]     wait for an event line starting with EVENT
  quit                           log out and end
Events:
  event presence JID             JID is available
  event chat FROM HEX            a chat message arrived; HEX is its stanza
                                 exactly as received (UTF-8, hexadecimal)
"""
import asyncio
import os
import sys
import threading

import slixmpp
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

DEFAULT_EXPECT_MS = 60000


class Output:
    def __init__(self):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.unmatched = []

    def write(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    def reply(self, line):
        with self.lock:
            self.write(line)

    def event(self, text):
        with self.lock:
            self.write("event " + text)
            self.unmatched.append(text)
            self.changed.notify_all()

    def expect(self, prefix, timeout_s):
        with self.lock:
            found = []

            def match():
                for i, event in enumerate(self.unmatched):
                    if event.startswith(prefix):
                        found.append(self.unmatched.pop(i))
                        return True
                return False

            if self.changed.wait_for(match, timeout_s):
                return found[0]
            return None


class StockClient(slixmpp.ClientXMPP):
    def __init__(self, jid, password, out):
        super().__init__(jid, password)
        self.out = out
        self.started = threading.Event()
        self.add_event_handler("session_start", self.on_start)
        # Every message stanza, also those without a standard body (the
        # library's own "message" event only fires for those with one).
        self.register_handler(
            Callback("any message", MatchXPath("{jabber:client}message"), self.on_message))
        self.add_event_handler("presence_available", self.on_available)
        self.add_event_handler("failed_auth", lambda _: self.out.event("failed-auth"))

    async def on_start(self, _):
        self.send_presence()
        await self.get_roster()
        self.started.set()

    def on_message(self, msg):
        if msg["type"] != "chat":
            return
        raw = str(msg).encode("utf-8").hex()
        self.out.event("chat %s %s" % (msg["from"].bare, raw))

    def on_available(self, presence):
        if presence["from"].bare != self.boundjid.bare:
            self.out.event("presence " + presence["from"].bare)


def main():
    out = Output()
    client = StockClient(os.environ["STOCK_JID"], os.environ["STOCK_PASSWORD"], out)
    client.ca_certs = os.environ["STOCK_CA"]
    client.auto_authorize = True
    client.auto_subscribe = True
    loop = asyncio.new_event_loop()
    client.loop = loop
    thread = threading.Thread(target=loop.run_forever, daemon=True)
    thread.start()

    def run(call):
        """Runs call() on the client's loop and waits for it."""
        done = threading.Event()

        def wrapped():
            call()
            done.set()

        loop.call_soon_threadsafe(wrapped)
        done.wait(30)

    for line in sys.stdin:
        words = line.rstrip("\r\n").split(" ")
        command = words[0] if words else ""
        if command == "login" and len(words) == 1:
            run(lambda: client.connect((os.environ["STOCK_HOST"], int(os.environ["STOCK_PORT"]))))
            out.reply("ok" if client.started.wait(30) else "error login")
        elif command == "subscribe" and len(words) == 2:
            run(lambda: client.send_presence(pto=words[1], ptype="subscribe"))
            out.reply("ok")
        elif command == "send-chat" and len(words) >= 3:
            text = line.rstrip("\r\n").split(" ", 2)[2]
            run(lambda: client.send_message(mto=words[1], mbody=text, mtype="chat"))
            out.reply("ok")
        elif command == "expect-event" and len(words) >= 2:
            timeout_ms = DEFAULT_EXPECT_MS
            if len(words) >= 3 and words[-1].isdigit():
                timeout_ms = int(words.pop())
            prefix = " ".join(words[1:])
            event = out.expect(prefix, timeout_ms / 1000.0)
            out.reply("ok " + event if event else "error timeout waiting for " + prefix)
        elif command == "quit":
            run(lambda: client.disconnect())
            out.reply("ok")
            return 0
        else:
            out.reply("error unknown command: " + line.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
