// vCards of contacts, the avatar server address and avatar time stamps.
#include <arpa/inet.h>

#include <charconv>

#include "ChatStanza.h"
#include "ContactManagerImpl.h"
#include "im/ResultCodes.h"

namespace im::contacts {
namespace {

const char* const kNsVCard = "vcard-temp";

// The child is built with iq as its parent and so belongs to it; only the returned iq is left to
// hand on. Both callers pass it straight to a send, and its id is what ties the answer to the
// request.
gloox::Tag* VCardRequest(const std::string& id, const std::string& to) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", to);
  auto* vcard = new gloox::Tag(iq, "vCard");
  vcard->setXmlns(kNsVCard);
  return iq;
}

// Leaves the query element empty. QueryAvatarInfo looks it up again with findChild to put its item
// list inside, while the avatar address request goes out as built.
gloox::Tag* DomainQuery(const std::string& id, const std::string& domain, const char* xmlns) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", domain);
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(xmlns);
  return iq;
}

// The whole text must be a decimal number from 1 to 65535: "5222" passes, while "", "52x", "0" and
// "70000" fail. On failure the port is left untouched.
bool ParsePort(const std::string& text, uint16_t* port) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return false;
  }
  *port = static_cast<uint16_t>(value);
  return true;
}

// Takes dotted-decimal text alone, so host names and IPv6 addresses fail.
bool IsIpv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

// Returns as soon as the request is sent; the callback gets the card later, on the parse thread. A
// success here says nothing about the answer.
int ContactManagerImpl::FetchVCard(const UID& uid, VCardCallback* callback) {
  if (callback == nullptr) return kResultCallbackRegistration;
  const std::string to = BareJid(uid);
  if (to.empty()) return kResultInvalidArgument;
  const std::string id = client_->getID();
  {
    // The entry must be in the map before the request goes out, because the answer may reach the
    // parse thread before send even returns. The lock ends before the client is called.
    std::lock_guard<std::mutex> lock(vcard_mutex_);
    vcard_callbacks_[id] = VCardFetch{UID(to), callback};
  }
  client_->trackID(this, id, kVCardAsync);
  client_->send(VCardRequest(id, to));
  return kResultSuccess;
}

void ContactManagerImpl::CancelVCardFetches(VCardCallback* callback) {
  // A unique_lock, since the wait below has to release the mutex for the thread running the
  // callback to record that it has finished. Entries are erased first, so no further answer can
  // start a call of this callback while this waits.
  std::unique_lock<std::mutex> lock(vcard_mutex_);
  for (auto it = vcard_callbacks_.begin(); it != vcard_callbacks_.end();) {
    it = it->second.callback == callback ? vcard_callbacks_.erase(it) : std::next(it);
  }
  // A call of this callback running on another thread ends first, so that
  // the callback may go once this returns; one running on this thread is
  // the caller itself.
  vcard_done_.wait(lock, [&] {
    return vcard_calling_ != callback || vcard_calling_thread_ == std::this_thread::get_id();
  });
}

// Blocks for up to ms, unlike FetchVCard, and the reader fills the caller's card directly from the
// answer. The card is not touched when the state or argument check fails.
int ContactManagerImpl::GetVCard(const UID& uid, WideVCard* vcard, int ms) {
  if (const int state = StateCheck()) return state;
  const std::string to = BareJid(uid);
  if (to.empty() || vcard == nullptr) return kResultInvalidArgument;
  // The raw element is read, so that fields outside the XMPP library's own
  // vCard type ("SEX") survive. An answer without a vCard or an error is
  // not reported as a loaded card.
  return Request(
      VCardRequest(client_->getID(), to), kVCardSync,
      [vcard](const gloox::Tag* answer) {
        const gloox::Tag* element = answer->findChild("vCard", "xmlns", kNsVCard);
        if (element == nullptr) return kResultVCardUnavailable;
        vcard->VCardFromTag(element);
        return kResultSuccess;
      },
      ms);
}

// Merges the answer into the known servers: new ones go to the end, so the front entry that
// AvatarServerAddress hands out stays the same. One bad entry is skipped without losing the rest.
int ContactManagerImpl::ReadAvatarAddresses(const gloox::Tag* answer) {
  const gloox::Tag* list = answer->findTag("iq/query/listenAddr");
  if (list == nullptr) return kResultNoItems;
  const gloox::TagList addresses = list->findChildren("addr");
  std::lock_guard<std::mutex> lock(avatar_mutex_);
  for (const gloox::Tag* addr : addresses) {
    const std::string ip = addr->findAttribute("ip");
    const std::string port_text = addr->findAttribute("port");
    AvatarServer server{ip, 0};
    if (ip.empty() || port_text.empty() || !IsIpv4(ip) || !ParsePort(port_text, &server.port)) {
      LOG4CPLUS_ERROR(logger_,
                      "Empty ip or port of avatar server address:" << ip << ":" << port_text);
      continue;
    }
    if (std::find(avatar_servers_.begin(), avatar_servers_.end(), server) !=
        avatar_servers_.end()) {
      LOG4CPLUS_DEBUG(logger_, "Found duplicated avatar server address:" << ip << ":" << port_text);
      continue;
    }
    avatar_servers_.push_back(server);
  }
  // Tells only whether the answer listed addresses, not whether one was kept: an answer whose
  // entries were all skipped still gives success.
  return addresses.empty() ? kResultNoItems : kResultSuccess;
}

// A known address is returned at once, even when not logged in; the state matters only when the
// server has to be asked.
bool ContactManagerImpl::AvatarServerAddress(AvatarServer* server) {
  {
    // Held for the lookup only. ReadAvatarAddresses takes the same mutex when the answer comes, so
    // holding it across Request would block the answer being waited for. Two threads may therefore
    // both ask, and the duplicate check there keeps the list free of repeats.
    std::lock_guard<std::mutex> lock(avatar_mutex_);
    if (!avatar_servers_.empty()) {
      *server = avatar_servers_.front();
      return true;
    }
  }
  if (StateCheck() != 0) return false;
  Request(
      DomainQuery(client_->getID(), client_->imDomain(), "quorvane:iq:avatar"), kAvatarAddress,
      [this](const gloox::Tag* answer) { return ReadAvatarAddresses(answer); },
      kAvatarAddressTimeoutMs);
  std::lock_guard<std::mutex> lock(avatar_mutex_);
  // The list decides here, not the result of Request: it may still be empty after a successful
  // answer, or have been filled by another thread meanwhile.
  if (avatar_servers_.empty()) return false;
  *server = avatar_servers_.front();
  return true;
}

std::vector<AvatarServer> ContactManagerImpl::AvatarServers() const {
  std::lock_guard<std::mutex> lock(avatar_mutex_);
  return avatar_servers_;
}

// Sends the uids in consecutive parts and gathers the stamps in one map. With 2500 uids there are
// three requests, of 1000, 1000 and 500 items. The map is cleared only once the checks have
// passed.
int ContactManagerImpl::QueryAvatarInfo(const std::list<std::string>& uids,
                                        std::map<UID, int64_t>* stamps, int ms) {
  if (const int state = StateCheck()) return state;
  if (stamps == nullptr) return kResultInvalidArgument;
  stamps->clear();
  // Split so that no request exceeds the server's stanza limit; each waits
  // within what is left of the caller's time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int result = kResultNoItems;
  auto next = uids.begin();
  // The body runs at least once, so an empty uid list still sends one request, with no items in
  // it.
  do {
    auto* iq = DomainQuery(client_->getID(), client_->imDomain(), "quorvane:iq:contact");
    auto* profile = new gloox::Tag(iq->findChild("query"), "profile");
    profile->addAttribute("target", "timestamp");
    for (size_t n = 0; next != uids.end() && n < kAvatarStampsPerRequest; ++next, ++n) {
      auto* item = new gloox::Tag(profile, "item");
      item->addAttribute("uid", *next);
    }
    // Measured anew for each part. Once the deadline has passed the value is negative and is
    // raised to 0 in the call below.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int part = Request(
        iq, kAvatarStamps,
        [stamps](const gloox::Tag* answer) {
          const gloox::Tag* list = answer->findTag("iq/query/profile");
          if (list == nullptr) return kResultNoItems;
          const gloox::TagList items = list->findChildren("item");
          for (const gloox::Tag* item : items) {
            const std::string uid = item->findAttribute("uid");
            // An item without a uid or a stamp is left out of the map, so a caller may find fewer
            // entries than it asked for even on success.
            if (uid.empty() || item->cdata().empty()) continue;
            (*stamps)[UID(uid)] = ParseInt64(item->cdata());
          }
          return items.empty() ? kResultNoItems : kResultSuccess;
        },
        static_cast<int>(std::max<int64_t>(0, left.count())));
    // A part without items does not stop the rest, but another failure does, and the stamps of
    // earlier parts then stay in the map.
    if (part != kResultSuccess && part != kResultNoItems) return part;
    // One part with items is enough for overall success; a later part without them does not take
    // that back.
    if (part == kResultSuccess) result = kResultSuccess;
  } while (next != uids.end());
  return result;
}

}  // namespace im::contacts
