// In-band registration ("jabber:iq:register") in the operator's form:
// registration by phone with a country code, verification-code requests and
// checks, and the new account's id in the creation result.
//
//   gloox::Registration registration(&client);
//   registration.registerRegistrationHandler(&handler);
//   registration.requestVerifyCode("86", "13800000009");
//   registration.verifyPhone("86", "13800000009", code);
//   registration.createAccount(fields_flags, fields);  // handleRegistrationResult(.., 0, uid)
//
// Every handler operation runs on "ClientBase::ParseThread".
#pragma once

#include <gloox/jid.h>
#include <gloox/tag.h>

#include <mutex>
#include <string>

#include "xmpp/ClientBase.h"
#include "os/Sync.h"

namespace gloox {
inline namespace quorvane {

struct RegistrationFields {
  std::string username, nick, password, name, first, last, email, address, city, state, countrycode,
      zip, phone, url, date, misc, text;
};

enum RegistrationFieldFlag {
  kFieldUsername = 1,
  kFieldNick = 2,
  kFieldPassword = 4,
  kFieldName = 8,
  kFieldFirst = 16,
  kFieldLast = 32,
  kFieldEmail = 64,
  kFieldAddress = 128,
  kFieldCity = 256,
  kFieldState = 512,
  kFieldZip = 1024,
  kFieldPhone = 2048,
  kFieldUrl = 4096,
  kFieldDate = 8192,
  kFieldMisc = 16384,
  kFieldText = 32768,
  kFieldCountryCode = 65536,
};

enum RegistrationResult {
  kRegistrationSuccess = 0,
  kRegistrationNotAcceptable = 1,
  kRegistrationConflict = 2,
  kRegistrationNotAuthorized = 3,
  kRegistrationBadRequest = 4,
  kRegistrationForbidden = 5,
  kRegistrationRequired = 6,
  kRegistrationUnexpectedRequest = 7,
  kRegistrationNotAllowed = 8,
  kRegistrationCodeExpired = 9,
  kRegistrationUnknownError = 10,
};

class RegistrationHandler {
 public:
  virtual ~RegistrationHandler() = default;
  // The fields the server asks for (flags) and its instructions.
  virtual void handleRegistrationFields(const JID& from, int fields, std::string instructions) = 0;
  virtual void handleAlreadyRegistered(const JID& from) = 0;
  // `text`: the new account's id after a successful creation, else empty.
  virtual void handleRegistrationResult(const JID& from, int result, const std::string& text) = 0;
  // The raw "x" element of a data form or out-of-band data in the fields.
  virtual void handleDataForm(const JID& from, const Tag& form) = 0;
  virtual void handleOOB(const JID& from, const Tag& oob) = 0;
  virtual void handleVerifyCodeResult(const JID& from, int result) = 0;
  virtual void handleVerifyPhoneResult(const JID& from, int result) = 0;
};

class Registration : public IqHandler {
 public:
  explicit Registration(ClientBase* client);
  Registration(ClientBase* client, const JID& to);
  ~Registration() override;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  void registerRegistrationHandler(RegistrationHandler* handler);
  void removeRegistrationHandler();

  // Each returns the id of the request sent, or "" when its condition did
  // not hold and nothing was sent.
  std::string fetchRegistrationFields();
  std::string createAccount(int fields, const RegistrationFields& values);
  std::string removeAccount();
  std::string changePassword(const std::string& username, const std::string& password);
  std::string requestVerifyCode(const std::string& countryCode, const std::string& phone);
  std::string verifyPhone(const std::string& countryCode, const std::string& phone,
                          const std::string& code);

  // The "query" a createAccount with these flags sends (for tests).
  static Tag* buildCreateQuery(int fields, const RegistrationFields& values);

  // Parse thread, inside a handler call: the id of the answer being handled,
  // so that a handler can tell which of its requests it answers.
  const std::string& answerId() const { return answer_id_; }

  bool handleIq(Tag* stanza) override;
  bool handleIqID(Tag* stanza, int context) override;

 private:
  enum Context {
    kFieldsContext = 0,
    kCreate = 1,
    kRemove = 2,
    kPassword = 3,
    kCodeRequest = 4,
    kCodeCheck = 5
  };
  std::string Send(const std::string& type, Tag* query, int context);
  RegistrationHandler* Handler();

  ClientBase* client_;
  JID to_;
  os::PlainMutex mutex_;
  RegistrationHandler* handler_ GUARDED_BY(mutex_) = nullptr;
  std::string answer_id_;  // parse thread only
};

// The result an error answer stands for (results table above).
int RegistrationErrorResult(const Tag* stanza);

}  // namespace quorvane
}  // namespace gloox
