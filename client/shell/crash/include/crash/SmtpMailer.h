// The crash report mail client: composes one MIME message (a short text, an
// HTML summary, attachments) and delivers it over SMTP with AUTH LOGIN or
// AUTH PLAIN. Built, filled, sent once and discarded.
// The dialogue with the server is SmtpDialogue (src/SmtpDialogue.h).
//
//   SmtpMailer mailer("Quorvane crash v3.5.1.10227", settings);
//   mailer.SetMechanism(SmtpMailer::kPlain);
//   mailer.SetUserName(settings.mailbox);
//   mailer.SetPassword(settings.password);
//   mailer.SetHtmlBody(summary);
//   mailer.Attach(dumpPath);
//   mailer.Send();                    // outcome in mailer.Response()
//
// Threads: one thread uses the object; Send blocks, but every connect, read
// and write has a time-out and the whole transaction a deadline. It never
// runs inside a signal handler: on Linux the crash report is sent by the
// separate program "quorvane-crash-mailer" (CrashReport.h).
//
// Security: when the server offers STARTTLS the session switches to TLS (the
// server's certificate and name verified) before anything else is sent; a
// failed switch ends the transaction. The password is only ever sent to the
// server; it is not written to the response, a file or a log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Encoding.h"

// The mail settings of the crash report (settings of the program, never shown).
struct CrashMailSettings {
  std::string server;  // host name or dotted IPv4 address
  uint16_t port = 25;
  std::string mailbox;  // sender, recipient and user name
  std::string password;
};

// RFC 4648 Base64 with "=" padding; with lineBreaks a CR LF follows every 76
// output characters.
using crypto::Base64Encode;

class SmtpMailer {
 public:
  static constexpr int kLogin = 1;
  static constexpr int kPlain = 2;
  static constexpr size_t kMaxRecipients = 100;

  struct Timeouts {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds reply{30000};   // each read and each write
    std::chrono::milliseconds total{120000};  // the whole transaction
  };

  // The crash defaults: the settings' server and port, the mailbox as sender
  // and only recipient, the text body "crash", LOGIN, no authentication.
  SmtpMailer(const std::string& subject, const CrashMailSettings& settings);

  bool SetTextBody(const std::string& text);
  bool SetHtmlBody(const std::string& html);
  // False for an empty address or one with a line break (and past
  // kMaxRecipients).
  bool SetSender(const std::string& address);
  bool AddRecipient(const std::string& address);
  bool Attach(const std::filesystem::path& file);
  void SetMechanism(int mechanism) { mechanism_ = mechanism; }
  // A non-empty user name switches authentication on.
  void SetUserName(const std::string& user) {
    user_ = user;
    authenticate_ = !user.empty();
  }
  void SetPassword(const std::string& password) { password_ = password; }
  void SetServer(const std::string& server, uint16_t port) {
    server_ = server;
    port_ = port;
  }
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  // Verifies the server's certificate against this CA file instead of the
  // system's store (tests and private deployments).
  void SetTlsCaFile(const std::filesystem::path& file) { ca_file_ = file; }

  // Runs one SMTP transaction; the outcome is in Response(). A line break in
  // the subject or the settings' mailbox refuses it before any connection.
  void Send();
  const std::string& Response() const { return response_; }
  // True when the last transaction delivered the message.
  bool Delivered() const { return delivered_; }

  // The message as it is sent after DATA (ends with "\r\n.\r\n").
  std::string BuildMessage() const;
  const std::string& TextBody() const { return text_body_; }

  // "Name <a@b>" gives ("Name", "a@b"); "a@b" gives ("", "a@b"); a text with
  // only one of the brackets gives two empty fields.
  static void ParseAddress(const std::string& text, std::string& name, std::string& address);

 private:
  struct Address {
    std::string name, address;
  };
  struct Attachment {
    std::string base64, name;
  };
  class Session;

  int mechanism_ = kLogin;
  std::vector<Address> recipients_;
  Address sender_;
  std::string subject_;
  std::string text_body_;
  std::string html_body_;  // Base64 with line breaks
  std::vector<Attachment> attachments_;
  std::string server_;
  uint16_t port_ = 25;
  bool authenticate_ = false;
  std::string user_;
  std::string password_;
  std::string response_;
  bool delivered_ = false;
  Timeouts timeouts_;
  std::filesystem::path ca_file_;
};
