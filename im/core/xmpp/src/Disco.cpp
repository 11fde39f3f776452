/*
 * Answers service discovery and software version requests that arrive as IQ stanzas. The
 * constructor registers the object with its parent for both namespaces, and handleIq() builds each
 * reply from the identity, version and feature set. One mutex guards all of these, so they can be
 * changed while requests come in. The parent must outlive the object, because the destructor
 * unregisters there.
 */
#include "xmpp/Disco.h"

#include "xmpp/ClientBase.h"

namespace gloox {
inline namespace quorvane {
namespace {

const char* const kDiscoInfo = "http://jabber.org/protocol/disco#info";
const char* const kVersion = "jabber:iq:version";

Tag* Reply(const Tag* request) {
  Tag* reply = new Tag("iq");
  reply->addAttribute("type", "result");
  reply->addAttribute("id", request->findAttribute("id"));
  const std::string from = request->findAttribute("from");
  if (!from.empty()) reply->addAttribute("to", from);
  return reply;
}

}  // namespace

Disco::Disco(ClientBase* parent) : parent_(parent) {
  features_ = {kDiscoInfo, kVersion};
  parent_->registerIqHandler(this, kDiscoInfo);
  parent_->registerIqHandler(this, kVersion);
}

Disco::~Disco() {
  // Each removal waits for calls running on other threads, so none of them still uses this object
  // when its members are destroyed.
  parent_->removeIqHandler(kDiscoInfo);
  parent_->removeIqHandler(kVersion);
}

void Disco::setVersion(const std::string& name, const std::string& version) {
  os::PlainMutexLock lock(mutex_);
  name_ = name;
  version_ = version;
}

void Disco::setIdentity(const std::string& category, const std::string& type) {
  os::PlainMutexLock lock(mutex_);
  category_ = category;
  type_ = type;
}

void Disco::addFeature(const std::string& feature) {
  os::PlainMutexLock lock(mutex_);
  features_.insert(feature);
}

void Disco::removeFeature(const std::string& feature) {
  os::PlainMutexLock lock(mutex_);
  features_.erase(feature);
}

std::set<std::string> Disco::features() const {
  os::PlainMutexLock lock(mutex_);
  return features_;
}

// Returning false leaves the request unanswered here, and the dispatcher then sends an error if no
// other handler took it. The mutex is held until the reply is handed over, so identity and
// features belong to one state.
bool Disco::handleIq(Tag* stanza) {
  if (stanza->findAttribute("type") != "get") return false;
  os::PlainMutexLock lock(mutex_);
  if (const Tag* query = stanza->findChild("query", "xmlns", kDiscoInfo)) {
    Tag* reply = Reply(stanza);
    Tag* info = new Tag(reply, "query");
    info->setXmlns(kDiscoInfo);
    // The reply repeats the node that was asked for.
    const std::string node = query->findAttribute("node");
    if (!node.empty()) info->addAttribute("node", node);
    Tag* identity = new Tag(info, "identity");
    identity->addAttribute("category", category_);
    identity->addAttribute("type", type_);
    if (!name_.empty()) identity->addAttribute("name", name_);
    for (const auto& feature : features_) {
      Tag* entry = new Tag(info, "feature");
      entry->addAttribute("var", feature);
    }
    parent_->send(reply);
    return true;
  }
  if (stanza->findChild("query", "xmlns", kVersion)) {
    Tag* reply = Reply(stanza);
    Tag* query = new Tag(reply, "query");
    query->setXmlns(kVersion);
    new Tag(query, "name", name_);
    new Tag(query, "version", version_);
    parent_->send(reply);
    return true;
  }
  return false;
}

}  // namespace quorvane
}  // namespace gloox
