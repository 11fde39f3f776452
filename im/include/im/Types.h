// Value types and helpers shared by the IM library and every program that
// links it: user, group and meeting ids, presence, login and registration
// records, the QR payload, result texts, text conversions and the
// synchronisation helpers.
//
// Narrow strings hold UTF-8 (ids, JIDs, protocol values); wide strings hold
// UTF-16 text that users see. Value types are copied across the library
// boundary; none of them keeps a reference to another object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "os/ThreadSafety.h"

namespace im {

// ---------------------------------------------------------------------------
// Ids

// A user id: user name, server and resource of a JID. An empty server stands
// for the IM domain (the XMPP domain of the operator's service).
class UID {
 public:
  UID();
  UID(const UID& other);
  UID(const std::string& jid);  // NOLINT: ids are built from JID text everywhere
  ~UID();
  UID& operator=(const UID& other);
  // Parses `jid` into this id and returns a copy of the text.
  std::string operator=(std::string& jid);

  void SetUserName(const std::string& userName);
  void SetServer(const std::string& server);
  void SetResource(const std::string& resource);

  const std::string& UserName() const;
  const std::string& Resource() const;
  // The server, or the IM domain when none was given.
  std::string Server() const;

  // Bare JID ("user@server"); empty when the user name is empty.
  std::string ToString() const;
  operator std::string() const;  // NOLINT: same text as ToString()
  // Full JID: ToString() followed by "/" and the resource when there is one.
  std::string Jid() const;

  // Equal when user names and servers match (an empty server equals the IM
  // domain); the resource is ignored. The order agrees with that equality.
  bool operator==(const UID& other) const;
  bool operator!=(const UID& other) const;
  bool operator<(const UID& other) const;

 private:
  void Parse(const std::string& jid);

  std::string userName_;
  std::string server_;
  std::string resource_;
};

// A chat-group id; its text form is the signed decimal number.
class GID {
 public:
  GID();
  GID(int64_t id);  // NOLINT: group ids convert from numbers
  explicit GID(const std::string& text);
  GID(const GID& other);
  ~GID();
  GID& operator=(const GID& other);

  void SetID(int64_t id);
  // Reads a decimal number (leading white space allowed); a text without a
  // number leaves the id unchanged. Returns the id after the call.
  int64_t SetID(const std::string& text);
  int64_t GetID() const;

  std::string ToString() const;
  std::string ToString();

  // True for every id except 0.
  explicit operator bool() const;
  bool operator==(const GID& other) const;
  bool operator!=(const GID& other) const;
  bool operator<(const GID& other) const;
  bool operator>(const GID& other) const;

 private:
  int64_t id_;
};

}  // namespace im

namespace meeting {

// A meeting id; valid when greater than 0.
class MID {
 public:
  MID();
  MID(int64_t id);  // NOLINT: meeting ids convert from numbers
  // Converts the leading number of the text; a text without one gives 0.
  explicit MID(const std::string& text);
  MID(const MID& other);
  ~MID();
  MID& operator=(const MID& other);

  void SetID(int64_t id);
  // Reads a decimal number (leading white space allowed); a text without a
  // number leaves the id unchanged.
  void SetID(const std::string& text);
  int64_t GetID() const;

  std::string ToString() const;
  std::string ToString();
  operator std::string() const;  // NOLINT: same text as ToString()

  explicit operator bool() const;
  explicit operator bool();
  bool operator==(const MID& other) const;
  bool operator!=(const MID& other) const;
  bool operator<(const MID& other) const;
  bool operator>(const MID& other) const;

 private:
  int64_t id_;
};

}  // namespace meeting

namespace im {

// ---------------------------------------------------------------------------
// Presence, login, registration and account records

// Numbered like the XMPP presence kinds and handed to the XMPP layer as is.
enum OnlineStatus {
  OnlineStatusUnknown = 0,      // no presence is sent for it
  OnlineStatusAvailable = 1,    // presence without "show"
  OnlineStatusChat = 2,         // "chat"
  OnlineStatusAway = 3,         // "away"
  OnlineStatusDnd = 4,          // "dnd"
  OnlineStatusXa = 5,           // "xa"
  OnlineStatusUnavailable = 6,  // presence of type "unavailable"
};

// The parameters of one login. The main program fills the members directly.
class LoginInfo {
 public:
  LoginInfo();
  LoginInfo(const LoginInfo& other);
  ~LoginInfo();
  LoginInfo& operator=(const LoginInfo& other);

  void FillByUID(const UID& uid, const std::string& password, const OnlineStatus& status,
                 const std::u16string& statusText, const std::string& resource);
  void FillByEmail(const std::string& email, const std::string& password,
                   const OnlineStatus& status, const std::u16string& statusText,
                   std::string resource);
  void FillByPhone(const std::string& phone, const std::string& password,
                   const OnlineStatus& status, const std::u16string& statusText,
                   std::string resource);

  int32_t loginType;  // 0 account (user name), 1 e-mail, 2 phone
  std::string email;
  std::string phone;
  std::string userName;
  std::string password;  // the password digest, sent unchanged
  OnlineStatus status;   // announced after the login
  std::u16string statusText;
  std::string resource;
};

// The parameters of one account registration.
class RegInfo {
 public:
  RegInfo();
  RegInfo(const RegInfo& other);
  ~RegInfo();
  RegInfo& operator=(const RegInfo& other);

  void FillByPhone(const std::string& countryCode, const std::string& phone,
                   const std::string& password, const std::u16string& nickName);
  void FillByEmail(const std::string& email, const std::string& password,
                   const std::u16string& nickName);

  int32_t regType;       // -1 not filled, 0 phone, 1 e-mail
  std::string userName;  // copied with the record, never sent
  std::string email;
  std::string countryCode;
  std::string phone;
  std::string password;  // the password digest
  std::u16string nickName;
};

// The account's service data as the server reports it.
class AccountInfo {
 public:
  AccountInfo();
  AccountInfo& operator=(const AccountInfo& other);

  int32_t role;  // 0 sysadmin, 1 admin, 2 ordinary, 3..7 "vipx", "vip1".."vip4"
  int32_t vipExpire;
  int32_t maxMeetingUser;
  int32_t maxFreeMeetingUser;
};

// ---------------------------------------------------------------------------
// QR-code payload

enum QRAction : int32_t {
  QRActionNone = 0,
};

struct _QRVarDataItem {
  int32_t id;
  int32_t value;
};

struct _QRDataStruct {
  int32_t length;
  int32_t action;
  int32_t count;
};

// An action and small integer values keyed by 16-bit ids, with a compact
// big-endian binary form and a web-safe Base64 text form ("-", "_", ".").
class QRData {
 public:
  QRData();
  explicit QRData(QRAction action);
  QRData(QRAction action, uint16_t id, int32_t value);
  QRData(QRAction action, uint16_t id, int64_t value);
  QRData(const QRData& other);
  ~QRData();
  QRData& operator=(const QRData& other);

  QRAction GetAction() const;
  void SetAction(QRAction action);

  void SetInt32Value(uint16_t id, int32_t value);
  // Writes the value under `id`; an id without a value reads as 0 and is
  // added with the value 0.
  void GetInt32Value(uint16_t id, int32_t& value);

  // 4 + 10 per 32-bit value + 14 per 64-bit value.
  int GetSerializedSize() const;
  // False (and `text` unchanged) when the payload has no encodable form:
  // no values, or a 64-bit value, which the binary form cannot carry.
  bool EncodeToBase64String(std::string& text);
  bool DecodeFromBase64String(const std::string& text);

 private:
  int Serialize(unsigned char* buffer, int length);
  int Deserialize(const unsigned char* bytes, int length);
  static std::string StandardBase64ToWebsafe(const std::string& text);
  static std::string WebsafeBase64ToStandard(const std::string& text);

  QRAction action_;
  std::map<uint16_t, int32_t> values32_;
  std::map<uint16_t, int64_t> values64_;
};

// ---------------------------------------------------------------------------
// Result texts

class ErrorHelper {
 public:
  // The display text of a result code.
  static std::u16string ErrorToWString(int code);
  // The English text of a result code, for logs.
  static std::string ErrorToString(int code);
};

// ---------------------------------------------------------------------------
// Synchronisation helpers

// An event that is set, reset and waited for; manual-reset events stay set
// until reset, auto-reset events release exactly one wait per Set.
class Event {
 public:
  static constexpr int kInfinite = -1;

  explicit Event(bool manualReset = false, bool initiallySignalled = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set();
  bool Reset();
  // True when the event is signalled within `milliseconds` (kInfinite or any
  // negative value waits without limit), false on a time-out.
  bool Wait(int milliseconds);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A recursive mutex.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE();
  void Unlock() RELEASE();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Holds a Mutex for the life of the guard.
class SCOPED_CAPABILITY MutexGuard {
 public:
  explicit MutexGuard(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexGuard() RELEASE() { mutex_.Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex& mutex_;
};

// A reader/writer lock that lets several readers in and gives a writer
// exclusive use. Writers take precedence: a waiting writer holds the writer
// mutex, so new readers queue behind it. A thread that holds the write lock
// may also take read locks and the write lock again (each needs its unlock).
// A thread must not ask for the write lock while it holds a read lock: it
// would wait for itself until the writer wait ends.
class CAPABILITY("rwlock") RWLock {
 public:
  static constexpr int kWriterWaitMs = 60000;

  // `writerWaitMs`: how long WriteLock waits for the readers to leave.
  explicit RWLock(int writerWaitMs = kWriterWaitMs);
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  bool ReadLock() ACQUIRE_SHARED();  // always true
  void ReadUnlock() RELEASE_SHARED();
  // False when the readers did not all leave within the writer wait; the
  // lock is then not held.
  bool WriteLock() TRY_ACQUIRE(true);
  void WriteUnlock() RELEASE();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Holds a read lock for the life of the guard.
class SCOPED_CAPABILITY ReadLockGuard {
 public:
  explicit ReadLockGuard(RWLock& lock) ACQUIRE_SHARED(lock) : lock_(lock), held_(lock.ReadLock()) {}
  ~ReadLockGuard() RELEASE() {
    if (held_) lock_.ReadUnlock();
  }
  ReadLockGuard(const ReadLockGuard&) = delete;
  ReadLockGuard& operator=(const ReadLockGuard&) = delete;
  bool IsHeld() const { return held_; }

 private:
  RWLock& lock_;
  bool held_;
};

// Holds the write lock for the life of the guard, when it could be taken:
// code under the guard checks IsHeld() before it touches guarded state.
class WriteLockGuard {
 public:
  explicit WriteLockGuard(RWLock& lock) : lock_(lock), held_(lock.WriteLock()) {}
  ~WriteLockGuard() {
    if (held_) lock_.WriteUnlock();
  }
  WriteLockGuard(const WriteLockGuard&) = delete;
  WriteLockGuard& operator=(const WriteLockGuard&) = delete;
  bool IsHeld() const { return held_; }

 private:
  RWLock& lock_;
  bool held_;
};

}  // namespace im

// ---------------------------------------------------------------------------
// Text conversions between the API's UTF-16 and the wire's UTF-8. Invalid
// text throws the exceptions of utfcpp (all derived from utf8::exception and
// std::exception): utf8::invalid_utf8 (bad lead byte, missing continuation
// byte, over-long form), utf8::not_enough_room (sequence cut off by the end
// of the text) and utf8::invalid_code_point (unpaired surrogate, decoded
// surrogate, value above U+10FFFF).
std::string WideToUtf8(const std::u16string& wide);
std::u16string Utf8ToWide(const std::string& utf8);
