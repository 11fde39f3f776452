/*
 * Gives access to the control-service query, sends and answers XMPP pings, and gathers the traffic
 * counters. Ping, on the caller's thread, files a waiter under its stanza id, sends the request
 * and sleeps; handleIqID, on the parse thread, finds that waiter by id, stores the result and
 * wakes it. waiters_mutex_ guards the map both sides share. The statistics come from the client
 * and from managers borrowed from the root object, each borrowing ended by a Release.
 */
#include "ConnectionManagerImpl.h"

#include <libxml/parser.h>

#include "StanzaErrors.h"
#include "im/ResultCodes.h"
#include "im/Services.h"
#include "meeting/Meeting.h"
#include "p2p/P2P.h"
#include "imcore/Logging.h"
#include "imcore/Protocol.h"

namespace im {
namespace {

const char* const kNsPing = "urn:xmpp:ping";
constexpr int kDefaultPingTimeoutMs = 10000;

}  // namespace

ConnectionManagerImpl::ConnectionManagerImpl(IMClient* client, ManagerBase* root)
    : logger_(logging::LoggerConfig::GetLogger("ConnectionManagerImpl")),
      client_(client),
      root_(root) {
  // libxml2 wants its global state set up before several threads may parse; the control query
  // parses on whatever thread calls it.
  xmlInitParser();
  client_->registerIqHandler(this, kNsPing);
}

ConnectionManagerImpl::~ConnectionManagerImpl() {
  // The client holds raw pointers to this object for the ping namespace and for tracked ids, so
  // both go here and the client must outlive this object.
  client_->removeIqHandler(kNsPing);
  client_->removeIDHandler(this);
}

int ConnectionManagerImpl::QueryControlServer(const std::string& host, int port, std::string& ip,
                                              int& serverPort, int timeoutMs) {
  const int result = control_.Query(host, port, ip, serverPort, timeoutMs);
  if (result != 0) {
    LOG4CPLUS_WARN_FMT(logger_, "QueryControlServer(%s:%d) failed: %d", host.c_str(), port, result);
  }
  return result;
}

void ConnectionManagerImpl::Cancel() { control_.Cancel(); }

int ConnectionManagerImpl::GetStatistics(ConnectionStatistics& statistics) {
  statistics = ConnectionStatistics{};
  const gloox::StatisticsStruct xmpp = client_->getStatistics();
  statistics.words[ConnectionStatistics::kXmppSent] = static_cast<int32_t>(xmpp.totalBytesSent);
  statistics.words[ConnectionStatistics::kXmppReceived] =
      static_cast<int32_t>(xmpp.totalBytesReceived);
  // The meetings', the video calls' and the file transfers' words; a
  // manager the library does not have (yet) leaves its words at 0.
  if (meeting::MeetingManager* meetings = root_->GetMeetingManager()) {
    int traffic[12] = {};
    if (meetings->GetTraffic(traffic) == 0)
      for (int i = 0; i < 12; ++i) statistics.words[ConnectionStatistics::kMeetingFirst + i] = traffic[i];
  }
  // Release stands outside the if because the getter counts a use even when it returns null.
  root_->Release();
  if (p2p::P2PManager* p2p = root_->GetP2PManager()) {
    int pair[2] = {};
    p2p->QueryVideoPair(pair);
    statistics.words[ConnectionStatistics::kP2PVideoSent] = pair[0];
    statistics.words[ConnectionStatistics::kP2PVideoReceived] = pair[1];
  }
  root_->Release();
  if (FileManager* files = root_->GetFileManager()) {
    int sentBytes = 0, receivedBytes = 0;
    files->GetTraffic(&sentBytes, &receivedBytes);
    statistics.words[ConnectionStatistics::kFileSent] = sentBytes;
    statistics.words[ConnectionStatistics::kFileReceived] = receivedBytes;
  }
  root_->Release();
  int64_t sent = 0, received = 0;
  // The sums run in 64 bits so that adding four 32-bit words cannot overflow; only the stored
  // totals are cut to 32 bits.
  for (int word : {2, 4, 6, 8}) sent += statistics.words[word];
  for (int word : {3, 5, 7, 9}) received += statistics.words[word];
  statistics.words[ConnectionStatistics::kTotalSent] = static_cast<int32_t>(sent);
  statistics.words[ConnectionStatistics::kTotalReceived] = static_cast<int32_t>(received);
  return 0;
}

int ConnectionManagerImpl::Ping(int timeoutMs) {
  // Only a negative value selects the default of 10000 ms; 0 is passed on as it is.
  if (timeoutMs < 0) timeoutMs = kDefaultPingTimeoutMs;
  const std::string id = client_->getID();
  gloox::Tag* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", id);
  iq->addAttribute("to", protocol::ImDomain());
  // Naming iq as the parent attaches the ping element to it, so the two travel and are freed
  // together.
  gloox::Tag* ping = new gloox::Tag(iq, "ping");
  ping->setXmlns(kNsPing);

  Waiter waiter;
  {
    os::PlainMutexLock lock(waiters_mutex_);
    // The waiter is filed before the request is sent: an answer could otherwise reach the parse
    // thread first, find no entry and be lost.
    waiters_[id] = &waiter;
  }
  // Context 0 is the value handleIqID expects for a result; with another one it logs an error and
  // wakes nobody.
  client_->trackID(this, id, 0);
  client_->send(iq);
  if (waiter.event.Wait(timeoutMs)) return waiter.result;
  os::PlainMutexLock lock(waiters_mutex_);
  // The waiter lives on this stack frame, so after a time-out its entry must leave the map before
  // the function returns.
  waiters_.erase(id);
  // The answer may have come between the wait and the lock.
  if (waiter.event.Wait(0)) return waiter.result;
  return kResultTimeout;
}

bool ConnectionManagerImpl::handleIqID(gloox::Tag* stanza, int context) {
  const std::string type = stanza->findAttribute("type");
  int result;
  if (type == "result") {
    if (context != 0) {
      LOG4CPLUS_ERROR(logger_, "Unhanlded IqResult in ConnectionManagerImpl::handleIqID");
      return true;
    }
    result = 0;
  } else if (type == "error") {
    result = StanzaErrorCode(stanza);
  } else {
    return false;
  }
  os::PlainMutexLock lock(waiters_mutex_);
  // An answer that comes after Ping gave up finds no entry; it is dropped but still counts as
  // handled.
  const auto found = waiters_.find(stanza->findAttribute("id"));
  if (found != waiters_.end()) {
    found->second->result = result;
    found->second->event.Set();
    waiters_.erase(found);
  }
  return true;
}

bool ConnectionManagerImpl::handleIq(gloox::Tag* stanza) {
  const std::string type = stanza->findAttribute("type");
  // Results and errors are left to the id tracking; only requests are answered here.
  if (type != "get" && type != "set") return false;
  gloox::Tag* answer = new gloox::Tag("iq");
  answer->addAttribute("type", "result");
  answer->addAttribute("id", stanza->findAttribute("id"));
  const std::string from = stanza->findAttribute("from");
  // A request without a sender gets an answer without "to", not one with an empty address.
  if (!from.empty()) answer->addAttribute("to", from);
  gloox::Tag* ping = new gloox::Tag(answer, "ping");
  ping->setXmlns(kNsPing);
  client_->send(answer);
  return true;
}

void ConnectionManagerImpl::LogTraffic(const char* prefix) {
  // The account callbacks run while the root object holds its managers
  // shared, and the statistics ask it for the managers again: only when the
  // line is written at all.
  if (!logger_.isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) return;
  ConnectionStatistics statistics;
  GetStatistics(statistics);
  LOG4CPLUS_DEBUG_FMT(logger_, "%s bytesOut=%d,bytesIn=%d", prefix,
                      statistics.words[ConnectionStatistics::kTotalSent],
                      statistics.words[ConnectionStatistics::kTotalReceived]);
}

void ConnectionManagerImpl::OnLogout() { LogTraffic("OnLogout()"); }

void ConnectionManagerImpl::OnDisconnect(bool, int) { LogTraffic("OnDisconnect()"); }

}  // namespace im
