// The SMTP dialogue of one mail transaction as a protocol engine that owns no
// socket: it says what the connection should do next (send a command, read a
// reply, switch to TLS, close) and is told how that went. The dialogue itself
// is a table of steps (SmtpDialogue.cpp) walked by one loop in Next().
//
//   SmtpDialogue dialogue(settings);
//   for (auto action = dialogue.Next(); action != SmtpDialogue::kClose;
//        action = dialogue.Next()) {
//     ...do it on the connection...
//     dialogue.Completed(ok, reply);
//   }
//
// Ending: once the connection is up, every way out except a failed TLS switch
// (the channel is then unusable) sends QUIT once and reads one reply.
// Threads: one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct SmtpDialogueSettings {
  std::string localName;  // sent with EHLO / HELO
  std::string sender;
  std::vector<std::string> recipients;  // at least one
  bool authenticate = false;
  int mechanism = 1;  // SmtpMailer::kLogin or kPlain
  std::string user, password;
  std::string message;  // the data after DATA, ending "\r\n.\r\n"
};

// Mechanism names that an EHLO reply offers, in capitals, from "AUTH a b" and
// from the older "AUTH=a b" lines.
std::vector<std::string> OfferedAuthMechanisms(std::string_view ehlo);

class SmtpDialogue {
 public:
  enum Action { kSend, kRead, kStartTls, kClose };
  struct Step;

  explicit SmtpDialogue(SmtpDialogueSettings settings);

  // What the connection should do now. kClose: the dialogue is over.
  Action Next();
  // The bytes to send for kSend (valid until the next call).
  std::string_view Outgoing() const { return outgoing_; }
  // The outcome of the action Next() asked for; `reply` is the whole reply
  // read for kRead.
  void Completed(bool ok, const std::string& reply = {});

  // The last server reply or the failure text of the last step.
  const std::string& Response() const { return response_; }
  bool Delivered() const { return delivered_; }

  // What the steps read and decide from.
  const SmtpDialogueSettings& settings() const { return settings_; }
  const std::string& ehlo() const { return ehlo_; }
  bool ehloAccepted() const { return ehlo_accepted_; }
  size_t recipient() const { return recipient_; }

 private:
  enum class Stage { kCommand, kReply, kTls };
  enum class Ending { kNo, kQuitSend, kQuitRead, kClosed };
  enum class Pending { kNothing, kCommand, kReply, kTls, kQuitSend, kQuitRead };

  static const std::vector<Step>& Steps();
  void End(bool quit);
  void Advance();

  SmtpDialogueSettings settings_;
  size_t step_ = 0;
  Stage stage_ = Stage::kCommand;
  Ending ending_ = Ending::kNo;
  Pending pending_ = Pending::kNothing;
  std::string command_;
  std::string_view outgoing_;
  std::string response_;
  std::string ehlo_;
  bool ehlo_accepted_ = false;
  size_t recipient_ = 0;
  bool delivered_ = false;
};
