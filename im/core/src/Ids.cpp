// User, chat-group and meeting ids.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "im/Types.h"
#include "imcore/Protocol.h"

namespace {

// What formatted stream extraction reads: leading white space, an optional
// sign, digits. A text without a number (or out of range) leaves `value`
// unchanged. Read by hand: a group id is read from every group presence,
// and a string stream made for each cost more than the rest of the presence.
bool ReadDecimal(const std::string& text, int64_t& value) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && (*at == ' ' || (*at >= '\t' && *at <= '\r'))) ++at;
  // from_chars takes a minus sign only; a plus must be followed by a digit.
  if (at != end && *at == '+') {
    ++at;
    if (at == end || *at < '0' || *at > '9') return false;
  }
  int64_t read = 0;
  if (std::from_chars(at, end, read, 10).ec != std::errc()) return false;
  value = read;
  return true;
}

}  // namespace

namespace im {

// ---------------------------------------------------------------------------
// UID

UID::UID() = default;
UID::UID(const UID& other) = default;
UID::UID(const std::string& jid) { Parse(jid); }
UID::~UID() = default;
UID& UID::operator=(const UID& other) = default;

std::string UID::operator=(std::string& jid) {
  Parse(jid);
  return jid;
}

void UID::Parse(const std::string& jid) {
  userName_.clear();
  server_.clear();
  resource_.clear();
  if (jid.empty()) return;
  const size_t at = jid.find('@');
  const size_t slash = jid.find('/');
  if (at == std::string::npos && slash == std::string::npos) {
    userName_ = jid;
  } else if (at == std::string::npos) {
    server_ = jid.substr(0, slash);
    resource_ = jid.substr(slash + 1);
  } else if (slash == std::string::npos) {
    userName_ = jid.substr(0, at);
    server_ = jid.substr(at + 1);
  } else if (at < slash) {
    userName_ = jid.substr(0, at);
    server_ = jid.substr(at + 1, slash - at - 1);
    resource_ = jid.substr(slash + 1);
  } else {
    // "/" before "@": everything after the first "/" is the resource.
    server_ = jid.substr(0, slash);
    resource_ = jid.substr(slash + 1);
  }
  if (server_.empty()) server_ = protocol::ImDomain();
}

void UID::SetUserName(const std::string& userName) { userName_ = userName; }
void UID::SetServer(const std::string& server) { server_ = server; }
void UID::SetResource(const std::string& resource) { resource_ = resource; }

const std::string& UID::UserName() const { return userName_; }
const std::string& UID::Resource() const { return resource_; }

std::string UID::Server() const { return server_.empty() ? protocol::ImDomain() : server_; }

std::string UID::ToString() const {
  if (userName_.empty()) return std::string();
  return userName_ + "@" + Server();
}

UID::operator std::string() const { return ToString(); }

std::string UID::Jid() const {
  std::string text = ToString();
  if (!resource_.empty()) text += "/" + resource_;
  return text;
}

bool UID::operator==(const UID& other) const {
  if (userName_ != other.userName_) return false;
  if (server_ == other.server_) return true;
  return Server() == other.Server();
}

bool UID::operator!=(const UID& other) const { return !(*this == other); }

namespace {

// Compares the texts a1 + "@" + a2 and b1 + "@" + b2 as byte strings without
// building them (ids key maps on hot paths).
int CompareJoined(const std::string& a1, const std::string& a2, const std::string& b1,
                  const std::string& b2) {
  const size_t lengthA = a1.size() + 1 + a2.size();
  const size_t lengthB = b1.size() + 1 + b2.size();
  auto at = [](const std::string& first, const std::string& second, size_t i) {
    if (i < first.size()) return static_cast<unsigned char>(first[i]);
    if (i == first.size()) return static_cast<unsigned char>('@');
    return static_cast<unsigned char>(second[i - first.size() - 1]);
  };
  const size_t common = std::min(lengthA, lengthB);
  for (size_t i = 0; i < common; ++i) {
    const unsigned char a = at(a1, a2, i);
    const unsigned char b = at(b1, b2, i);
    if (a != b) return a < b ? -1 : 1;
  }
  if (lengthA == lengthB) return 0;
  return lengthA < lengthB ? -1 : 1;
}

}  // namespace

// Ordered by the text user name, "@", server (the bare JID text when there is
// a user name). Ids without a user name are ordered by their server too, and
// the user name breaks the rare tie of texts such as "a@b"+"c" / "a"+"b@c",
// so that two ids are equivalent in the order exactly when they are equal.
bool UID::operator<(const UID& other) const {
  const std::string domain =
      server_.empty() || other.server_.empty() ? protocol::ImDomain() : std::string();
  const std::string& mine = server_.empty() ? domain : server_;
  const std::string& theirs = other.server_.empty() ? domain : other.server_;
  const int order = CompareJoined(userName_, mine, other.userName_, theirs);
  if (order != 0) return order < 0;
  return userName_ < other.userName_;
}

// ---------------------------------------------------------------------------
// GID

GID::GID() : id_(0) {}
GID::GID(int64_t id) : id_(id) {}
GID::GID(const std::string& text) : id_(0) { ReadDecimal(text, id_); }
GID::GID(const GID& other) = default;
GID::~GID() = default;
GID& GID::operator=(const GID& other) = default;

void GID::SetID(int64_t id) { id_ = id; }

int64_t GID::SetID(const std::string& text) {
  ReadDecimal(text, id_);
  return id_;
}

int64_t GID::GetID() const { return id_; }
std::string GID::ToString() const { return std::to_string(id_); }
std::string GID::ToString() { return std::to_string(id_); }
GID::operator bool() const { return id_ != 0; }
bool GID::operator==(const GID& other) const { return id_ == other.id_; }
bool GID::operator!=(const GID& other) const { return id_ != other.id_; }
bool GID::operator<(const GID& other) const { return id_ < other.id_; }
bool GID::operator>(const GID& other) const { return id_ > other.id_; }

}  // namespace im

namespace meeting {

MID::MID() : id_(0) {}
MID::MID(int64_t id) : id_(id) {}
// strtoll: leading white space, optional sign, digits up to the first other
// character; no digits give 0, out-of-range values are clamped.
MID::MID(const std::string& text) : id_(std::strtoll(text.c_str(), nullptr, 10)) {}
MID::MID(const MID& other) = default;
MID::~MID() = default;
MID& MID::operator=(const MID& other) = default;

void MID::SetID(int64_t id) { id_ = id; }
void MID::SetID(const std::string& text) { ReadDecimal(text, id_); }
int64_t MID::GetID() const { return id_; }
std::string MID::ToString() const { return std::to_string(id_); }
std::string MID::ToString() { return std::to_string(id_); }
MID::operator std::string() const { return std::to_string(id_); }
MID::operator bool() const { return id_ > 0; }
MID::operator bool() { return id_ > 0; }
bool MID::operator==(const MID& other) const { return id_ == other.id_; }
bool MID::operator!=(const MID& other) const { return id_ != other.id_; }
bool MID::operator<(const MID& other) const { return id_ < other.id_; }
bool MID::operator>(const MID& other) const { return id_ > other.id_; }

}  // namespace meeting
