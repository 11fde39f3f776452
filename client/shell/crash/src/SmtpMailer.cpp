/*
 * Builds one mail from subject, bodies, addresses and attachments and delivers it over a single
 * IPv4 connection. The setters store prepared pieces; Send() checks them, resolves the server,
 * opens a Session, assembles the message and then loops, asking SmtpDialogue for the next action
 * and having the Session carry it out. Session owns the socket and the TLS state and limits its
 * waits by one overall deadline. The outcome is left in response_ and delivered_, so both describe
 * the latest Send().
 */
#include "crash/SmtpMailer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "SmtpDialogue.h"

namespace {

constexpr char kOuterBoundary[] = "bounds=_NextP_0056wi_0_8_ty789432_tp";
constexpr char kInnerBoundary[] = "inner_jfd_0078hj_0_8_part_tp";
constexpr char kFallbackHostName[] = "quorvane-client";
constexpr size_t kMaxReplyBytes = 64 * 1024;
// 998 characters plus CR LF make the 1000 that RFC 5321 allows for a text line.
constexpr size_t kLineLimit = 998;

// True when the reply's last complete line is its final line ("250 ..." or "250").
bool ReplyComplete(const std::string& data) {
  if (data.size() < 2 || data.back() != '\n') return false;
  size_t end = data.size() - 1;
  size_t begin = data.rfind('\n', end - 1);
  begin = (begin == std::string::npos) ? 0 : begin + 1;
  // The last line alone decides: "250-A" asks for more, "250 B" ends the reply. A bare "250" ends
  // it too, as its fourth character is then the CR or absent.
  const std::string line = data.substr(begin, end - begin);
  return line.size() < 4 || line[3] != '-';
}

// Addresses and the subject go into commands and headers as they are: a line
// break would let them add commands or headers of their own.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

}  // namespace

// One connection to the server: plain TCP, switched to TLS by STARTTLS.
class SmtpMailer::Session {
 public:
  // The total limit starts to run here and covers connecting, the TLS handshake and the whole
  // dialogue.
  Session(const SmtpMailer::Timeouts& timeouts)
      : timeouts_(timeouts), deadline_(std::chrono::steady_clock::now() + timeouts.total) {}
  ~Session() {
    // SSL_shutdown still writes to the socket, so the descriptor is closed last; SSL_set_fd leaves
    // closing it to this class.
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    if (fd_ >= 0) close(fd_);
  }

  bool Open() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
  }

  // The socket is non-blocking just for the connect, so that poll can bound the wait; afterwards
  // it blocks again and the socket time-outs take over.
  bool Connect(const sockaddr_in& address) {
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno != EINPROGRESS) return false;
    if (rc != 0) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, WaitMs(timeouts_.connect)) <= 0) return false;
      int error = 0;
      socklen_t len = sizeof error;
      // poll also reports a failed connect as writable; SO_ERROR tells which it was.
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
    }
    fcntl(fd_, F_SETFL, flags);
    return true;
  }

  // Switches the connection to TLS and checks the server's certificate for `host`.
  bool StartTls(const std::string& host, const std::filesystem::path& ca_file) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) return false;
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    // An empty ca_file selects OpenSSL's default trust paths; a given one is used instead of them,
    // not in addition.
    if (ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_) != 1
                        : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr) != 1)
      return false;
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr) return false;
    SSL_set_fd(ssl_, fd_);
    in_addr ip{};
    // A server given as an IPv4 literal is matched against the certificate's IP entries and gets
    // no SNI, which is defined for host names only.
    if (inet_pton(AF_INET, host.c_str(), &ip) == 1) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_, host.c_str());
      SSL_set1_host(ssl_, host.c_str());
    }
    SetSocketTimeouts();
    if (SSL_connect(ssl_) != 1) return false;
    return SSL_get_verify_result(ssl_) == X509_V_OK;
  }

  bool Send(std::string_view bytes) {
    SetSocketTimeouts();
    size_t done = 0;
    while (done < bytes.size()) {
      if (Expired()) return false;
      // Pieces of 1 MiB keep the length within int for SSL_write and let the deadline be checked
      // between them.
      const size_t chunk = std::min<size_t>(bytes.size() - done, 1 << 20);
      ssize_t n;
      if (ssl_ != nullptr) {
        n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(chunk));
      } else {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
        // which by default ends the process.
        n = send(fd_, bytes.data() + done, chunk, MSG_NOSIGNAL);
      }
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads one whole reply (all lines of a multi-line reply).
  bool Read(std::string& reply) {
    reply.clear();
    char buffer[1024];
    while (!ReplyComplete(reply)) {
      // The size cap stops a server that does not end its reply; the time-outs are set anew on
      // every pass because the remaining total shrinks.
      if (Expired() || reply.size() > kMaxReplyBytes) return false;
      SetSocketTimeouts();
      ssize_t n;
      if (ssl_ != nullptr) {
        n = SSL_read(ssl_, buffer, sizeof buffer);
      } else {
        n = recv(fd_, buffer, sizeof buffer, 0);
      }
      if (n <= 0) return false;
      reply.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

 private:
  bool Expired() const { return std::chrono::steady_clock::now() >= deadline_; }
  // Gives the smaller of the limit and the time left, down to 0: with a limit of 10 s and 3 s left
  // it is 3000. A negative value would make poll wait without end.
  int WaitMs(std::chrono::milliseconds limit) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, std::min(left, limit).count()));
  }
  void SetSocketTimeouts() {
    // A zero timeval would switch the time-out off, hence at least 1 ms. 1500 ms becomes 1 s and
    // 500000 microseconds.
    const int ms = std::max(1, WaitMs(timeouts_.reply));
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  SmtpMailer::Timeouts timeouts_;
  std::chrono::steady_clock::time_point deadline_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// The mailbox is sender and first recipient at once, so the report is mailed to itself. The text
// body gets a default because the plain part is written in every message.
SmtpMailer::SmtpMailer(const std::string& subject, const CrashMailSettings& settings)
    : subject_(subject), server_(settings.server), port_(settings.port) {
  sender_.address = settings.mailbox;
  if (!settings.mailbox.empty()) recipients_.push_back({"", settings.mailbox});
  SetTextBody("crash");
}

// Splits "Desk <box>" into name "Desk" and address "box"; text after the bracket joins the name.
// Without brackets it is all address; a single bracket or a reversed pair leaves both empty.
void SmtpMailer::ParseAddress(const std::string& text, std::string& name, std::string& address) {
  name.clear();
  address.clear();
  const size_t open = text.find('<');
  const size_t close = text.find('>');
  if (open == std::string::npos && close == std::string::npos) {
    address = text;
    return;
  }
  if (open == std::string::npos || close == std::string::npos || close < open) return;
  address = text.substr(open + 1, close - open - 1);
  std::string before = text.substr(0, open);
  std::string after = text.substr(close + 1);
  if (!before.empty() && before.back() == ' ') before.pop_back();
  if (!after.empty() && after.front() == ' ') after.erase(0, 1);
  name = before + after;
}

// Prepares the text for the DATA phase, where a line holding just "." would end the message:
// "a\n.b" becomes "a\r\n..b". Empty text is refused and the earlier body stays.
bool SmtpMailer::SetTextBody(const std::string& text) {
  if (text.empty()) return false;
  std::string body;
  body.reserve(text.size() + text.size() / 16);
  // CR LF line ends, and a second "." in front of every line that starts with one.
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (line_start && c == '.') body.push_back('.');
    line_start = false;
    if (c == '\n') {
      if (i == 0 || text[i - 1] != '\r') body.push_back('\r');
      line_start = true;
    }
    body.push_back(c);
  }
  if (body.size() >= 1000) {
    // Fold lines longer than SMTP allows, after a blank where there is one.
    std::string folded;
    size_t line_length = 0;
    for (char c : body) {
      folded.push_back(c);
      if (c == '\n' || c == '\r') {
        line_length = 0;
        continue;
      }
      if (++line_length < kLineLimit) continue;
      const size_t line_begin = folded.size() - line_length;
      // Example for the first line: at 998 characters with the last blank at index 990, the break
      // goes in at 991, folded grows to 1000 and line_length becomes 1000 - 993 = 7, the
      // characters carried over. If that blank is the first or last character of the line, it is
      // not used and the line is cut where it stands.
      size_t blank = folded.rfind(' ');
      if (blank != std::string::npos && blank >= line_begin && blank + 1 < folded.size() &&
          folded.size() - blank <= 997) {
        folded.insert(blank + 1, "\r\n");
        line_length = folded.size() - (blank + 3);
      } else {
        folded += "\r\n";
        line_length = 0;
      }
    }
    body = std::move(folded);
  }
  text_body_ = std::move(body);
  return true;
}

bool SmtpMailer::SetHtmlBody(const std::string& html) {
  if (html.empty()) return false;
  // Base64 contains no dot, so this part needs no doubling of leading dots.
  html_body_ = Base64Encode(html, true);
  return true;
}

bool SmtpMailer::SetSender(const std::string& address) {
  if (address.empty() || HasLineBreak(address)) return false;
  ParseAddress(address, sender_.name, sender_.address);
  return true;
}

bool SmtpMailer::AddRecipient(const std::string& address) {
  if (address.empty() || HasLineBreak(address) || recipients_.size() >= kMaxRecipients) {
    return false;
  }
  Address entry;
  ParseAddress(address, entry.name, entry.address);
  recipients_.push_back(entry);
  return true;
}

bool SmtpMailer::Attach(const std::filesystem::path& file) {
  if (file.empty()) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // The file is read and encoded now, so later changes to it do not affect the mail.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text = file.string();
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) slash = text.rfind('\\');
  attachments_.push_back(
      {Base64Encode(bytes, true), slash == std::string::npos ? text : text.substr(slash + 1)});
  return true;
}

// Writes headers and body in the exact form sent after DATA, end mark included. In a multipart
// mail each part writes the boundary that follows it, so the last one adds the closing "--".
std::string SmtpMailer::BuildMessage() const {
  std::string m;
  if (!sender_.name.empty()) {
    m += "From: " + sender_.address + " (" + sender_.name + ") \r\n";
  } else {
    m += "From: " + sender_.address + "\r\n";
  }
  m += "Reply-To: " + sender_.address + "\r\n";
  m += "To: ";
  for (size_t i = 0; i < recipients_.size(); ++i) {
    if (i > 0) m += ",\r\n ";
    m += recipients_[i].address;
  }
  m += "\r\n";
  const bool mime = !html_body_.empty() || !attachments_.empty();
  if (mime) {
    m += "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"";
    m += kOuterBoundary;
    m += "\"\r\n";
  }
  {
    // RFC 5322 form, in English whatever the user's locale.
    char date[128];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long offset_minutes = local.tm_gmtoff / 60;
    // The sign is taken from the full offset, since the hours alone would lose it: -30 minutes
    // gives 0 hours, yet prints -0030. An offset of -210 gives -0330.
    if (std::snprintf(date, sizeof date, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld\r\n",
                      kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                      offset_minutes < 0 ? '-' : '+', std::labs(offset_minutes) / 60,
                      std::labs(offset_minutes) % 60) > 0)
      m += date;
  }
  m += "Subject: " + subject_ + "\r\n\r\n";
  if (!mime) {
    m += text_body_;
  } else {
    const std::string outer = kOuterBoundary;
    const std::string inner = kInnerBoundary;
    const std::string plain_header =
        "Content-type: text/plain; charset=utf-8\r\nContent-transfer-encoding: 7BIT\r\n\r\n";
    m += "This is a MIME encapsulated message\r\n\r\n--" + outer + "\r\n";
    // MIME without HTML means there is an attachment, so an opening boundary is right here; with
    // HTML the outer boundary may have to close the mail.
    if (html_body_.empty()) {
      m += plain_header + text_body_ + "\r\n\r\n--" + outer + "\r\n";
    } else {
      m += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + inner + "\"\r\n";
      m += "\r\n\r\n--" + inner + "\r\n";
      m += plain_header + text_body_ + "\r\n\r\n--" + inner + "\r\n";
      m += "Content-type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
      m += html_body_ + "\r\n\r\n--" + inner + "--\r\n";
      m += attachments_.empty() ? "\r\n--" + outer + "--\r\n" : "\r\n--" + outer + "\r\n";
    }
    for (size_t i = 0; i < attachments_.size(); ++i) {
      const Attachment& a = attachments_[i];
      const std::string tail = a.name.size() >= 4 ? a.name.substr(a.name.size() - 4) : "";
      std::string type = "application/X-other-1";
      if (tail == ".gif")
        type = "image/gif";
      else if (tail == ".jpg" || tail == "jpeg")
        type = "image/jpg";
      else if (tail == ".txt")
        type = "plain/txt";
      else if (tail == ".bmp")
        type = "image/bmp";
      else if (tail == ".htm" || tail == "html")
        type = "plain/htm";
      else if (tail == ".png")
        type = "image/png";
      else if (tail == ".exe")
        type = "application/X-exectype-1";
      m += "Content-Type: " + type + ";\r\n";
      m += "\tname=\"" + a.name + "\"\r\n";
      m += "Content-Transfer-Encoding: base64\r\n";
      m += "Content-Disposition: attachment; filename=\"" + a.name + "\"\r\n\r\n";
      m += a.base64;
      m += "\r\n\r\n--" + outer + (i + 1 == attachments_.size() ? "--\r\n" : "\r\n");
    }
  }
  // The lone dot ends the DATA phase; SmtpDialogue sends the message as it is and adds no end
  // mark.
  m += "\r\n.\r\n";
  return m;
}

// The response is a text shaped like a server reply even when the failure is local, and delivered_
// stays false on each early return.
void SmtpMailer::Send() {
  response_.clear();
  delivered_ = false;
  if (recipients_.empty()) {
    response_ = "451 Requested action aborted: local error who am I mailing";
    return;
  }
  if (sender_.address.empty()) {
    response_ = "451 Requested action aborted: local error who am I";
    return;
  }
  if (server_.empty()) {
    response_ = "451 Requested action aborted: local error no SMTP/name server/smtp server";
    return;
  }
  // The mailbox of the settings and the subject come in through the constructor.
  const bool line_break =
      HasLineBreak(subject_) || HasLineBreak(sender_.address) ||
      std::any_of(recipients_.begin(), recipients_.end(),
                  [](const Address& recipient) { return HasLineBreak(recipient.address); });
  if (line_break) {
    response_ = "451 Requested action aborted: line break in an address or the subject";
    return;
  }
  sockaddr_in address{};
  {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(server_.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      if (found != nullptr) freeaddrinfo(found);
      response_ = "451 Requested action aborted: local error in processing";
      return;
    }
    // The AF_INET hint makes the first result a sockaddr_in, so the copied size fits. The port is
    // filled in afterwards, as the lookup got no service.
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    address.sin_port = htons(port_);
  }
  Session session(timeouts_);
  if (!session.Open()) {
    response_ = "451 Requested action aborted: socket function error";
    return;
  }
  std::string message = BuildMessage();
  if (!session.Connect(address)) {
    response_ = "554 Transaction failed: server connect error.";
    return;
  }
  // The last byte of host stays zero, so a truncated name is still terminated.
  char host[1025] = {};
  SmtpDialogueSettings dialogue_settings;
  dialogue_settings.localName =
      gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' ? host : kFallbackHostName;
  dialogue_settings.sender = sender_.address;
  for (const Address& recipient : recipients_)
    dialogue_settings.recipients.push_back(recipient.address);
  dialogue_settings.authenticate = authenticate_;
  dialogue_settings.mechanism = mechanism_;
  dialogue_settings.user = user_;
  dialogue_settings.password = password_;
  dialogue_settings.message = std::move(message);

  // One loop does what the dialogue asks of the connection.
  SmtpDialogue dialogue(std::move(dialogue_settings));
  // The same session serves the whole loop; after StartTls succeeds, its Send and Read go through
  // TLS. An I/O error is passed on as ok = false, and the dialogue decides how to end.
  for (auto action = dialogue.Next(); action != SmtpDialogue::kClose; action = dialogue.Next()) {
    std::string reply;
    bool ok = false;
    switch (action) {
      case SmtpDialogue::kSend:
        ok = session.Send(dialogue.Outgoing());
        break;
      case SmtpDialogue::kRead:
        ok = session.Read(reply);
        break;
      case SmtpDialogue::kStartTls:
        ok = session.StartTls(server_, ca_file_);
        break;
      case SmtpDialogue::kClose:
        break;
    }
    dialogue.Completed(ok, reply);
  }
  response_ = dialogue.Response();
  delivered_ = dialogue.Delivered();
}
