"""Prints what a stored mail holds, as parsed by Python's email package:
one "key=value" line each for the envelope, subject, plain text, HTML and
every attachment (name, content type, SHA-256 of the decoded bytes)."""
import email
import email.policy
import email.utils
import hashlib
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.compat32)
for key in ("X-MailFrom", "X-RcptTo", "X-Auth", "X-TLS", "Subject", "From", "To"):
    print("%s=%s" % (key, " ".join((message.get(key) or "").split())))
print("date_ok=%s" % (email.utils.parsedate_tz(message.get("Date", "")) is not None))
for part in message.walk():
    if part.is_multipart():
        continue
    kind = part.get_content_type()
    payload = part.get_payload(decode=True) or b""
    if part.get_filename():
        print("attachment=%s %s %s" % (part.get_filename(), kind,
                                        hashlib.sha256(payload).hexdigest()))
    elif kind == "text/html":
        print("html=%s" % payload.decode("utf-8"))
    else:
        print("text=%s" % payload.decode("utf-8"))
