/*
 * Asks the control service over a short-lived TCP connection which XMPP server to use. Query
 * resolves the host, connects without blocking, sends the fixed request, collects the answer until
 * the peer closes, the deadline passes or the size limit is hit, and hands the bytes to
 * ParseAnswer. Connecting, sending and receiving share one deadline through WaitFor. The running
 * socket is kept in fd_ under fd_mutex_, which lets Cancel shut it down from another thread while
 * Query alone closes it.
 */
#include "ControlServiceQuery.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace im {
namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, never a negative number, which poll would take as "wait for ever".
// Fractions are cut: 0.6 ms left gives 0.
int RemainingMs(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A signal only restarts the wait, and the remaining time is computed anew, so interruptions
    // do not push the deadline back.
    if (errno != EINTR) return false;
  }
}

// Returns the text of the first matching node. No match, a failed evaluation and an empty node all
// give an empty string, which the callers' checks refuse.
std::string XPathText(xmlDocPtr doc, const char* expression) {
  std::string text;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (!context) return text;
  xmlXPathObjectPtr result =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context);
  if (result && result->nodesetval && result->nodesetval->nodeNr > 0) {
    xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
    if (content) {
      text = reinterpret_cast<const char*>(content);
      // xmlNodeGetContent returns a fresh copy that belongs to the caller, so it is freed once the
      // text is taken over.
      xmlFree(content);
    }
  }
  if (result) xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return text;
}

// Checks length and characters only, not the form of the address; the colon admits IPv6 notation.
bool ValidHost(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  for (const char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool ParsePort(const std::string& text, int& port) {
  // Five digits at most keep the value at 99999 or less, so the sum below cannot overflow an int.
  // "70000" passes here and fails the range check; port is written only on success.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string ControlServiceQuery::RequestDocument() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<request clienttype=\"normal\" severtype=\"normal\"/>\n";
}

// True means the answer was well-formed XML, not that it held an address. ip and port keep the
// caller's values unless a valid node replaces them, and the port is looked at only after the host
// was accepted.
bool ControlServiceQuery::ParseAnswer(const std::string& answer, std::string& ip, int& port) {
  // No DTD, no entity expansion, no network: the answer is outside input.
  xmlDocPtr doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), "answer.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  const std::string ip_text = Trim(XPathText(doc, "/response/controlserverip"));
  if (ValidHost(ip_text)) {
    ip = ip_text;
    const std::string port_text = Trim(XPathText(doc, "/response/controlserverport"));
    ParsePort(port_text, port);
  }
  xmlFreeDoc(doc);
  return true;
}

int ControlServiceQuery::Query(const std::string& host, int port, std::string& ip, int& serverPort,
                               int timeoutMs) {
  if (host.empty()) return -19;
  std::lock_guard<std::mutex> serial(query_mutex_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (port < 1 || port > 65535 ||
      getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0 ||
      !addresses) {
    return -16;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    freeaddrinfo(addresses);
    return -99;
  }
  {
    os::PlainMutexLock lock(fd_mutex_);
    fd_ = fd;
  }
  // Runs on every return from here on. Clearing fd_ and closing under one lock means Cancel sees
  // either the open socket or -1, never a number already given to another file.
  struct Closer {
    ControlServiceQuery* self;
    int fd;
    ~Closer() {
      os::PlainMutexLock lock(self->fd_mutex_);
      self->fd_ = -1;
      close(fd);
    }
  } closer{this, fd};

  int result = connect(fd, addresses->ai_addr, addresses->ai_addrlen);
  freeaddrinfo(addresses);
  if (result != 0) {
    // A non-blocking connect normally reports EINPROGRESS. Writability only says that the attempt
    // has ended; SO_ERROR then tells whether it succeeded.
    if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline)) return -17;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return -17;
  }

  const std::string request = RequestDocument();
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error code instead of a SIGPIPE
    // that would end the process. A partial send continues at the offset in sent.
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return kSendFailed;
    } else {
      return kSendFailed;
    }
  }

  std::string answer;
  bool first = true;
  char buffer[1024];
  for (;;) {
    if (!WaitFor(fd, POLLIN, deadline)) {
      if (first) return -18;
      break;  // time-out after some bytes: evaluate what came
    }
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      if (first) return -18;
      break;  // the service closed the connection
    }
    first = false;
    answer.append(buffer, static_cast<size_t>(n));
    // The check follows the append, so the buffer can reach 65536 + 1024 = 66560 bytes before the
    // answer is refused; exactly 65536 bytes are still accepted.
    if (answer.size() > kMaxAnswerBytes) return kAnswerTooLarge;
  }
  ParseAnswer(answer, ip, serverPort);
  return 0;
}

void ControlServiceQuery::Cancel() {
  // Only the query closes its socket; a shutdown here ends its waits at once
  // without letting the descriptor number be reused under it.
  os::PlainMutexLock lock(fd_mutex_);
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

}  // namespace im
