#include "xmpp/NonSaslAuth.h"

#include "xmpp/IMClient.h"

namespace im {
namespace {

using gloox::Tag;

const char* const kAuthNamespace = "jabber:iq:auth";
enum Context { kAskFields = 0, kSendCredentials = 1 };

// The authentication error an error answer stands for; `current` when the
// answer names none of the three.
int AuthErrorOf(const Tag* answer, int current) {
  const Tag* error = answer->findChild("error");
  if (!error) return current;
  const std::string code = error->findAttribute("code");
  if (error->findChild("conflict") || code == "409") return gloox::kNonSaslConflict;
  if (error->findChild("not-acceptable") || code == "406") return gloox::kNonSaslNotAcceptable;
  if (error->findChild("not-authorized") || code == "401") return gloox::kNonSaslNotAuthorized;
  return current;
}

}  // namespace

IMNonSaslAuth::IMNonSaslAuth(IMClient* client) : client_(client) {
  client_->registerIqHandler(this, kAuthNamespace);
}

IMNonSaslAuth::~IMNonSaslAuth() {
  client_->removeIqHandler(kAuthNamespace);
  client_->removeIDHandler(this);
}

void IMNonSaslAuth::cancel() { client_->removeIDHandler(this); }

void IMNonSaslAuth::doAuth(const std::string& streamId) {
  {
    os::PlainMutexLock lock(mutex_);
    stream_id_ = streamId;
  }
  // A new exchange replaces any older one still waiting for its answer.
  client_->removeIDHandler(this);
  const std::string id = client_->getID();
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", client_->jid().server());
  Tag* query = new Tag(iq, "query");
  query->setXmlns(kAuthNamespace);
  new Tag(query, "username", client_->username());
  client_->trackID(this, id, kAskFields);
  client_->send(iq);
}

bool IMNonSaslAuth::handleIqID(Tag* stanza, int context) {
  const std::string type = stanza->findAttribute("type");
  if (type == "error") {
    client_->recordAuthFailure(AuthErrorOf(stanza, client_->authError()));
    Fail();
    return false;
  }
  if (type != "result") return false;
  if (context == kAskFields) {
    SendCredentials(stanza);
  } else if (context == kSendCredentials) {
    HandleLoginResult(stanza);
  }
  return false;
}

void IMNonSaslAuth::SendCredentials(Tag* answer) {
  Tag* identity = nullptr;
  if (!client_->username().empty()) {
    identity = new Tag("username", client_->username());
  } else if (!client_->email().empty()) {
    identity = new Tag("email", client_->email());
  } else if (!client_->phone().empty()) {
    identity = new Tag("phone", client_->phone());
  } else {
    // Nothing names the account: refuse at once instead of waiting (the
    // link ended first, as for any refusal).
    client_->disconnect(gloox::ConnParseError);
    if (LoginCallback* callback = client_->loginCallback()) callback->OnLoginResult(false);
    return;
  }
  std::string stream_id;
  {
    os::PlainMutexLock lock(mutex_);
    stream_id = stream_id_;
  }
  const Tag* fields = answer->findChild("query", "xmlns", kAuthNamespace);
  const bool digest = fields && fields->findChild("digest") && !stream_id.empty();

  const std::string id = client_->getID();
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "set");
  iq->addAttribute("id", id);
  Tag* query = new Tag(iq, "query");
  query->setXmlns(kAuthNamespace);
  query->addChild(identity);
  new Tag(query, "resource", client_->jid().resource());
  // The stored digest goes out unchanged in either field.
  new Tag(query, digest ? "digest" : "password", client_->password());
  client_->trackID(this, id, kSendCredentials);
  client_->send(iq);
}

void IMNonSaslAuth::HandleLoginResult(Tag* answer) {
  const std::string uid = answer->findAttribute("uid");
  client_->setEmail(answer->findAttribute("email"));
  client_->setUnboundEmail(answer->findAttribute("unboundemail"));
  client_->setPhone(answer->findAttribute("phone"));
  if (uid.empty()) {
    // A result that names no account is no login: report it now rather
    // than let the caller wait for its time-out.
    Fail();
    return;
  }
  client_->setJidUsername(uid);
  client_->markAuthed(true);
  client_->streamReady();
}

void IMNonSaslAuth::Fail() {
  client_->markAuthed(false);
  // The link ends before the refusal is told: a caller that connects again
  // at once must find it down, not still up and about to end.
  client_->disconnect(gloox::ConnAuthenticationFailed);
  if (LoginCallback* callback = client_->loginCallback()) callback->OnLoginResult(false);
}

}  // namespace im
