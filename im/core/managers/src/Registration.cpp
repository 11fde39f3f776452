/*
 * Speaks in-band registration over an existing XMPP client: asks for the form fields, creates or
 * removes an account, changes its password and checks a phone number by code. Each request builds
 * a query, which Send wraps in an iq, tracks under a context number and sends without waiting. The
 * answer arrives in handleIqID, where the context picks the callback on the one registered
 * handler. A request returns its iq id, or an empty string when nothing was sent. The handler
 * pointer is guarded by mutex_, so it can be exchanged while answers arrive.
 */
#include "managers/Registration.h"

#include <utility>

#include "im/ResultCodes.h"

namespace gloox {
// Callers still write gloox::Registration, but the linker sees a longer name, distinct from the
// class of that name in the gloox library itself.
inline namespace quorvane {
namespace {

const char* const kNsRegister = "jabber:iq:register";

// Fields in the order of their flag bits; the country code goes last.
struct FieldName {
  int flag;
  const char* name;
  std::string RegistrationFields::*value;
};
// Read in both directions: buildCreateQuery turns flags into elements, handleIqID turns elements
// back into flags. With kFieldUsername | kFieldPassword set, the query gets username, then
// password, and nothing else. A new field needs only a row here besides its flag and member.
const FieldName kFieldList[] = {
    {kFieldUsername, "username", &RegistrationFields::username},
    {kFieldNick, "nick", &RegistrationFields::nick},
    {kFieldPassword, "password", &RegistrationFields::password},
    {kFieldName, "name", &RegistrationFields::name},
    {kFieldFirst, "first", &RegistrationFields::first},
    {kFieldLast, "last", &RegistrationFields::last},
    {kFieldEmail, "email", &RegistrationFields::email},
    {kFieldAddress, "address", &RegistrationFields::address},
    {kFieldCity, "city", &RegistrationFields::city},
    {kFieldState, "state", &RegistrationFields::state},
    {kFieldZip, "zip", &RegistrationFields::zip},
    {kFieldPhone, "phone", &RegistrationFields::phone},
    {kFieldUrl, "url", &RegistrationFields::url},
    {kFieldDate, "date", &RegistrationFields::date},
    {kFieldMisc, "misc", &RegistrationFields::misc},
    {kFieldText, "text", &RegistrationFields::text},
    {kFieldCountryCode, "countrycode", &RegistrationFields::countrycode},
};

// Error conditions in the order they are tested, with their legacy codes.
struct ErrorRule {
  const char* condition;
  const char* code;
  int result;
};
const ErrorRule kErrorRules[] = {
    {"conflict", "409", kRegistrationConflict},
    {"not-acceptable", "406", kRegistrationNotAcceptable},
    {"bad-request", "400", kRegistrationBadRequest},
    {"forbidden", "403", kRegistrationForbidden},
    {"registration-required", "407", kRegistrationRequired},
    {"unexpected-request", "400", kRegistrationUnexpectedRequest},
    {"not-authorized", "401", kRegistrationNotAuthorized},
    {"not-allowed", "405", kRegistrationNotAllowed},
};

bool IsConnected(ClientBase* client) { return client && client->state() == StateConnected; }

}  // namespace

// The first row that matches by condition element or by legacy code wins, so the order of the
// table matters: an error with a conflict child and code 406 gives kRegistrationConflict. A stanza
// that is null or has no error child gives the general im::kResultFailed, and an error matching no
// row gives kRegistrationUnknownError.
int RegistrationErrorResult(const Tag* stanza) {
  const Tag* error = stanza ? stanza->findChild("error") : nullptr;
  if (!error) return im::kResultFailed;
  const std::string code = error->findAttribute("code");
  for (const ErrorRule& rule : kErrorRules) {
    if (error->hasChild(rule.condition) || code == rule.code) return rule.result;
  }
  return kRegistrationUnknownError;
}

Registration::Registration(ClientBase* client) : Registration(client, JID()) {}

Registration::Registration(ClientBase* client, const JID& to) : client_(client), to_(to) {
  // A null client is accepted; the request methods then return an empty id.
  if (client_) client_->registerIqHandler(this, kNsRegister);
}

Registration::~Registration() {
  if (client_) {
    client_->removeIqHandler(kNsRegister);
    // Requests may still be unanswered here, and their tracked ids point at this object, so they
    // have to be dropped before it goes away.
    client_->removeIDHandler(this);
  }
}

void Registration::registerRegistrationHandler(RegistrationHandler* handler) {
  os::PlainMutexLock lock(mutex_);
  handler_ = handler;
}

void Registration::removeRegistrationHandler() {
  os::PlainMutexLock lock(mutex_);
  handler_ = nullptr;
}

// Hands out a copy of the pointer so that the callback runs with mutex_ released and may itself
// register or remove a handler.
RegistrationHandler* Registration::Handler() {
  os::PlainMutexLock lock(mutex_);
  return handler_;
}

// Requires a non-null client_, which the callers check first. Takes over query by hanging it into
// the iq; neither tag is touched again after send.
std::string Registration::Send(const std::string& type, Tag* query, int context) {
  const std::string id = client_->getID();
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", type);
  iq->addAttribute("id", id);
  // Without a target server the attribute is left out, and the sender's own server handles the
  // request.
  if (!to_.server().empty()) iq->addAttribute("to", to_.full());
  if (context == kRemove) iq->addAttribute("from", client_->jid().full());
  iq->addChild(query);
  // Tracking comes before sending, because the answer can arrive on another thread before send has
  // returned.
  client_->trackID(this, id, context);
  client_->send(iq);
  return id;
}

std::string Registration::fetchRegistrationFields() {
  if (!IsConnected(client_)) return {};
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  return Send("get", query, kFieldsContext);
}

// The caller owns the returned tag. A flagged field with an empty value still produces an element,
// and values whose flag is not set are ignored.
Tag* Registration::buildCreateQuery(int fields, const RegistrationFields& values) {
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  for (const FieldName& field : kFieldList) {
    if (fields & field.flag) new Tag(query, field.name, values.*field.value);
  }
  return query;
}

// Needs only a connected stream, not a login, since the account does not exist yet. Removing an
// account or changing a password acts on an existing one and therefore asks for authed().
std::string Registration::createAccount(int fields, const RegistrationFields& values) {
  if (!IsConnected(client_)) return {};
  return Send("set", buildCreateQuery(fields, values), kCreate);
}

std::string Registration::removeAccount() {
  if (!client_ || !client_->authed()) return {};
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  new Tag(query, "remove");
  return Send("set", query, kRemove);
}

std::string Registration::changePassword(const std::string& username, const std::string& password) {
  if (!client_ || !client_->authed()) return {};
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  new Tag(query, "username", username);
  new Tag(query, "password", password);
  return Send("set", query, kPassword);
}

std::string Registration::requestVerifyCode(const std::string& countryCode,
                                            const std::string& phone) {
  if (!client_) return {};
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  Tag* authcode = new Tag(query, "authcode");
  authcode->addAttribute("countrycode", countryCode);
  authcode->addAttribute("phone", phone);
  return Send("get", query, kCodeRequest);
}

std::string Registration::verifyPhone(const std::string& countryCode, const std::string& phone,
                                      const std::string& code) {
  if (!client_) return {};
  Tag* query = new Tag("query");
  query->setXmlns(kNsRegister);
  Tag* authcode = new Tag(query, "authcode", code);
  authcode->addAttribute("countrycode", countryCode);
  authcode->addAttribute("phone", phone);
  return Send("set", query, kCodeCheck);
}

bool Registration::handleIq(Tag* /*stanza*/) { return false; }

// Returns true when the answer has been dealt with, which includes malformed answers that are
// dropped without a callback. Returns false when no handler is set, or when the type or context is
// not known here.
bool Registration::handleIqID(Tag* stanza, int context) {
  RegistrationHandler* handler = Handler();
  if (!handler) return false;
  // Stored before any callback runs, so it already names the current answer while the handler is
  // working.
  answer_id_ = stanza->findAttribute("id");
  const JID from(stanza->findAttribute("from"));
  const std::string type = stanza->findAttribute("type");
  const Tag* query = stanza->findChild("query");

  if (type == "error") {
    if (!stanza->hasChild("error")) return true;
    const int result = RegistrationErrorResult(stanza);
    if (context == kCodeRequest) {
      handler->handleVerifyCodeResult(from, result);
    } else if (context == kCodeCheck) {
      handler->handleVerifyPhoneResult(from, result);
    } else {
      // Creating, removing, changing the password and fetching the fields share this callback for
      // errors.
      handler->handleRegistrationResult(from, result, std::string());
    }
    return true;
  }
  if (type != "result") return false;

  switch (context) {
    case kFieldsContext: {
      if (!query) return true;
      // An existing registration ends the case here, so the handler gets no field list for it.
      if (query->hasChild("registered")) {
        handler->handleAlreadyRegistered(from);
        return true;
      }
      // A data form is preferred over an out-of-band link when both are present. The plain field
      // list below is reported in either case, even if it is empty.
      if (const Tag* form = query->findChild("x", "xmlns", "jabber:x:data")) {
        handler->handleDataForm(from, *form);
      } else if (const Tag* oob = query->findChild("x", "xmlns", "jabber:x:oob")) {
        handler->handleOOB(from, *oob);
      }
      int fields = 0;
      for (const FieldName& field : kFieldList) {
        // The country code is sent on creation but never reported as a requested field.
        if (field.flag != kFieldCountryCode && query->hasChild(field.name)) fields |= field.flag;
      }
      const Tag* instructions = query->findChild("instructions");
      handler->handleRegistrationFields(from, fields, instructions ? instructions->cdata() : "");
      return true;
    }
    case kCreate: {
      if (!query) return true;
      const Tag* uid = query->findChild("uid");
      // Creation counts as successful only if the server names the new uid; a result without one
      // is passed on as an unknown error.
      if (uid && !uid->cdata().empty()) {
        handler->handleRegistrationResult(from, kRegistrationSuccess, uid->cdata());
      } else {
        handler->handleRegistrationResult(from, kRegistrationUnknownError, std::string());
      }
      return true;
    }
    case kRemove:
    case kPassword:
      handler->handleRegistrationResult(from, kRegistrationSuccess, std::string());
      return true;
    case kCodeRequest:
      handler->handleVerifyCodeResult(from, kRegistrationSuccess);
      return true;
    case kCodeCheck: {
      if (!query) return true;
      const Tag* authcode = query->findChild("authcode");
      // Stays in force when the authcode element is missing or its status is none of the three
      // words below, so only an explicit pass counts as verified.
      int result = kRegistrationUnknownError;
      if (authcode) {
        const std::string status = authcode->findAttribute("status");
        if (status == "pass") result = kRegistrationSuccess;
        if (status == "fail") result = kRegistrationBadRequest;
        if (status == "timeout") result = kRegistrationCodeExpired;
      }
      handler->handleVerifyPhoneResult(from, result);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quorvane
}  // namespace gloox
