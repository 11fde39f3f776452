/*
 * Runs the client side of one SMTP transaction as a table of rows walked by a cursor. Next() skips
 * rows that do not apply and names the next action; Completed() takes its outcome, checks the
 * reply code, stores what later rows decide from, such as the EHLO offers, and moves the cursor or
 * starts the ending. The two calls must alternate, linked by pending_, which tells Completed()
 * what the outcome belongs to. Row order is protocol order: greeting, EHLO, TLS, authentication,
 * envelope, message.
 */
#include "SmtpDialogue.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "crash/SmtpMailer.h"

namespace {

std::string Upper(std::string text) {
  // toupper takes an unsigned char value; a negative char from a non-ASCII reply would be
  // undefined behaviour.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Code(const std::string& reply) { return reply.substr(0, 3); }

// The lines of an EHLO reply after their code, in capitals, without line ends.
std::vector<std::string> EhloOffers(std::string_view ehlo) {
  std::vector<std::string> offers;
  std::istringstream lines{std::string(ehlo)};
  std::string line;
  while (std::getline(lines, line)) {
    // Four characters are the code and its separator: "250-STARTTLS" yields "STARTTLS". A bare
    // "250" carries no offer.
    if (line.size() < 4) continue;
    std::string offer = Upper(line.substr(4));
    while (!offer.empty() && (offer.back() == '\r' || offer.back() == ' ')) offer.pop_back();
    offers.push_back(std::move(offer));
  }
  return offers;
}

// The keyword must be the whole offer or be followed by a blank, so "SIZE 1000" offers SIZE but
// "SIZEX" does not.
bool Offers(std::string_view ehlo, const std::string& keyword) {
  for (const std::string& offer : EhloOffers(ehlo)) {
    if (offer == keyword || offer.rfind(keyword + " ", 0) == 0) return true;
  }
  return false;
}

const char* MechanismName(int mechanism) {
  return mechanism == SmtpMailer::kLogin ? "LOGIN" : "PLAIN";
}

constexpr char kUnsupported[] = "554 this client only handles LOGIN or PLAIN authentication";

}  // namespace

std::vector<std::string> OfferedAuthMechanisms(std::string_view ehlo) {
  std::vector<std::string> mechanisms;
  for (const std::string& offer : EhloOffers(ehlo)) {
    // "AUTH PLAIN LOGIN" (RFC 4954) or "AUTH=PLAIN LOGIN" (servers written
    // before it, still seen in the field).
    if (offer.size() < 5 || offer.compare(0, 4, "AUTH") != 0 ||
        (offer[4] != ' ' && offer[4] != '='))
      continue;
    std::istringstream words(offer.substr(5));
    std::string word;
    while (words >> word) {
      if (std::find(mechanisms.begin(), mechanisms.end(), word) == mechanisms.end())
        mechanisms.push_back(word);
    }
  }
  return mechanisms;
}

// One row of the dialogue. A step runs when `applies` says so; it may first
// refuse to go on (`refused`), then sends its command and reads one reply.
struct SmtpDialogue::Step {
  bool (*applies)(const SmtpDialogue&) = nullptr;  // null: always
  // A check before the command; true ends the dialogue (QUIT) with `refusal`
  // as the response (null: the response stays).
  bool (*refused)(const SmtpDialogue&) = nullptr;
  std::string (*command)(const SmtpDialogue&) = nullptr;  // null: only a reply is read
  bool sendsMessage = false;                              // the command is the message itself
  bool switchesToTls = false;  // after the reply the connection switches to TLS
  const char* sendFailure = nullptr;
  const char* readFailure = nullptr;
  const char* tlsFailure = nullptr;
  const char* expected = nullptr;  // reply code that lets the dialogue go on; null: any
  const char* refusal = nullptr;   // response on another code; null: the reply itself
  bool keepsReply = false;         // every reply read becomes the response
  bool perRecipient = false;       // once per recipient; a failed send goes on to the next
  void (*accepted)(SmtpDialogue&, const std::string& reply) = nullptr;
};

// Builds the table on the first call and shares it among dialogues, so rows hold no state of their
// own: their functions take the dialogue as an argument. They capture nothing, which lets them
// convert to plain function pointers. Next() evaluates applies again between a row's command and
// its reply, so it must not depend on anything the row changes before it is finished.
const std::vector<SmtpDialogue::Step>& SmtpDialogue::Steps() {
  using D = SmtpDialogue;
  static const auto authenticating = [](const D& d) { return d.settings_.authenticate; };
  static const auto login = [](const D& d) {
    return d.settings_.authenticate && d.settings_.mechanism == SmtpMailer::kLogin;
  };
  static const std::vector<Step> steps = [] {
    std::vector<Step> table;
    Step greeting;  // its code is not checked
    greeting.readFailure = "554 Transaction failed: server connect response error.";
    table.push_back(greeting);

    Step ehlo;  // any code: a refusal leads to HELO below
    ehlo.command = [](const D& d) { return "EHLO " + d.settings_.localName + "\r\n"; };
    ehlo.sendFailure = "554 Transaction failed: EHLO send";
    ehlo.readFailure = "554 Transaction failed: EHLO receipt";
    ehlo.accepted = [](D& d, const std::string& reply) {
      d.ehlo_accepted_ = Code(reply) == "250";
      // A rejected EHLO clears the offers, so the STARTTLS rows below are skipped after HELO.
      d.ehlo_ = d.ehlo_accepted_ ? reply : std::string();
    };
    table.push_back(ehlo);

    Step no_esmtp;  // authentication needs the extended greeting
    no_esmtp.applies = [](const D& d) { return !d.ehlo_accepted_; };
    no_esmtp.refused = authenticating;
    no_esmtp.refusal = "554 possibly trying to use AUTH without ESMTP server, ERROR!";
    table.push_back(no_esmtp);

    Step helo;
    helo.applies = [](const D& d) { return !d.ehlo_accepted_; };
    helo.command = [](const D& d) { return "HELO " + d.settings_.localName + "\r\n"; };
    helo.sendFailure = "554 Transaction failed: HELO send";
    helo.readFailure = "554 Transaction failed: HELO receipt";
    helo.expected = "250";
    table.push_back(helo);

    // The mailbox credentials and the dump never cross the network in clear
    // when the server can encrypt.
    Step starttls;
    starttls.applies = [](const D& d) { return Offers(d.ehlo_, "STARTTLS"); };
    starttls.command = [](const D&) { return std::string("STARTTLS\r\n"); };
    starttls.sendFailure = starttls.readFailure = starttls.refusal =
        "554 Transaction failed: STARTTLS refused";
    starttls.expected = "220";
    starttls.switchesToTls = true;
    starttls.tlsFailure = "554 Transaction failed: TLS handshake or certificate check failed";
    table.push_back(starttls);

    Step ehlo_again;
    // ehlo_ still holds the offers from before the switch, so this row runs exactly when the one
    // above did. Its reply replaces them, as offers read in clear do not count once TLS is up (RFC
    // 3207).
    ehlo_again.applies = [](const D& d) { return Offers(d.ehlo_, "STARTTLS"); };
    ehlo_again.command = ehlo.command;
    ehlo_again.sendFailure = ehlo_again.readFailure = ehlo_again.refusal =
        "554 Transaction failed: EHLO after STARTTLS";
    ehlo_again.expected = "250";
    ehlo_again.accepted = [](D& d, const std::string& reply) { d.ehlo_ = reply; };
    table.push_back(ehlo_again);

    Step no_user;
    no_user.applies = authenticating;
    no_user.refused = [](const D& d) { return d.settings_.user.empty(); };
    table.push_back(no_user);

    Step unsupported;
    unsupported.applies = authenticating;
    // Unknown mechanism numbers are caught first, since MechanismName() would call them PLAIN. The
    // offers come from the EHLO after TLS when the connection was switched.
    unsupported.refused = [](const D& d) {
      const int mechanism = d.settings_.mechanism;
      if (mechanism != SmtpMailer::kLogin && mechanism != SmtpMailer::kPlain) return true;
      const auto offered = OfferedAuthMechanisms(d.ehlo_);
      return std::find(offered.begin(), offered.end(), MechanismName(mechanism)) == offered.end();
    };
    unsupported.refusal = kUnsupported;
    table.push_back(unsupported);

    // Mechanism names are sent in capitals, as registered (RFC 4954). Servers
    // word their prompts differently: any 334 asks for the next value.
    Step auth_login;
    // LOGIN takes three rows: the command, then user and password, each in answer to a 334; 235
    // after the password means accepted.
    auth_login.applies = login;
    auth_login.command = [](const D&) { return std::string("AUTH LOGIN\r\n"); };
    auth_login.sendFailure = "554 send failure: \"AUTH LOGIN\"";
    auth_login.readFailure = "554 receive failure: waiting on username question!";
    auth_login.expected = "334";
    auth_login.keepsReply = true;
    table.push_back(auth_login);

    Step login_user;
    login_user.applies = login;
    login_user.command = [](const D& d) { return Base64Encode(d.settings_.user, false) + "\r\n"; };
    login_user.sendFailure = "554 send failure: sending username";
    login_user.readFailure = "554 receive failure: waiting on password question!";
    login_user.expected = "334";
    login_user.keepsReply = true;
    table.push_back(login_user);

    Step login_password;
    login_password.applies = login;
    login_password.command = [](const D& d) {
      return Base64Encode(d.settings_.password, false) + "\r\n";
    };
    login_password.sendFailure = "554 send failure: sending password";
    login_password.readFailure = "554 receive failure: waiting on auth login response!";
    login_password.expected = "235";
    login_password.keepsReply = true;
    table.push_back(login_password);

    Step auth_plain;
    auth_plain.applies = [](const D& d) {
      return d.settings_.authenticate && d.settings_.mechanism == SmtpMailer::kPlain;
    };
    auth_plain.command = [](const D& d) {
      // The token is authorization identity, user and password with NUL between them (RFC 4616):
      // user "u" and password "p" make the five bytes u NUL u NUL p. push_back is used because
      // appending a "\0" literal would add nothing.
      std::string token = d.settings_.user;
      token.push_back('\0');
      token += d.settings_.user;
      token.push_back('\0');
      token += d.settings_.password;
      return "AUTH PLAIN " + Base64Encode(token, false) + "\r\n";
    };
    auth_plain.sendFailure = "554 send failure: sending login:plain authenication info";
    auth_plain.readFailure = "554 receive failure: waiting on auth plain autheticated response!";
    auth_plain.expected = "235";
    auth_plain.keepsReply = true;
    table.push_back(auth_plain);

    Step mail_from;
    mail_from.command = [](const D& d) { return "MAIL FROM:<" + d.settings_.sender + ">\r\n"; };
    mail_from.sendFailure = "554 MAIL FROM sending error";
    mail_from.readFailure = "554 MAIL FROM receipt error";
    mail_from.expected = "250";
    table.push_back(mail_from);

    Step rcpt_to;  // a refused recipient does not stop the others
    rcpt_to.command = [](const D& d) {
      return "RCPT TO: <" + d.settings_.recipients[d.recipient_] + ">\r\n";
    };
    rcpt_to.sendFailure = "554 Transaction failed";
    rcpt_to.readFailure = "554 Transaction failed";
    // With no expected code, a refusal is passed over; it is then the DATA reply that decides
    // whether the dialogue goes on.
    rcpt_to.perRecipient = true;
    table.push_back(rcpt_to);

    Step data;
    data.command = [](const D&) { return std::string("DATA\r\n"); };
    data.sendFailure = "554 DATA send error";
    data.readFailure = "554 DATA, server response error";
    data.expected = "354";
    table.push_back(data);

    Step message;
    message.sendsMessage = true;
    message.sendFailure = message.readFailure = "554 DATA, server response error (actual send)";
    message.expected = "250";
    message.keepsReply = true;
    // This is the sole place that sets delivered_, reached after a 250 to the message itself; a
    // failed QUIT later does not undo it.
    message.accepted = [](D& d, const std::string&) { d.delivered_ = true; };
    table.push_back(message);
    return table;
  }();
  return steps;
}

SmtpDialogue::SmtpDialogue(SmtpDialogueSettings settings) : settings_(std::move(settings)) {}

// Loops until a row needs the connection, then records the action in pending_ and returns it. The
// cursor moves on within the loop for rows that are skipped or just check something; otherwise it
// waits for Completed(), so asking again before reporting gives the same action.
SmtpDialogue::Action SmtpDialogue::Next() {
  for (;;) {
    // An ending that has begun takes priority over the table: QUIT is sent, its reply read, then
    // kClose is returned on every further call.
    switch (ending_) {
      case Ending::kClosed:
        pending_ = Pending::kNothing;
        return kClose;
      case Ending::kQuitSend:
        outgoing_ = "QUIT\r\n";
        pending_ = Pending::kQuitSend;
        return kSend;
      case Ending::kQuitRead:
        pending_ = Pending::kQuitRead;
        return kRead;
      case Ending::kNo:
        break;
    }
    const auto& steps = Steps();
    if (step_ >= steps.size()) {  // the whole dialogue went through
      End(true);
      continue;
    }
    const Step& step = steps[step_];
    if (step.perRecipient && recipient_ >= settings_.recipients.size()) {
      Advance();
      continue;
    }
    if (step.applies != nullptr && !step.applies(*this)) {
      Advance();
      continue;
    }
    if (stage_ == Stage::kCommand) {
      // A row with a check sends nothing: it either ends the dialogue or is passed, so a command
      // on the same row would not run.
      if (step.refused != nullptr) {
        if (step.refused(*this)) {
          if (step.refusal != nullptr) response_ = step.refusal;
          End(true);
        } else {
          Advance();
        }
        continue;
      }
      if (step.sendsMessage || step.command != nullptr) {
        if (step.sendsMessage) {
          // outgoing_ is just a view, so the message, which can carry a whole dump, is not copied;
          // a built command needs command_ to keep its bytes alive.
          outgoing_ = settings_.message;
        } else {
          command_ = step.command(*this);
          outgoing_ = command_;
        }
        pending_ = Pending::kCommand;
        return kSend;
      }
      stage_ = Stage::kReply;
    }
    if (stage_ == Stage::kTls) {
      pending_ = Pending::kTls;
      return kStartTls;
    }
    pending_ = Pending::kReply;
    return kRead;
  }
}

void SmtpDialogue::Completed(bool ok, const std::string& reply) {
  const Pending pending = pending_;
  // Clearing it first makes a second report for the same action a no-op.
  pending_ = Pending::kNothing;
  switch (pending) {
    case Pending::kNothing:
      return;
    case Pending::kQuitSend:
      // The QUIT reply ("221") is read but not checked.
      ending_ = ok ? Ending::kQuitRead : Ending::kClosed;
      return;
    case Pending::kQuitRead:
      ending_ = Ending::kClosed;
      return;
    case Pending::kTls:
      if (ok) {
        Advance();
      } else {
        // Nothing more can be said over a channel whose handshake failed.
        response_ = Steps()[step_].tlsFailure;
        End(false);
      }
      return;
    case Pending::kCommand:
    case Pending::kReply:
      break;
  }
  const Step& step = Steps()[step_];
  if (pending == Pending::kCommand) {
    if (ok) {
      stage_ = Stage::kReply;
      return;
    }
    // For a recipient the text is provisional: the dialogue goes on and a later reply or failure
    // replaces it.
    response_ = step.sendFailure;
    if (step.perRecipient) {
      Advance();
    } else {
      End(true);
    }
    return;
  }
  if (!ok) {
    response_ = step.readFailure;
    End(true);
    return;
  }
  if (step.keepsReply) response_ = reply;
  if (step.expected != nullptr && Code(reply) != step.expected) {
    response_ = step.refusal != nullptr ? step.refusal : reply;
    End(true);
    return;
  }
  // Runs after the code check, so ehlo_again and the message row act on a 250, while the first
  // EHLO row, which expects no code, checks it itself.
  if (step.accepted != nullptr) step.accepted(*this, reply);
  if (step.switchesToTls) {
    // The cursor stays on this row until the switch is reported, because a failure needs its
    // tlsFailure text.
    stage_ = Stage::kTls;
    return;
  }
  Advance();
}

// Moves to the next recipient or the next row, back at the command stage. With two recipients the
// first call makes recipient_ 1 and stays, the second makes it 2 and moves on. recipient_ is not
// reset, so a second per-recipient row would be skipped.
void SmtpDialogue::Advance() {
  const Step& step = Steps()[step_];
  stage_ = Stage::kCommand;
  if (step.perRecipient && ++recipient_ < settings_.recipients.size()) return;
  ++step_;
}

void SmtpDialogue::End(bool quit) { ending_ = quit ? Ending::kQuitSend : Ending::kClosed; }
