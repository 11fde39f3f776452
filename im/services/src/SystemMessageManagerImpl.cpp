/*
 * Fetches the account information after each login and passes the system service's notices on to
 * the callbacks. A request moves the state to waiting and remembers its id; the answer, a failure
 * or the end of the session settles it and wakes the threads in WaitUserInfo. An answer that
 * carries an address may take a detour over a worker thread for the carrier lookup. Answers and
 * notices update the same stored information, which one mutex guards together with the state and
 * the request id.
 */
#include "SystemMessageManagerImpl.h"

#include <log4cplus/loggingmacros.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "net/base/CarrierTable.h"
#include "net/transport/TransportContext.h"
#include "os/CodePage.h"
#include "os/Paths.h"
#include "xmpp/IMClient.h"
#include "xmpp/MessageSession.h"

namespace im {
namespace {

constexpr const char* kNsUserInfo = "quorvane:iq:userinfo";

std::string ChildText(const gloox::Tag* parent, const char* name) {
  const gloox::Tag* child = parent != nullptr ? parent->findChild(name) : nullptr;
  return child != nullptr ? child->cdata() : std::string();
}

// A decimal number; 0 for a missing child, text that is not a number, or a
// number outside 32 bits.
int32_t Number(const gloox::Tag* parent, const char* name) {
  const std::string text = ChildText(parent, name);
  if (text.empty()) return 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Text such as "12x" stops before the end and gives 0. strtoll clamps huge numbers to the limits
  // of long long, so they fail the range check as well; "3000000000" also gives 0.
  if (*end != '\0' || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The range spans "vipx" (3) to "vip4" (7) as RoleOf numbers them; 0 to 2 are unpaid.
bool IsPaidRole(int role) { return role >= 3 && role <= 7; }

}  // namespace

SystemMessageManagerImpl::SystemMessageManagerImpl(IMClient* client, AccountManager* account,
                                                   std::string serviceJid)
    : logger_(log4cplus::Logger::getInstance("SystemMessageManagerImpl")),
      client_(client),
      account_(account),
      serviceJid_(std::move(serviceJid)) {
  if (client_ != nullptr) {
    // Owned by the client from here on; disposed in Stop.
    messageSession_ = new gloox::MessageSession(client_, gloox::JID(serviceJid_),
                                                gloox::MessageSession::kHeadline);
    messageSession_->registerMessageHandler(this);
  }
  // Done last, so that a login callback finds the other members set up.
  if (account_ != nullptr) account_->AddCallBack(this);
}

SystemMessageManagerImpl::~SystemMessageManagerImpl() {
  // The order matters: first the sources of new events are cut off, then tasks already posted with
  // this object finish, and only then do the callbacks go.
  Stop();
  WaitForPendingTasks();
  callbacks_.Clear();
}

void SystemMessageManagerImpl::Stop() {
  if (account_ != nullptr) {
    account_->RemoveCallBack(this);
    // Cleared so that a second Stop, such as the destructor's, does not unregister again. client_
    // stays set.
    account_ = nullptr;
  }
  if (client_ == nullptr) return;
  client_->removeIDHandler(this);
  if (messageSession_ != nullptr) {
    client_->disposeMessageSession(messageSession_);
    messageSession_ = nullptr;
  }
}

int SystemMessageManagerImpl::AddCallback(SystemMessageCallback* callback) {
  if (callback == nullptr) return kResultInvalidArgument;
  return callbacks_.Add(callback) ? kResultSuccess : kResultCallbackRegistration;
}

int SystemMessageManagerImpl::RemoveCallback(SystemMessageCallback* callback) {
  if (callback == nullptr) return kResultInvalidArgument;
  return callbacks_.Remove(callback) ? kResultSuccess : kResultCallbackRegistration;
}

int SystemMessageManagerImpl::RoleOf(const std::string& text) {
  if (text == "sysadmin") return 0;
  if (text == "admin") return 1;
  if (text == "vipx") return 3;
  if (text == "vip1") return 4;
  if (text == "vip2") return 5;
  if (text == "vip3") return 6;
  if (text == "vip4") return 7;
  // Unknown or empty text counts as role 2, the same as the default in Info.
  return 2;
}

int SystemMessageManagerImpl::Carrier() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_.carrier;
}

int SystemMessageManagerImpl::WaitUserInfo(AccountInfo& info, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns at once, since no request is under way that could wake a wait. The result is
  // kResultTimeout, which differs from the kWaiting of a wait that ran out.
  if (state_ == kNeverAsked) {
    info_ = Info();
    info.role = 2;
    info.vipExpire = 0;
    info.maxMeetingUser = 0;
    info.maxFreeMeetingUser = 0;
    return kResultTimeout;
  }
  // The predicate also covers an answer that came before the call and spurious wake-ups. A
  // negative time counts as 0 and merely checks the state. After a time-out the fields below hold
  // the information stored earlier, or the defaults.
  changed_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                    [&] { return state_ != kWaiting; });
  info.role = info_.role;
  info.vipExpire = info_.expiry;
  info.maxMeetingUser = info_.maxMeetingUser;
  info.maxFreeMeetingUser = info_.maxFreeMeetingUser;
  return state_;
}

void SystemMessageManagerImpl::RequestUserInfo() {
  if (client_ == nullptr) return;
  const std::string id = client_->getID();
  {
    // State and id are set before sending, so that the answer is recognised. Replacing the id also
    // makes the answer to an earlier request stale. The lock ends here, so it is not held during
    // the client calls.
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = kWaiting;
    requestId_ = id;
  }
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", client_->imDomain());
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns(kNsUserInfo);
  client_->trackID(this, id, 0);
  client_->send(iq);
}

void SystemMessageManagerImpl::EndWait() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a pending request is ended; information already answered stays readable after a logout.
  if (state_ != kWaiting) return;
  state_ = kSessionEnded;
  info_ = Info();
  // With the id cleared, a late answer or a carrier lookup still running no longer matches in
  // Complete.
  requestId_.clear();
  changed_.notify_all();
}

void SystemMessageManagerImpl::OnLogin(const UID&, const std::string&, const std::string&,
                                       const std::string&) {
  RequestUserInfo();
}

void SystemMessageManagerImpl::ReadAccountFields(const gloox::Tag* from, Info& info,
                                                 bool withCarrier) const {
  // The limits are overwritten even when absent, which gives 0, while role, expiry and carrier
  // keep their values without a "role" child. A "change" with only max_meeting_user 50 thus yields
  // limits 50 and 0 and the old role.
  info.maxMeetingUser = Number(from, "max_meeting_user");
  info.maxFreeMeetingUser = Number(from, "max_free_meeting_user");
  if (from->findChild("role") == nullptr) return;
  info.role = RoleOf(ChildText(from, "role"));
  // An expiry sent along with an unpaid role is ignored: "admin" with a vip_expire still gives 0.
  info.expiry = IsPaidRole(info.role) ? Number(from, "vip_expire") : 0;
  if (!withCarrier) return;
  // Without "ip" the carrier is 0; with it, FinishWithCarrier looks it up.
  info.carrier = 0;
}

namespace {

// The carrier ranges, read once from the files the network layer reads
// (beside the program), without starting the network layer's singletons.
int CarrierOfAddress(const std::string& ip) {
  static std::once_flag loaded;
  static network::base::CarrierTable* table = nullptr;
  // The first lookup loads the table, and threads arriving meanwhile wait for it. The table is not
  // deleted, so no destructor takes it away from a worker at program exit.
  std::call_once(loaded, [] {
    table = new network::base::CarrierTable;
    table->LoadProgramFiles(os::ProgramDir());
  });
  const std::string name = table->Find(ip);
  if (name == "ChinaTelecom") return 0;
  if (name == "ChinaUnicom") return 1;
  if (name == "ChinaMobile") return 2;
  return 255;
}

}  // namespace

// Takes copies because it runs later on a worker, when the stanza may be gone. The network layer
// gets the carrier before Complete, so a thread woken by this answer finds it already set.
void SystemMessageManagerImpl::FinishWithCarrier(std::string id, Info info, std::string ip) {
  info.carrier = CarrierOfAddress(ip);
  network::transport::TransportContext::SetCarrier(info.carrier);
  Complete(id, info, kAnswered);
}

void SystemMessageManagerImpl::Complete(const std::string& id, const Info& info, int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked again under the lock, because a new login or EndWait may have come while the carrier
  // was looked up.
  if (id != requestId_) return;
  info_ = info;
  state_ = state;
  requestId_.clear();
  changed_.notify_all();
}

bool SystemMessageManagerImpl::handleIq(gloox::Tag*) { return false; }

bool SystemMessageManagerImpl::handleIqID(gloox::Tag* stanza, int) {
  const std::string id = stanza->findAttribute("id");
  const gloox::Tag* query = stanza->findChild("query", "xmlns", kNsUserInfo);
  Info info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id != requestId_) return true;  // an answer to an older request
    // Starts from the stored information, so that fields the answer leaves out keep their earlier
    // values.
    info = info_;
  }
  int state = kFailedAnswer;
  if (IsIqType(stanza, "result") && query != nullptr) {
    ReadAccountFields(query, info, true);
    state = kAnswered;
    const gloox::Tag* ip = query->findChild("ip");
    if (query->findChild("role") != nullptr && ip != nullptr) {
      // The answer stays pending (WaitUserInfo waits on) until its carrier
      // is known.
      AlmightyThreadPool* pool = AlmightyThreadPool::Instance();
      // Once the task is posted, the worker completes the request. Without a pool, or when Post
      // refuses, the lookup runs right here on the parse thread.
      if (pool != nullptr &&
          pool->Post(this, &SystemMessageManagerImpl::FinishWithCarrier, id, info, ip->cdata()))
        return true;
      info.carrier = CarrierOfAddress(ip->cdata());
    }
  } else {
    LOG4CPLUS_WARN(logger_, "The user information request failed.");
    // A failed answer discards earlier information too: role 2 and zeros are stored with
    // kFailedAnswer.
    info = Info();
  }
  Complete(id, info, state);
  return true;
}

void SystemMessageManagerImpl::handleMessage(gloox::Tag* stanza, gloox::MessageSession*) {
  // Only the system service itself: a user's look-alike address could
  // otherwise change the account's role and limits.
  if (stanza->findAttribute("from") != serviceJid_) {
    LOG4CPLUS_WARN(logger_, "Dropping a system notice from another sender.");
    return;
  }
  if (const gloox::Tag* notice = stanza->findChild("notice")) OnNotice(notice);
}

void SystemMessageManagerImpl::OnNotice(const gloox::Tag* notice) {
  const std::string type = notice->findAttribute("type");
  if (type == "normal") {
    const std::u16string text = os::Utf8ToUtf16Lossy(ChildText(notice, "text"));
    const std::u16string link = os::Utf8ToUtf16Lossy(ChildText(notice, "url"));
    callbacks_.Notify(
        [&](SystemMessageCallback* callback) { callback->OnSystemMessage(text, link); });
    return;
  }
  // Only the first child of a "vip" notice is looked at.
  if (type != "vip" || notice->children().empty()) return;
  const gloox::Tag* first = notice->children().front();
  if (first->name() == "change") {
    Info info;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      info = info_;
    }
    ReadAccountFields(first, info, false);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Written back field by field without the carrier, so that one stored by Complete since the
      // copy was taken survives.
      info_.role = info.role;
      info_.expiry = info.expiry;
      info_.maxMeetingUser = info.maxMeetingUser;
      info_.maxFreeMeetingUser = info.maxFreeMeetingUser;
    }
    // Called without the mutex, which is not recursive: a callback that asks for Carrier() would
    // otherwise deadlock.
    callbacks_.Notify([&](SystemMessageCallback* callback) {
      callback->OnPaidServiceNotice(info.role, info.expiry, info.maxMeetingUser);
    });
  } else if (first->name() == "remind") {
    // Number would read a missing child as 0 and wipe the stored expiry, so such a reminder is
    // ignored.
    if (first->findChild("vip_expire") == nullptr) return;
    const int32_t expiry = Number(first, "vip_expire");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      info_.expiry = expiry;
    }
    callbacks_.Notify([&](SystemMessageCallback* callback) { callback->OnPaidServiceExpiring(expiry); });
  }
}

}  // namespace im
