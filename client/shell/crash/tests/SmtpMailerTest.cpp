/*
 * Checks how a crash mail is put together and how the SMTP exchange proceeds, with no server on
 * the other side. One group calls SmtpMailer's setters and compares the built message, or the
 * response Send() leaves when it refuses locally. The other drives SmtpDialogue by hand:
 * RunDialogue() asks Next() for an action, plays the socket's part from a table of replies and
 * reports the outcome through Completed() until the dialogue asks to close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SmtpDialogue.h"
#include "crash/SmtpMailer.h"

namespace {

CrashMailSettings Settings() { return {"127.0.0.1", 25, "crash@example.org", "secret-pw1"}; }

TEST(Base64Test, StandardVectorsAndLineBreaks) {
  EXPECT_EQ(Base64Encode("", false), "");
  EXPECT_EQ(Base64Encode("f", false), "Zg==");
  EXPECT_EQ(Base64Encode("fo", false), "Zm8=");
  EXPECT_EQ(Base64Encode("foobar", false), "Zm9vYmFy");
  // 57 bytes are 19 groups of three, hence 19 * 4 = 76 characters, the longest base64 line MIME
  // allows. With breaks on, a full line ends in CRLF even when nothing follows, while a 58th byte
  // starts a short line that gets no break.
  const std::string bytes57(57, 'x');
  const std::string line = Base64Encode(bytes57, false);
  ASSERT_EQ(line.size(), 76u);
  EXPECT_EQ(Base64Encode(bytes57, true), line + "\r\n");
  const std::string broken = Base64Encode(bytes57 + "y", true);
  EXPECT_EQ(broken, line + "\r\neQ==");
}

TEST(SmtpMailerTest, ParseAddressTable) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  };
  // Text on either side of the bracket pair becomes the name, and a bare address leaves the name
  // empty. A lone bracket, opening or closing, empties both results.
  const Case cases[] = {
      {"Crash Reports <crash@example.org>", "Crash Reports", "crash@example.org"},
      {"<crash@example.org> reports", "reports", "crash@example.org"},
      {"crash@example.org", "", "crash@example.org"},
      {"Broken <crash@example.org", "", ""},
      {"Broken crash@example.org>", "", ""},
  };
  for (const auto& c : cases) {
    std::string name, address;
    SmtpMailer::ParseAddress(c.text, name, address);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

TEST(SmtpMailerTest, TextBodyIsNormalised) {
  SmtpMailer mailer("s", Settings());
  EXPECT_EQ(mailer.TextBody(), "crash");
  EXPECT_FALSE(mailer.SetTextBody(""));
  EXPECT_EQ(mailer.TextBody(), "crash");
  // SMTP ends a message at a line holding a single dot, so a dot at a line start is doubled:
  // ".first" becomes "..first" and "." becomes "..". A bare LF and an existing CRLF both come out
  // as one CRLF.
  ASSERT_TRUE(mailer.SetTextBody(".first\nmiddle\r\n.\nlast"));
  EXPECT_EQ(mailer.TextBody(), "..first\r\nmiddle\r\n..\r\nlast");
  // A long line is folded after a blank, and no line exceeds 998 characters.
  std::string words;
  while (words.size() < 3000) words += "word ";
  // 600 copies of "word " make one line of exactly 3000 characters, so it has to be folded several
  // times to stay within the limit, which leaves out the CRLF.
  ASSERT_TRUE(mailer.SetTextBody(words));
  size_t longest = 0, current = 0;
  for (char c : mailer.TextBody()) {
    if (c == '\r' || c == '\n') {
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  EXPECT_LE(longest, 998u);
  EXPECT_NE(mailer.TextBody().find(" \r\n"), std::string::npos);
  // Without blanks it is cut where the limit is reached.
  ASSERT_TRUE(mailer.SetTextBody(std::string(2500, 'a')));
  EXPECT_EQ(mailer.TextBody().find("\r\n"), 998u);
}

TEST(SmtpMailerTest, MessageLayout) {
  SmtpMailer mailer("Crash report", Settings());
  ASSERT_TRUE(mailer.SetSender("Quorvane <crash@example.org>"));
  ASSERT_TRUE(mailer.AddRecipient("second@example.org"));
  ASSERT_TRUE(mailer.SetHtmlBody("<b>summary</b>"));
  const std::string m = mailer.BuildMessage();
  // rfind() with position 0 can match at the start alone, so this is a prefix test; it stops after
  // "Date: " because the value depends on the time of the run. The sender's name moves behind the
  // address, and the second recipient stands on a continuation line, which has to begin with a
  // blank.
  EXPECT_EQ(m.rfind("From: crash@example.org (Quorvane) \r\nReply-To: crash@example.org\r\n"
                    "To: crash@example.org,\r\n second@example.org\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary="
                    "\"bounds=_NextP_0056wi_0_8_ty789432_tp\"\r\nDate: ",
                    0),
            0u);
  EXPECT_NE(m.find("\r\nSubject: Crash report\r\n\r\nThis is a MIME encapsulated message\r\n"),
            std::string::npos);
  EXPECT_NE(
      m.find(
          "--inner_jfd_0078hj_0_8_part_tp--\r\n\r\n--bounds=_NextP_0056wi_0_8_ty789432_tp--\r\n"),
      std::string::npos);
  // The built message already carries the lone dot that ends DATA, so whoever sends it must not
  // add another.
  EXPECT_EQ(m.substr(m.size() - 5), "\r\n.\r\n");
  // A plain message is the text body alone.
  SmtpMailer plain("s", Settings());
  const std::string p = plain.BuildMessage();
  EXPECT_EQ(p.find("MIME-Version"), std::string::npos);
  EXPECT_NE(p.find("Subject: s\r\n\r\ncrash\r\n.\r\n"), std::string::npos);
}

TEST(SmtpMailerTest, AttachmentContentTypes) {
  const std::string dir = testing::TempDir();
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"a.gif", "image/gif"},
      {"a.jpg", "image/jpg"},
      {"a.jpeg", "image/jpg"},
      {"a.txt", "plain/txt"},
      {"a.html", "plain/htm"},
      {"a.png", "image/png"},
      {"a.exe", "application/X-exectype-1"},
      {"Quorvane_1.dmp", "application/X-other-1"},
      {"A.PNG", "application/X-other-1"},  // compared exactly
      {"png", "application/X-other-1"},    // shorter than four characters
  };
  // A fresh mailer per name keeps the search from matching an earlier attachment. The file is
  // closed before Attach(), as its data could still sit in stdio's buffer.
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("data", f);
    std::fclose(f);
    SmtpMailer mailer("s", Settings());
    ASSERT_TRUE(mailer.Attach(path));
    const std::string m = mailer.BuildMessage();
    EXPECT_NE(m.find(std::string("Content-Type: ") + c.type + ";\r\n\tname=\"" + c.name + "\"\r\n"),
              std::string::npos)
        << c.name;
  }
  SmtpMailer mailer("s", Settings());
  EXPECT_FALSE(mailer.Attach(""));
  EXPECT_FALSE(mailer.Attach(dir + "/missing.dmp"));
}

TEST(SmtpMailerTest, LocalRefusals) {
  CrashMailSettings no_mailbox = Settings();
  no_mailbox.mailbox.clear();
  SmtpMailer nobody("s", no_mailbox);
  nobody.Send();
  EXPECT_EQ(nobody.Response(), "451 Requested action aborted: local error who am I mailing");
  CrashMailSettings no_server = Settings();
  no_server.server.clear();
  SmtpMailer serverless("s", no_server);
  serverless.Send();
  EXPECT_EQ(serverless.Response(),
            "451 Requested action aborted: local error no SMTP/name server/smtp server");
  SmtpMailer many("s", Settings());
  // The loop adds 99 addresses and the mailbox is already a recipient, which makes 100. Repeating
  // one address shows that duplicates count towards the limit.
  for (int i = 1; i < 100; ++i) ASSERT_TRUE(many.AddRecipient("r@example.org"));
  EXPECT_FALSE(many.AddRecipient("one-too-many@example.org"));
}

TEST(SmtpMailerTest, LineBreaksCannotAddCommandsOrHeaders) {
  // A line break in an address or the subject would let it add SMTP commands
  // or mail headers of its own.
  SmtpMailer mailer("s", Settings());
  EXPECT_FALSE(mailer.AddRecipient("a@example.org>\r\nRSET"));
  EXPECT_FALSE(mailer.AddRecipient("a@example.org\nRCPT TO:<b@example.org>"));
  EXPECT_FALSE(mailer.SetSender("Q <q@example.org>\r\nBcc: b@example.org"));

  // The mailbox and the subject come in through the constructor, which cannot return a refusal, so
  // for them it shows up in Send().
  const char* kRefused = "451 Requested action aborted: line break in an address or the subject";
  CrashMailSettings mailbox = Settings();
  mailbox.mailbox = "crash@example.org>\rRCPT TO:<b@example.org";
  SmtpMailer bad_mailbox("s", mailbox);
  bad_mailbox.Send();
  EXPECT_EQ(bad_mailbox.Response(), kRefused);
  SmtpMailer bad_subject("s\r\nBcc: b@example.org", Settings());
  bad_subject.Send();
  EXPECT_EQ(bad_subject.Response(), kRefused);
}

}  // namespace

namespace {

// Runs the dialogue against a table of replies, one per read; "!" stands for
// a failed action. Returns the commands sent, with "<tls>" for the switch.
std::vector<std::string> RunDialogue(SmtpDialogue& dialogue, std::vector<std::string> replies) {
  std::vector<std::string> sent;
  size_t next = 0;
  for (auto action = dialogue.Next(); action != SmtpDialogue::kClose; action = dialogue.Next()) {
    if (action == SmtpDialogue::kSend) {
      sent.emplace_back(dialogue.Outgoing());
      dialogue.Completed(true);
    } else {
      // The greeting, the replies and the TLS switch take one entry each, so a table lists them in
      // the order the dialogue asks. A table that has run out counts as a failed action, which
      // lets a short table still bring the dialogue to its close.
      const std::string reply = next < replies.size() ? replies[next++] : "!";
      if (action == SmtpDialogue::kStartTls) sent.push_back("<tls>");
      dialogue.Completed(reply != "!", reply);
    }
  }
  return sent;
}

SmtpDialogueSettings DialogueSettings() {
  SmtpDialogueSettings s;
  s.localName = "host";
  s.sender = "a@b";
  s.recipients = {"a@b", "c@d"};
  s.authenticate = true;
  s.mechanism = SmtpMailer::kLogin;
  s.user = "u";
  s.password = "p";
  s.message = "body\r\n.\r\n";
  return s;
}

TEST(SmtpDialogueEngine, WalksTheWholeLoginDialogueWithoutASocket) {
  SmtpDialogue dialogue(DialogueSettings());
  // Eleven replies serve ten commands because the greeting comes before the first one. The 550
  // answers RCPT for a@b; the 250 for c@d is enough to go on to DATA and to count as delivered.
  const auto sent =
      RunDialogue(dialogue, {"220 hi\r\n", "250-x\r\n250 AUTH=LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                             "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n", "250 ok\r\n", "550 no\r\n",
                             "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"});
  const std::vector<std::string> expected = {"EHLO host\r\n",
                                             "AUTH LOGIN\r\n",
                                             "dQ==\r\n",
                                             "cA==\r\n",
                                             "MAIL FROM:<a@b>\r\n",
                                             "RCPT TO: <a@b>\r\n",
                                             "RCPT TO: <c@d>\r\n",
                                             "DATA\r\n",
                                             "body\r\n.\r\n",
                                             "QUIT\r\n"};
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(dialogue.Delivered());
  EXPECT_EQ(dialogue.Response(), "250 queued\r\n");
}

TEST(SmtpDialogueEngine, EndsWithQuitExceptAfterAFailedTlsSwitch) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;
    const char* last_sent;
    const char* response;
  };
  // The tables hold no reply to QUIT, and that second failure must not replace the response of the
  // first. After "220 go" the server expects a TLS handshake, so once that fails a plain-text QUIT
  // has no place on the connection and "<tls>" stays the last entry.
  const Case cases[] = {
      {"refused password",
       {"220\r\n", "250 AUTH LOGIN\r\n", "334 a\r\n", "334 b\r\n", "535 no\r\n"},
       "QUIT\r\n",
       "535 no\r\n"},
      {"no reply to MAIL FROM",
       {"220\r\n", "250 AUTH LOGIN\r\n", "334 a\r\n", "334 b\r\n", "235 ok\r\n", "!"},
       "QUIT\r\n",
       "554 MAIL FROM receipt error"},
      {"failed TLS switch",
       {"220\r\n", "250-STARTTLS\r\n250 AUTH LOGIN\r\n", "220 go\r\n", "!"},
       "<tls>",
       "554 Transaction failed: TLS handshake or certificate check failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpDialogue dialogue(DialogueSettings());
    const auto sent = RunDialogue(dialogue, c.replies);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), c.last_sent);
    EXPECT_EQ(dialogue.Response(), c.response);
    EXPECT_FALSE(dialogue.Delivered());
  }
}

}  // namespace
