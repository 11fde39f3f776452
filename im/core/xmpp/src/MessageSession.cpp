/*
 * Keeps one conversation's peer address, thread id and handler, and turns text into message
 * stanzas for the client connection. send() addresses the current target and repeats the stored
 * thread, while handleMessage() updates both from an incoming stanza before it tells the handler.
 * The target, thread and handler can thus change while another thread is sending, so they are read
 * and written under mutex_.
 */
#include "xmpp/MessageSession.h"

#include "xmpp/ClientBase.h"

namespace gloox {
inline namespace quorvane {

MessageSession::MessageSession(ClientBase* parent, const JID& target, int types)
    : parent_(parent), types_(types), target_(target) {
  if (parent_) parent_->registerMessageSession(this);
}

MessageSession::~MessageSession() = default;

JID MessageSession::target() const {
  os::PlainMutexLock lock(mutex_);
  return target_;
}

std::string MessageSession::threadID() const {
  os::PlainMutexLock lock(mutex_);
  return thread_;
}

void MessageSession::setThreadID(const std::string& thread) {
  os::PlainMutexLock lock(mutex_);
  thread_ = thread;
}

void MessageSession::registerMessageHandler(MessageHandler* handler) {
  os::PlainMutexLock lock(mutex_);
  handler_ = handler;
}

void MessageSession::removeMessageHandler() {
  os::PlainMutexLock lock(mutex_);
  handler_ = nullptr;
}

MessageHandler* MessageSession::messageHandler() const {
  os::PlainMutexLock lock(mutex_);
  return handler_;
}

// Without a parent nothing is sent. A types_ value that is none of the three tested goes out as
// "chat".
void MessageSession::send(const std::string& body, const std::string& subject) {
  if (!parent_) return;
  const char* type = "chat";
  if (types_ == kGroupchat) type = "groupchat";
  if (types_ == kHeadline) type = "headline";
  if (types_ == kNormal) type = "normal";
  Tag* message = new Tag("message");
  message->addAttribute("type", type);
  message->addAttribute("to", target().full());
  if (!subject.empty()) new Tag(message, "subject", subject);
  new Tag(message, "body", body);
  const std::string thread = threadID();
  if (!thread.empty()) new Tag(message, "thread", thread);
  parent_->send(message);
}

void MessageSession::handleMessage(Tag* message) {
  const JID from(message->findAttribute("from"));
  // Answers go to the resource that wrote last.
  {
    os::PlainMutexLock lock(mutex_);
    // With target anna@host, a message from anna@host/phone makes the target anna@host/phone,
    // while one from ben@host leaves it alone. A target without a user part stays fixed.
    if (!target_.username().empty() && from.bare() == target_.bare()) target_ = from;
  }
  if (const Tag* thread = message->findChild("thread")) setThreadID(thread->cdata());
  // The handler runs with mutex_ released, so it can call send() or setThreadID() on this session.
  if (MessageHandler* handler = messageHandler()) handler->handleMessage(message, this);
}

}  // namespace quorvane
}  // namespace gloox
