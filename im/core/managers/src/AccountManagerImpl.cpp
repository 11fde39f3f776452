/*
 * Turns asynchronous XMPP exchanges into blocking calls that return result codes. A caller's
 * thread sends a request and sleeps on an event; the parse thread handles the answer, stores a
 * result and sets that event. Login has one shared event and result, account and vCard requests
 * use a map of waiters keyed by IQ id, and registration steps each use a slot holding the id
 * awaited. Blocking calls must therefore stay off the parse thread, or the answer could not be
 * handled before the timeout. A flag records an open session, so that its end can still be
 * announced after the link was lost.
 */
#include "AccountManagerImpl.h"

#include <algorithm>
#include <chrono>

#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "imcore/Logging.h"
#include "imcore/Protocol.h"
#include "managers/AccountName.h"
#include "network/session/SessionEntry.h"

namespace im {
namespace {

using gloox::Tag;
using Clock = std::chrono::steady_clock;

const char* const kNsRegister = "jabber:iq:register";
const char* const kNsVCard = "vcard-temp";

// Measured on the steady clock, so a change of the system time cannot distort it. The values go
// into log lines and decide nothing.
long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Registration results as Register, RequestVerifyCode and VerifyPhone report
// them.
int RegisterCode(int result) {
  switch (result) {
    case gloox::kRegistrationSuccess:
      return 0;
    // Two server answers share one code here, so a caller cannot tell a malformed request from
    // unacceptable field values. Results without a case, such as an expired code, end as
    // kResultFailed.
    case gloox::kRegistrationNotAcceptable:
    case gloox::kRegistrationBadRequest:
      return kResultRegistrationNotAcceptable;
    case gloox::kRegistrationConflict:
      return kResultRegistrationConflict;
    case gloox::kRegistrationNotAuthorized:
      return kResultRegistrationNotAuthorized;
    case gloox::kRegistrationUnexpectedRequest:
      return kResultRegistrationUnexpectedRequest;
    case gloox::kRegistrationNotAllowed:
      return kResultRegistrationNotAllowed;
    default:
      return kResultFailed;
  }
}

// The same registration results mean something different for each operation, which is why there
// are three tables: a conflict here becomes kResultVerifyCodeConflict, while RegisterCode turns it
// into kResultRegistrationConflict.
int VerifyCodeCode(int result) {
  switch (result) {
    case gloox::kRegistrationSuccess:
      return 0;
    case gloox::kRegistrationConflict:
      return kResultVerifyCodeConflict;
    case gloox::kRegistrationCodeExpired:
      return kResultVerifyCodeExpired;
    default:
      return kResultFailed;
  }
}

// A bad request is read as a failed verification here, not as unacceptable input as in
// RegisterCode. A conflict has no case and becomes kResultFailed.
int VerifyPhoneCode(int result) {
  switch (result) {
    case gloox::kRegistrationSuccess:
      return 0;
    case gloox::kRegistrationBadRequest:
      return kResultVerifyFailed;
    case gloox::kRegistrationCodeExpired:
      return kResultVerifyCodeExpired;
    default:
      return kResultFailed;
  }
}

// The caller owns the returned tag until it hands it to SendAndWait. The request methods call this
// after their argument and state checks, so an early return leaves no tag behind.
Tag* AccountQuery() {
  Tag* query = new Tag("query");
  query->setXmlns(protocol::kNsAccount);
  return query;
}

}  // namespace

AccountManagerImpl::AccountManagerImpl(IMClient* client, AccountRoot root)
    : logger_(logging::LoggerConfig::GetLogger("AccountManagerImpl")),
      client_(client),
      root_(std::move(root)),
      registration_(client) {
  // The pointer to this object is handed out in the constructor body, after all members were
  // built, because a handler may use the slots, the waiter map and the login event.
  registration_.registerRegistrationHandler(this);
  client_->registerIqHandler(this, protocol::kNsAccount);
  client_->setLoginCallback(this);
}

AccountManagerImpl::~AccountManagerImpl() {
  // Undoes the constructor's registrations and also drops the tracked IQ ids, so that the client
  // keeps no pointer to this object once its members are destroyed.
  client_->setLoginCallback(nullptr);
  client_->removeIqHandler(protocol::kNsAccount);
  client_->removeIDHandler(this);
  registration_.removeRegistrationHandler();
}

// --- Callbacks -----------------------------------------------------------

int AccountManagerImpl::AddCallBack(AccountManagerCallBack* callback) {
  return callbacks_.Add(callback) ? kResultSuccess : kResultCallbackRegistration;
}

int AccountManagerImpl::RemoveCallBack(AccountManagerCallBack* callback) {
  return callbacks_.Remove(callback) ? kResultSuccess : kResultCallbackRegistration;
}

// Leaves session_open_ as it is: losing the link does not end the session. OnLogout follows later,
// from Logout or EndSessionAtStop.
void AccountManagerImpl::NotifyDisconnect(bool conflict, int reason) {
  callbacks_.Notify(
      [&](AccountManagerCallBack* callback) { callback->OnDisconnect(conflict, reason); });
}

// --- State ---------------------------------------------------------------

bool AccountManagerImpl::IsLoggedIn() { return client_->authed(); }

// The first failing condition decides the code, from the outermost inwards: a stopped root gives
// kResultNotRunning even though it is not logged in either. Logout relies on this order to tell a
// stopped root from a lost link. 0 means the call may go on.
int AccountManagerImpl::StateCheck(bool needLogin) {
  if (!root_.isRunning()) return kResultNotRunning;
  if (!root_.isConnected()) return kResultNotConnected;
  if (needLogin && !IsLoggedIn()) return kResultNotLoggedIn;
  return 0;
}

// --- Login, logout, presence ------------------------------------------------

int AccountManagerImpl::Login(const LoginInfo& info, int ms) {
  // One login at a time, since the event and the result are shared. Time spent waiting for this
  // lock is not counted in ms.
  std::lock_guard<std::mutex> serial(login_serial_);
  if (const int state = StateCheck(false)) return state;
  if (IsLoggedIn()) return kResultAlreadyLoggedIn;

  // All three names are cleared first, so that a login by phone after one by e-mail does not still
  // carry the old e-mail address.
  client_->setEmail("");
  client_->setPhone("");
  client_->setUsername("");
  client_->setLoginRequested(true);
  switch (info.loginType) {
    case 1:
      client_->setEmail(info.email);
      LOG4CPLUS_INFO_FMT(logger_, "AccountManagerImpl::Login 正在登录(email:%s)",
                         info.email.c_str());
      break;
    case 2:
      client_->setPhone(info.phone);
      LOG4CPLUS_INFO_FMT(logger_, "AccountManagerImpl::Login 正在登录(phone:%s)",
                         info.phone.c_str());
      break;
    case 0:
      client_->setUsername(info.userName);
      LOG4CPLUS_INFO_FMT(logger_, "AccountManagerImpl::Login 正在登录(uid:%s)",
                         info.userName.c_str());
      break;
    default:
      break;
  }
  client_->setPassword(info.password);
  client_->setResource(info.resource);
  client_->setPresence(info.status, WideToUtf8(info.statusText));
  client_->setPriority(0);

  // The reset comes before startLogin because the parse thread may deliver the result before this
  // thread reaches Wait; resetting later could wipe out that signal and turn a good login into a
  // timeout.
  login_event_.Reset();
  login_result_.store(1);
  const auto start = Clock::now();
  if (!client_->startLogin()) return kResultFailed;
  // The stored result is read only when the event was set. On a timeout the initial 1 is ignored
  // and kResultTimeout is returned.
  int result = login_event_.Wait(ms) ? login_result_.load() : kResultTimeout;
  LOG4CPLUS_INFO_FMT(logger_, "AccountManagerImpl::Login 登录操作返回，耗时%lld毫秒",
                     MillisecondsSince(start));
  if (result == 4) {
    // A late success must not leave the client logged in while the caller
    // takes the login as failed.
    client_->cancelLogin();
    client_->disconnect(gloox::ConnUserDisconnected);
  }
  if (result != 0) {
    LOG4CPLUS_WARN_FMT(logger_, "AccountManagerImpl::Login 登录操作结果：失败(IMResult：%d)",
                       result);
    return result;
  }
  const gloox::JID own = client_->jid();
  // The server may answer with a different name from the one typed (a phone or e-mail login has no
  // user name), so the check is made on the JID it assigned. A refused name drops the link before
  // any callback hears of a login.
  if (!IsSafeAccountName(own.username())) {
    // The account name names the user's folders in the main program.
    LOG4CPLUS_ERROR(logger_, "AccountManagerImpl::Login the server named an unusable account");
    client_->disconnect(gloox::ConnUserDisconnected);
    return kResultLoginRefused;
  }
  LOG4CPLUS_INFO(logger_, "AccountManagerImpl::Login 登录操作结果：成功");
  // Every session key made from now on carries the own full JID.
  network::session::SetLocalJID(own.full());
  const UID uid(own.bare());
  const std::string resource = client_->jid().resource();
  // Set before the callbacks run, so that if the link drops while they work, a following Logout
  // still finds a session to end.
  session_open_ = true;
  callbacks_.Notify([&](AccountManagerCallBack* callback) {
    callback->OnLogin(uid, client_->email(), client_->unboundEmail(), client_->phone());
    callback->OnPresenceChanged(info.status, info.statusText, resource);
  });
  return 0;
}

// Runs on the parse thread and wakes Login. Errors without a case of their own become
// kResultLoginRefused.
void AccountManagerImpl::OnLoginResult(bool success) {
  int result = 0;
  if (!success) {
    switch (client_->authError()) {
      case gloox::kNonSaslConflict:
        result = kResultLoginConflict;
        break;
      case gloox::kNonSaslNotAcceptable:
        result = kResultLoginNotAcceptable;
        break;
      case gloox::kNonSaslNotAuthorized:
        result = kResultLoginNotAuthorized;
        break;
      default:
        result = kResultLoginRefused;
        break;
    }
  }
  // The result must be stored before the event is set, because Login reads it as soon as it wakes.
  login_result_.store(result);
  login_event_.Set();
}

int AccountManagerImpl::Disconnect() { return root_.disconnect(); }

int AccountManagerImpl::Logout(bool announceUnavailable) {
  if (const int state = StateCheck(true)) {
    // The link of a logged-in session was lost and no new login followed:
    // nothing is sent, but the session ends here all the same, so that what
    // waited for it (chat messages the server never took) is settled.
    if (state != kResultNotRunning && session_open_.exchange(false)) {
      LOG4CPLUS_INFO(logger_, "注销已断开的会话，通知所有观察者");
      NotifyLogout();
    }
    return state;
  }
  session_open_ = false;
  LOG4CPLUS_INFO_FMT(logger_, "准备注销用户[User:%s]", client_->jid().username().c_str());
  // OnPreLogout runs while the link is still up, so callbacks can use the connection one last
  // time. A slow callback delays the logout, hence the timing in the log.
  callbacks_.Notify([&](AccountManagerCallBack* callback) {
    const auto start = Clock::now();
    callback->OnPreLogout();
    LOG4CPLUS_INFO_FMT(logger_, "AccountManagerCallBack::OnPreLogout consume %lld ms",
                       MillisecondsSince(start));
  });
  if (announceUnavailable) {
    // Unavailable presence has to go out before the disconnect below, as it travels over the same
    // link.
    client_->setPresence(IMClient::kUnavailable, "");
    client_->setPriority(0);
    client_->sendPresence();
  }
  client_->disconnect(gloox::ConnUserDisconnected);
  // Waits for stanzas still being parsed, so that their handlers are done before the callbacks are
  // told in OnLogout that the session is over.
  client_->waitForParsingCompleted(0xFFFFFFFFu);
  NotifyLogout();
  return 0;
}

void AccountManagerImpl::EndSessionAtStop() {
  // Does nothing when Logout already ended the session or no login succeeded, so stopping after a
  // normal logout does not announce it twice.
  if (session_open_.exchange(false)) NotifyLogout();
}

void AccountManagerImpl::NotifyLogout() {
  LOG4CPLUS_INFO(logger_, "注销完成，通知所有观察者");
  callbacks_.Notify([&](AccountManagerCallBack* callback) {
    const auto start = Clock::now();
    callback->OnLogout();
    LOG4CPLUS_INFO_FMT(logger_, "AccountManagerCallBack::OnLogout() callback consumes %lld ms",
                       MillisecondsSince(start));
  });
  LOG4CPLUS_INFO(logger_, "注销完成，通知所有观察者结束");
}

// Success means the presence was handed to the client, not that the server confirmed it. The
// callbacks get the caller's original wide text, while the client gets it as UTF-8.
int AccountManagerImpl::SetPresence(OnlineStatus status, const std::u16string& statusText) {
  if (const int state = StateCheck(true)) return state;
  client_->setPresence(status, WideToUtf8(statusText));
  client_->setPriority(0);
  client_->sendPresence();
  const std::string resource = client_->jid().resource();
  callbacks_.Notify([&](AccountManagerCallBack* callback) {
    callback->OnPresenceChanged(status, statusText, resource);
  });
  return 0;
}

// --- Account requests --------------------------------------------------------

int AccountManagerImpl::SendAndWait(const std::string& type, Tag* query, int context, int ms,
                                    bool toDomain, WideVCard* vcard) {
  const std::string id = client_->getID();
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", type);
  iq->addAttribute("id", id);
  if (toDomain) iq->addAttribute("to", protocol::ImDomain());
  iq->addChild(query);

  Waiter waiter;
  waiter.vcard = vcard;
  {
    // The waiter and the tracked id must be in place before the send, since the parse thread may
    // handle the answer before send returns; without an entry handleIqID would drop it and this
    // call would time out.
    os::PlainMutexLock lock(waiters_mutex_);
    waiters_[id] = &waiter;
  }
  client_->trackID(this, id, context);
  client_->send(iq);
  // When the event was set, handleIqID has already taken the entry out of the map, so nothing is
  // left to clean up.
  if (waiter.event.Wait(ms)) return waiter.result;
  {
    // Once this erase is done under the lock, handleIqID can no longer reach the waiter or the
    // caller's vCard record. Whatever the event shows after it is final.
    os::PlainMutexLock lock(waiters_mutex_);
    waiters_.erase(id);
  }
  client_->removeIDHandler(id);
  // The answer may have been handled between the wait and the removal.
  if (waiter.event.Wait(0)) return waiter.result;
  return kResultTimeout;
}

// Target 0 asks for a registration code and 1 for a phone binding code; another value is rejected
// before anything is sent. No login is needed, as a new user has no account yet.
int AccountManagerImpl::RequestAuthCode(const std::string& countryCode, const std::string& phone,
                                        int target, int ms) {
  if (phone.empty()) return kResultInvalidArgument;
  if (const int state = StateCheck(false)) return state;
  if (target != 0 && target != 1) return kResultInvalidArgument;
  Tag* query = AccountQuery();
  // A tag built with a parent attaches itself to it and is freed with it, so the pointer here is
  // only for adding attributes.
  Tag* authcode = new Tag(query, "authcode");
  authcode->addAttribute("target", target == 0 ? "register" : "bindphone");
  authcode->addAttribute("countrycode", countryCode);
  authcode->addAttribute("phone", phone);
  return SendAndWait("get", query, target == 0 ? kAuthCodeRegister : kAuthCodeBindPhone, ms);
}

// An IQ of type result is not yet success here: the server puts the outcome into a status element,
// which handleIqID reads for kBindPhone.
int AccountManagerImpl::BindPhone(const std::string& countryCode, const std::string& phone,
                                  const std::string& code, int ms) {
  if (phone.empty() || code.empty()) return kResultInvalidArgument;
  if (const int state = StateCheck(false)) return state;
  Tag* query = AccountQuery();
  Tag* bind = new Tag(query, "bind");
  bind->addAttribute("name", "phone");
  new Tag(bind, "countrycode", countryCode);
  new Tag(bind, "phone", phone);
  new Tag(bind, "authcode", code);
  return SendAndWait("set", query, kBindPhone, ms);
}

int AccountManagerImpl::UnbindPhone(int ms) {
  if (const int state = StateCheck(false)) return state;
  Tag* query = AccountQuery();
  Tag* unbind = new Tag(query, "unbind");
  unbind->addAttribute("name", "phone");
  return SendAndWait("set", query, kUnbindPhone, ms);
}

int AccountManagerImpl::BindEmail(const std::string& email, const std::string& password, int ms) {
  if (email.empty() || password.empty()) return kResultInvalidArgument;
  if (const int state = StateCheck(false)) return state;
  Tag* query = AccountQuery();
  Tag* bind = new Tag(query, "bind");
  bind->addAttribute("name", "email");
  new Tag(bind, "email", email);
  // The password is sent exactly as passed in and labelled as a digest. No hashing happens here,
  // so the caller has to supply the digest.
  Tag* digest = new Tag(bind, "password", password);
  digest->addAttribute("type", "digest");
  return SendAndWait("set", query, kBindEmail, ms);
}

int AccountManagerImpl::ChangePassword(const std::string& oldPassword,
                                       const std::string& newPassword, int ms) {
  // Requires a login because the user name comes from the client's own JID.
  if (const int state = StateCheck(true)) return state;
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  new Tag(query, "username", client_->jid().username());
  new Tag(query, "oldpassword", oldPassword);
  new Tag(query, "password", newPassword);
  return SendAndWait("set", query, kChangePassword, ms);
}

// The own vCard: a vcard-temp IQ without "to", which the server answers for
// the account itself. The waiter carries the caller's record, so the answer
// fills it under the waiter lock only while the caller still waits.
int AccountManagerImpl::GetOwnVCard(WideVCard* vcard, int ms) {
  std::lock_guard<std::mutex> serial(vcard_serial_);
  if (const int state = StateCheck(true)) return state;
  // Without a record the answer could not be kept: nothing is asked.
  if (!vcard) return kResultVCardUnavailable;
  Tag* query = new Tag("vCard");
  query->setXmlns(kNsVCard);
  return SendAndWait("get", query, kVCardGet, ms, false, vcard);
}

int AccountManagerImpl::StoreOwnVCard(const WideVCard& vcard, int ms) {
  // Shares its lock with GetOwnVCard, so a read and a store of the card do not overlap. The time
  // spent queued behind the other call comes on top of ms.
  std::lock_guard<std::mutex> serial(vcard_serial_);
  if (const int state = StateCheck(true)) return state;
  return SendAndWait("set", vcard.tag(), kVCardStore, ms, false);
}

int AccountManagerImpl::GetAccountInfo(AccountInfo& info, int ms) {
  // The root may leave this function unset; that is reported as not running instead of calling an
  // empty std::function, which would throw.
  return root_.waitUserInfo ? root_.waitUserInfo(info, ms) : kResultNotRunning;
}

bool AccountManagerImpl::handleIq(Tag* /*stanza*/) {
  // The server sends no requests in the account namespace.
  return false;
}

bool AccountManagerImpl::handleIqID(Tag* stanza, int context) {
  // The range test depends on the contexts being contiguous, from kAuthCodeRegister (0) to
  // kVCardStore (7). A context added after the last one is refused here until this bound is
  // changed, and its caller would wait for the full timeout.
  if (context < kAuthCodeRegister || context > kVCardStore) return false;
  const std::string type = stanza->findAttribute("type");
  int result;
  if (type == "result") {
    result = 0;
    // The answer must name the phone binding and carry a status. For example, "pass" gives 0,
    // "mismatched" gives kResultBindCodeMismatched, an unknown word gives kResultBindOtherStatus,
    // and a missing status gives kResultFailed.
    if (context == kBindPhone) {
      const Tag* bind = stanza->findTag("iq/query/bind");
      const Tag* status = bind ? bind->findChild("status") : nullptr;
      if (!bind || bind->findAttribute("name") != "phone" || !status) {
        result = kResultFailed;
      } else if (status->cdata() == "pass") {
        result = 0;
      } else if (status->cdata() == "mismatched") {
        result = kResultBindCodeMismatched;
      } else if (status->cdata() == "timeout") {
        result = kResultBindCodeExpired;
      } else {
        result = kResultBindOtherStatus;
      }
    }
  } else if (type == "error") {
    // The own vCard reports every failure as "not available".
    result = context == kVCardGet || context == kVCardStore ? 19 : StanzaErrorCode(stanza);
  } else {
    return false;
  }
  // Held until the entry is erased: a caller whose wait just ran out blocks on this lock in
  // SendAndWait, so its waiter and record stay valid while they are filled.
  os::PlainMutexLock lock(waiters_mutex_);
  const auto found = waiters_.find(stanza->findAttribute("id"));
  // The caller gave up and removed its entry. The answer still counts as handled, because it
  // belonged to this object.
  if (found == waiters_.end()) return true;
  Waiter* waiter = found->second;
  // A positive answer without a vcard-temp element counts as a failure, so that 0 tells the caller
  // its record was filled.
  if (context == kVCardGet && result == 0) {
    const Tag* card = stanza->findChild("vCard", "xmlns", kNsVCard);
    if (card && waiter->vcard) {
      waiter->vcard->VCardFromTag(card);
    } else {
      result = kResultVCardUnavailable;
    }
  }
  waiter->result = result;
  waiter->event.Set();
  waiters_.erase(found);
  return true;
}

// --- Registration ----------------------------------------------------------

int AccountManagerImpl::RunRegistration(RegistrationSlot& slot,
                                        const std::function<std::string()>& send, int ms,
                                        int timeoutResult, std::string* text) {
  // Each slot runs one operation at a time, but different slots are independent: a phone
  // verification can proceed while a registration waits. As with the login, ms starts after this
  // lock is taken.
  std::lock_guard<std::mutex> serial(slot.serial);
  {
    // Held while sending, so the answer cannot be handled before the slot
    // knows its id.
    os::PlainMutexLock lock(slot.mutex);
    slot.event.Reset();
    slot.result = kResultFailed;
    slot.text.clear();
    slot.id = send();
    // An empty id means there is no request to wait for, so the call returns at once with the
    // timeout code instead of sleeping for ms.
    if (slot.id.empty()) return timeoutResult;
  }
  const bool answered = slot.event.Wait(ms);
  os::PlainMutexLock lock(slot.mutex);
  // The id tells whether the answer slipped in after the wait ended. Say the wait runs out at 3000
  // ms and CompleteRegistration gets the lock first: it has cleared the id, so the stored result
  // is returned although answered is false. With the id still set there was no answer, and
  // clearing it makes a later one count as foreign.
  if (!answered && !slot.id.empty()) {
    client_->removeIDHandler(slot.id);
    slot.id.clear();
    return timeoutResult;
  }
  slot.id.clear();
  if (text) *text = slot.text;
  return slot.result;
}

// Runs on the parse thread. If request "a" timed out and "b" is now waiting, a late answer to "a"
// does not match the slot's id and is dropped, leaving "b" waiting for its own.
void AccountManagerImpl::CompleteRegistration(RegistrationSlot& slot, int result,
                                              const std::string& text) {
  os::PlainMutexLock lock(slot.mutex);
  if (slot.id.empty() || slot.id != registration_.answerId()) return;
  slot.result = result;
  slot.text = text;
  slot.id.clear();
  slot.event.Set();
}

int AccountManagerImpl::RequestVerifyCode(const std::string& countryCode, const std::string& phone,
                                          int ms) {
  return RunRegistration(
      verify_code_, [&] { return registration_.requestVerifyCode(countryCode, phone); }, ms,
      kResultRegistrationTimeout);
}

int AccountManagerImpl::VerifyPhone(const std::string& countryCode, const std::string& phone,
                                    const std::string& code, int ms) {
  return RunRegistration(
      verify_phone_, [&] { return registration_.verifyPhone(countryCode, phone, code); }, ms,
      kResultRegistrationTimeout);
}

int AccountManagerImpl::Register(const RegInfo& info, std::string& account, int ms) {
  // StateCheck is not used because registration has its own codes for a stopped root and a missing
  // connection.
  if (!root_.isRunning()) return kResultRegistrationNotRunning;
  if (!root_.isConnected()) return kResultRegistrationNotConnected;
  gloox::RegistrationFields fields;
  int flags;
  // The flags must name exactly the fields filled in: type 1 registers by e-mail, type 0 by
  // country code and phone. Both add the nickname, as UTF-8, and the password.
  if (info.regType == 1) {
    fields.email = info.email;
    fields.password = info.password;
    fields.name = WideToUtf8(info.nickName);
    flags = gloox::kFieldEmail | gloox::kFieldName | gloox::kFieldPassword;
  } else if (info.regType == 0) {
    fields.countrycode = info.countryCode;
    fields.phone = info.phone;
    fields.password = info.password;
    fields.name = WideToUtf8(info.nickName);
    flags =
        gloox::kFieldCountryCode | gloox::kFieldPhone | gloox::kFieldName | gloox::kFieldPassword;
  } else {
    return kResultFailed;
  }
  std::string text;
  const int result = RunRegistration(
      register_, [&] { return registration_.createAccount(flags, fields); }, ms,
      kResultRegistrationTimeout, &text);
  if (result != 0) {
    LOG4CPLUS_WARN_FMT(logger_, "注册失败！(%d)", result);
    return result;
  }
  // On success the text is the account name the server assigned. It has to pass the same test as
  // the name in Login, and the caller's account string is written only after that, so a failed
  // call leaves it unchanged.
  if (!IsSafeAccountName(text)) {
    LOG4CPLUS_ERROR(logger_, "注册失败！the server named an unusable account");
    return kResultFailed;
  }
  account = text;
  LOG4CPLUS_INFO_FMT(logger_, "注册成功，帐号：%s", account.c_str());
  return 0;
}

// The three result handlers each translate with their own table and complete their own slot. The
// text matters for the account creation alone, so the other two pass an empty string.
void AccountManagerImpl::handleRegistrationResult(const gloox::JID&, int result,
                                                  const std::string& text) {
  CompleteRegistration(register_, RegisterCode(result), text);
}

void AccountManagerImpl::handleVerifyCodeResult(const gloox::JID&, int result) {
  CompleteRegistration(verify_code_, VerifyCodeCode(result), std::string());
}

void AccountManagerImpl::handleVerifyPhoneResult(const gloox::JID&, int result) {
  CompleteRegistration(verify_phone_, VerifyPhoneCode(result), std::string());
}

}  // namespace im
