/*
 * Sends mails through SmtpMailer over loopback connections and checks both ends. AiosmtpdSink runs
 * a full mail server as a child process and reads the stored mails back as fields, which shows
 * what a recipient would get. ScriptedSmtp answers from a thread of the test itself with fixed
 * replies, for refusals, silence and split answers that are hard to get from a real server on
 * demand. A test first calls Send(), then looks at Delivered() or Response(), and then at what the
 * server recorded.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "crash/CrashReport.h"
#include "crash/SmtpMailer.h"
#include "testsupport/Certificates.h"
#include "testsupport/Net.h"
#include "testsupport/Process.h"
#include "testsupport/ServerStart.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "crash@example.org";
constexpr char kPassword[] = "Pw-12345678";

// Debian's aiosmtpd with the sink of smtp_sink.py.
class AiosmtpdSink {
 public:
  explicit AiosmtpdSink(std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(out());
    testsupport::ProcessGuard::Options options;
    options.stderr_file = dir_.path() / "sink.err";
    server_ = testsupport::StartServer({.name = "aiosmtpd"}, [&](uint16_t port) {
      std::vector<std::string> argv = {"/usr/bin/python3", QUORVANE_SMTP_SINK, "--port",
                                       std::to_string(port), "--out", out().string()};
      argv.insert(argv.end(), extra.begin(), extra.end());
      return testsupport::ProcessGuard(argv, options);
    });
  }
  uint16_t port() const { return server_.port; }
  std::filesystem::path out() const { return dir_.path() / "mail"; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // The stored mails, parsed by Python's email package.
  std::vector<std::map<std::string, std::string>> Mails() {
    std::vector<std::map<std::string, std::string>> mails;
    // Mails are numbered from 1 without gaps, so the first missing number ends the list; with
    // nothing stored the vector is empty.
    for (int n = 1;; ++n) {
      const auto file = out() / (std::to_string(n) + ".eml");
      if (!std::filesystem::exists(file)) break;
      auto run = testsupport::RunProgram({"/usr/bin/python3", QUORVANE_CHECK_MAIL, file.string()});
      EXPECT_EQ(run.exit_code, 0) << run.output;
      std::map<std::string, std::string> fields;
      std::istringstream lines(run.output);
      std::string line;
      while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        // The line is split at its first "=", so a value may contain more of them. A key that
        // comes again is appended: "attachment=a" and then "attachment=b" give "ab", so an extra
        // attachment would break the test's comparison.
        if (eq != std::string::npos) fields[line.substr(0, eq)] += line.substr(eq + 1);
      }
      mails.push_back(fields);
    }
    return mails;
  }

 private:
  // Declared before server_ and hence destroyed after it, because the server's mails and error
  // output go into this directory.
  testsupport::TempDir dir_{"quorvane-smtp"};
  testsupport::StartedServer server_;
};

std::vector<std::string> AuthArgs() { return {"--user", kUser, "--password", kPassword}; }

// The password alone does not make the mailer log in; that takes SetUserName(), and tests without
// that call deliver unauthenticated.
CrashMailSettings SettingsFor(uint16_t port, const std::string& password = kPassword) {
  return {"127.0.0.1", port, kUser, password};
}

// The reply limit decides how long a silent server holds up a test, about one second per
// unanswered command. It has to stay well above the 20 ms pauses of ScriptedSmtp, and the total
// has to leave room for several waits.
SmtpMailer::Timeouts Short() {
  SmtpMailer::Timeouts t;
  t.connect = 2s;
  t.reply = 1s;
  t.total = 10s;
  return t;
}

std::string Sha256Of(const std::filesystem::path& file) {
  auto run = testsupport::RunProgram({"sha256sum", file.string()});
  return run.output.substr(0, 64);
}

class CrashMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = dir_.path() / "Quorvane_1700000000.dmp";
    std::ofstream out(dump_, std::ios::binary);
    // Writes (i * 7) mod 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, all 256 byte values
    // occur, among them NUL, CR and LF, which a mail could not carry unencoded. The stream closes
    // when SetUp() ends, before a test attaches the file.
    for (int i = 0; i < 200000; ++i) out.put(static_cast<char>(i * 7));
  }
  // The crash report's own use: PLAIN, HTML summary, dump attached.
  SmtpMailer CrashMailer(uint16_t port, int mechanism = SmtpMailer::kPlain,
                         const std::string& password = kPassword) {
    SmtpMailer mailer("Quorvane crash v3.5.1.10227", SettingsFor(port, password));
    mailer.SetTimeouts(Short());
    mailer.SetMechanism(mechanism);
    mailer.SetUserName(kUser);
    mailer.SetPassword(password);
    EXPECT_TRUE(mailer.SetHtmlBody("<html><body>崩溃 <b>report</b></body></html>"));
    EXPECT_TRUE(mailer.Attach(dump_));
    return mailer;
  }
  testsupport::TempDir dir_{"quorvane-crash"};
  std::filesystem::path dump_;
};

TEST_F(CrashMailTest, ReportArrivesWithPlainAndWithLogin) {
  for (int mechanism : {SmtpMailer::kPlain, SmtpMailer::kLogin}) {
    SCOPED_TRACE(mechanism);
    AiosmtpdSink sink(AuthArgs());
    SmtpMailer mailer = CrashMailer(sink.port(), mechanism);
    mailer.Send();
    EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
    EXPECT_EQ(mailer.Response().substr(0, 3), "250");
    auto mails = sink.Mails();
    ASSERT_EQ(mails.size(), 1u);
    auto& mail = mails[0];
    EXPECT_EQ(mail["X-Auth"], "True");
    EXPECT_EQ(mail["X-MailFrom"], kUser);
    EXPECT_EQ(mail["X-RcptTo"], kUser);
    EXPECT_EQ(mail["Subject"], "Quorvane crash v3.5.1.10227");
    EXPECT_EQ(mail["date_ok"], "True");
    EXPECT_EQ(mail["text"], "crash");
    EXPECT_EQ(mail["html"], "<html><body>崩溃 <b>report</b></body></html>");
    // The mailer writes application/X-other-1, while this field shows the type in lower case. The
    // digest proves that the dump came through encoding and decoding byte for byte.
    EXPECT_EQ(mail["attachment"],
              "Quorvane_1700000000.dmp application/x-other-1 " + Sha256Of(dump_));
    EXPECT_EQ(mailer.Response().find(kPassword), std::string::npos);
  }
}

TEST_F(CrashMailTest, WrongCredentialsFailCleanly) {
  AiosmtpdSink sink(AuthArgs());
  for (int mechanism : {SmtpMailer::kPlain, SmtpMailer::kLogin}) {
    SmtpMailer mailer = CrashMailer(sink.port(), mechanism, "wrong-password");
    mailer.Send();
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_EQ(mailer.Response().substr(0, 3), "535") << mailer.Response();
  }
  EXPECT_TRUE(sink.Mails().empty());
}

TEST_F(CrashMailTest, OnlyLoginOfferedWhilePlainIsAsked) {
  auto args = AuthArgs();
  args.insert(args.end(), {"--exclude", "PLAIN"});
  AiosmtpdSink sink(args);
  SmtpMailer mailer = CrashMailer(sink.port(), SmtpMailer::kPlain);
  mailer.Send();
  EXPECT_FALSE(mailer.Delivered());
  // LOGIN is on offer and the credentials are right, yet the mailer does not switch from the
  // mechanism it was given; it gives up with its own text.
  EXPECT_EQ(mailer.Response(), "554 this client only handles LOGIN or PLAIN authentication");
  EXPECT_TRUE(sink.Mails().empty());
}

TEST_F(CrashMailTest, RefusedRecipientDoesNotStopTheOthers) {
  AiosmtpdSink sink;
  SmtpMailer mailer("report", SettingsFor(sink.port()));
  mailer.SetTimeouts(Short());
  // The mailbox is the first recipient and is accepted, while the sink refuses this one. One
  // accepted recipient is enough for the mail to count as delivered.
  ASSERT_TRUE(mailer.AddRecipient("reject@example.org"));
  // Sent as it is, the second line would end the message early and the server would read "line
  // three" as a command.
  ASSERT_TRUE(mailer.SetTextBody("line one\n.\nline three"));
  mailer.Send();
  EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
  auto mails = sink.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["X-RcptTo"], kUser);
  EXPECT_EQ(mails[0]["X-Auth"], "False");
}

TEST_F(CrashMailTest, StartTlsIsUsedWhenOffered) {
  auto certs = testsupport::MakeTestCertificates(dir_.path(), "smtp", {"127.0.0.1"});
  auto args = AuthArgs();
  args.insert(args.end(),
              {"--cert", certs.server_cert.string(), "--key", certs.server_key.string()});
  AiosmtpdSink sink(args);
  {
    SmtpMailer mailer = CrashMailer(sink.port());
    mailer.SetTlsCaFile(certs.ca_cert);
    mailer.Send();
    EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
  }
  {
    // A certificate that does not check out ends the transaction before AUTH.
    SmtpMailer mailer = CrashMailer(sink.port());
    mailer.SetTlsCaFile(dir_.path() / "smtp.crt");  // not a CA
    mailer.Send();
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_EQ(mailer.Response(),
              "554 Transaction failed: TLS handshake or certificate check failed");
  }
  auto mails = sink.Mails();
  // One mail for two attempts: after the failed check nothing was delivered, not even without
  // encryption.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["X-TLS"], "True");
  EXPECT_EQ(mails[0]["X-Auth"], "True");
}

TEST_F(CrashMailTest, MailerProgramSendsTheReport) {
  AiosmtpdSink sink(AuthArgs());
  const auto html = dir_.path() / "summary.html";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the mailer program opens it.
  std::ofstream(html) << "<p>summary</p>";
  std::ostringstream input;
  input << "server=127.0.0.1\nport=" << sink.port() << "\nmailbox=" << kUser
        << "\npassword=" << kPassword << "\nsubject=Quorvane crash\nhtml_file=" << html.string()
        << "\ndump_file=" << dump_.string() << "\nreply_timeout_ms=5000\n";
  auto run = testsupport::RunProgram({QUORVANE_CRASH_MAILER}, input.str());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find(kPassword), std::string::npos);
  auto mails = sink.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["html"], "<p>summary</p>");

  // The exit status tells the outcomes apart: 0 for a delivered report, 2 for settings that lack
  // required entries, 1 for a login the server refused.
  auto bad = testsupport::RunProgram({QUORVANE_CRASH_MAILER}, "server=127.0.0.1\n");
  EXPECT_EQ(bad.exit_code, 2);
  auto refused = testsupport::RunProgram(
      {QUORVANE_CRASH_MAILER}, "server=127.0.0.1\nport=" + std::to_string(sink.port()) +
                                   "\nmailbox=" + kUser +
                                   "\npassword=nope\nsubject=s\nhtml_file=" + html.string() + "\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.output.find("nope"), std::string::npos);
}

// A server that plays a fixed dialogue: it greets, then answers each command
// with the reply its script gives for it (by the command's first word).
class ScriptedSmtp {
 public:
  using Script = std::function<std::vector<std::string>(const std::string& command)>;
  // The zeroed address leaves the port at 0, so the system picks a free one and getsockname()
  // reads it back. Listening starts before the thread does, so a client may connect as soon as the
  // constructor returns; the thread comes last because it uses fd_.
  ScriptedSmtp(std::string greeting, Script script)
      : greeting_(std::move(greeting)), script_(std::move(script)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The polls in Serve() time out after 50 ms, so the thread sees the flag and join() returns. The
  // socket is closed after that, as the thread might still be polling it.
  ~ScriptedSmtp() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) <= 0) {
    }
    if (stop_) return;
    int client = accept(fd_, nullptr, nullptr);
    auto send_text = [&](const std::string& text) {
      // Without MSG_NOSIGNAL, a client that has given up and closed could end the whole test
      // process through SIGPIPE.
      send(client, text.data(), text.size(), MSG_NOSIGNAL);
    };
    if (!greeting_.empty()) send_text(greeting_);
    std::string buffer;
    bool in_data = false;
    while (!stop_) {
      pollfd c{client, POLLIN, 0};
      if (poll(&c, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t n = recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      size_t end;
      // TCP keeps no message borders, so a chunk may hold several commands or part of one. From
      // "QUIT", CRLF, "AB" the first six characters are taken out and "AB" waits for more. In
      // message data the end mark is five characters long, and the whole mail is recorded as
      // "<message>".
      while ((end = buffer.find(in_data ? "\r\n.\r\n" : "\r\n")) != std::string::npos) {
        std::string command = in_data ? "<message>" : buffer.substr(0, end);
        buffer.erase(0, end + (in_data ? 5 : 2));
        in_data = false;
        {
          // Recorded before the reply leaves, so a client that has its answer finds the command in
          // Commands(). The lock is released before the pauses below.
          std::lock_guard lock(mutex_);
          commands_.push_back(command);
        }
        const auto replies = script_(command);
        for (const auto& piece : replies) {
          send_text(piece);
          std::this_thread::sleep_for(20ms);  // lets a reply arrive in separate segments
        }
        // Only a go-ahead turns what follows into message data.
        if (command == "DATA") in_data = !replies.empty() && replies[0].rfind("354", 0) == 0;
      }
    }
    close(client);
  }
  std::string greeting_;
  Script script_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

// Covers the commands after the login. EHLO, HELO and AUTH get the 500 here, so a script has to
// answer those itself first.
std::vector<std::string> Standard(const std::string& command) {
  if (command.rfind("MAIL", 0) == 0 || command.rfind("RCPT", 0) == 0) return {"250 OK\r\n"};
  if (command == "DATA") return {"354 go ahead\r\n"};
  if (command == "<message>") return {"250 queued\r\n"};
  if (command == "QUIT") return {"221 bye\r\n"};
  return {"500 what?\r\n"};
}

bool Sent(const std::vector<std::string>& commands, const std::string& prefix) {
  for (const auto& c : commands)
    if (c.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(SmtpDialogueTest, EhloRefused) {
  auto script = [](const std::string& c) -> std::vector<std::string> {
    if (c.rfind("EHLO", 0) == 0) return {"502 not implemented\r\n"};
    if (c.rfind("HELO", 0) == 0) return {"250 hello\r\n"};
    return Standard(c);
  };
  {
    // Without authentication the client falls back to HELO and delivers.
    ScriptedSmtp server("220 ready\r\n", script);
    SmtpMailer mailer("s", SettingsFor(server.port()));
    mailer.SetTimeouts(Short());
    mailer.Send();
    EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
    EXPECT_TRUE(Sent(server.Commands(), "HELO "));
  }
  {
    ScriptedSmtp server("220 ready\r\n", script);
    SmtpMailer mailer("s", SettingsFor(server.port()));
    mailer.SetTimeouts(Short());
    // Setting a user name asks for a login, which plain HELO cannot offer, so the mailer stops
    // rather than deliver without one.
    mailer.SetUserName(kUser);
    mailer.Send();
    EXPECT_EQ(mailer.Response(), "554 possibly trying to use AUTH without ESMTP server, ERROR!");
    EXPECT_FALSE(Sent(server.Commands(), "MAIL FROM"));
  }
}

// A mailer that logs in with PLAIN to a scripted server.
SmtpMailer PlainMailer(uint16_t port) {
  SmtpMailer mailer("s", SettingsFor(port));
  mailer.SetTimeouts(Short());
  mailer.SetMechanism(SmtpMailer::kPlain);
  mailer.SetUserName(kUser);
  mailer.SetPassword(kPassword);
  return mailer;
}

TEST(SmtpDialogueTest, MultiLineEhloSplitOverSegments) {
  ScriptedSmtp server("220 ready\r\n", [](const std::string& c) -> std::vector<std::string> {
    // A hyphen after the code announces more lines, a blank marks the last. The AUTH line comes
    // about 20 ms after the others, so a client that took the first segment for the whole answer
    // would not learn that it may log in.
    if (c.rfind("EHLO", 0) == 0) return {"250-hello\r\n250-SIZE 100000\r\n", "250 AUTH PLAIN\r\n"};
    if (c.rfind("AUTH PLAIN ", 0) == 0) return {"235 ok\r\n"};
    return Standard(c);
  });
  SmtpMailer mailer = PlainMailer(server.port());
  mailer.Send();
  EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
}

TEST(SmtpDialogueTest, SilentServerTimesOut) {
  struct Case {
    const char* name;
    std::string greeting;
    const char* response;
  };
  const Case cases[] = {
      {"no greeting", "", "554 Transaction failed: server connect response error."},
      {"no answer to EHLO", "220 ready\r\n", "554 Transaction failed: EHLO receipt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSmtp server(c.greeting, [](const std::string&) { return std::vector<std::string>{}; });
    SmtpMailer mailer("s", SettingsFor(server.port()));
    mailer.SetTimeouts(Short());
    mailer.Send();
    EXPECT_EQ(mailer.Response(), c.response);
  }
}

TEST(SmtpDialogueTest, NobodyListening) {
  testsupport::RefusingTcpPort nobody;
  SmtpMailer mailer("s", SettingsFor(nobody.port()));
  mailer.SetTimeouts(Short());
  mailer.Send();
  EXPECT_EQ(mailer.Response(), "554 Transaction failed: server connect error.");
}

TEST(SmtpDialogueTest, AuthenticatesWithEitherFormOfTheMechanismList) {
  // RFC 4954's "AUTH a b" and the "AUTH=a b" of servers written before it.
  for (const char* offer : {"250 AUTH PLAIN LOGIN\r\n", "250 AUTH=PLAIN LOGIN\r\n",
                            "250-AUTH LOGIN\r\n250 AUTH=PLAIN\r\n"}) {
    SCOPED_TRACE(offer);
    // The third offer puts LOGIN and PLAIN on separate lines, so stopping at the first AUTH line
    // would miss PLAIN. Capturing the bare pointer works because it points to a string literal,
    // which lives as long as the program.
    ScriptedSmtp server("220 ready\r\n", [offer](const std::string& c) -> std::vector<std::string> {
      if (c.rfind("EHLO", 0) == 0) return {std::string("250-hello\r\n") + offer};
      if (c.rfind("AUTH PLAIN ", 0) == 0) return {"235 ok\r\n"};
      return Standard(c);
    });
    SmtpMailer mailer = PlainMailer(server.port());
    mailer.Send();
    EXPECT_TRUE(mailer.Delivered()) << mailer.Response();
    EXPECT_TRUE(Sent(server.Commands(), "AUTH PLAIN "));
  }
}

TEST(SmtpDialogueTest, QuitFollowsAFailureMidTransaction) {
  // The server stops answering at one command; the client gives up on the
  // reply, and still says QUIT before it closes.
  struct Case {
    const char* silent_at;
    const char* response;
  };
  const Case cases[] = {
      {"AUTH", "554 receive failure: waiting on auth plain autheticated response!"},
      {"MAIL", "554 MAIL FROM receipt error"},
      {"DATA", "554 DATA, server response error"},
      {"<message>", "554 DATA, server response error (actual send)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.silent_at);
    const std::string silent_at = c.silent_at;
    ScriptedSmtp server("220 ready\r\n", [silent_at](const std::string& command) {
      // Silence is tested ahead of the regular answers, so the exchange runs normally up to the
      // chosen command: with "MAIL", EHLO and AUTH are still answered.
      if (command.rfind(silent_at, 0) == 0) return std::vector<std::string>{};
      if (command.rfind("EHLO", 0) == 0) return std::vector<std::string>{"250 AUTH PLAIN\r\n"};
      if (command.rfind("AUTH", 0) == 0) return std::vector<std::string>{"235 ok\r\n"};
      return Standard(command);
    });
    SmtpMailer mailer = PlainMailer(server.port());
    mailer.Send();
    EXPECT_FALSE(mailer.Delivered());
    EXPECT_EQ(mailer.Response(), c.response);
    const auto commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    // The two checks together show that QUIT is neither left out, nor repeated, nor followed by
    // another command.
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 1);
  }
}

}  // namespace
