/*
 * Moves XMPP text between a TCP connection and the stanza handlers. The first bytes received are a
 * challenge to answer; what follows passes, through the TLS engine once encryption is active, into
 * a queue that the parse thread feeds to the parser. Outgoing stanzas become text in a second
 * queue, which the send thread encrypts or writes. Queued text carries the number of its link,
 * raised when connect() opens a new one, so that leftovers of an ended link are dropped. Several
 * threads can end a link; the one that claims link_open_ first reports it.
 */
#include "xmpp/ClientBase.h"

#include <malloc.h>

#include <chrono>

#include "Redact.h"
#include "StanzaLimits.h"
#include "os/Thread.h"
#include "xmpp/OpenSSLClient.h"

namespace gloox {
inline namespace quorvane {
namespace {

const char* const kStreamNamespace = "http://etherx.jabber.org/streams";

}  // namespace

// Keeps a copy of each handler's filter beside the base class's own registration, so that wants()
// can answer without asking the base. Registering a handler again replaces its filter here; a null
// handler leaves the table unchanged.
void ClientLogSink::registerLogHandler(LogLevel level, int areas, LogHandler* handler) {
  LogSink::registerLogHandler(level, areas, handler);
  std::lock_guard<std::mutex> lock(mutex_);
  if (handler) handlers_[handler] = {level, areas};
  UpdateWanted();
}

void ClientLogSink::removeLogHandler(LogHandler* handler) {
  LogSink::removeLogHandler(handler);
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_.erase(handler);
  UpdateWanted();
}

// Call with mutex_ held. Each level gets the union of the areas of the handlers whose minimum it
// reaches: with one handler at level 0 for area A and one at level 1 for area B, wanted_[0] is A
// and wanted_[1] is A|B.
void ClientLogSink::UpdateWanted() {
  for (int level = 0; level < kLevels; ++level) {
    int areas = 0;
    for (const auto& [handler, filter] : handlers_) {
      if (level >= filter.first) areas |= filter.second;
    }
    wanted_[level].store(areas);
  }
}

// Lets callers skip building a log text nobody takes. Levels inside the table cost one atomic
// load; a level outside it must not index wanted_, so the handlers are searched under the lock
// instead.
bool ClientLogSink::wants(LogLevel level, LogArea area) const {
  if (level < 0 || level >= kLevels) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [handler, filter] : handlers_) {
      if (level >= filter.first && (filter.second & area) != 0) return true;
    }
    return false;
  }
  return (wanted_[level].load() & area) != 0;
}

ClientBase::ClientBase(const std::string& ns, const std::string& server, int port)
    : namespace_(ns), server_(server), port_(port) {
  setJidServer(server);
  init();
}

ClientBase::ClientBase(const std::string& ns, const std::string& password,
                       const std::string& server, int port)
    : namespace_(ns), password_(password), server_(server), port_(port) {
  setJidServer(server);
  init();
}

// The threads stop first because their loops use the parser, the connection and the TLS engine
// through plain pointers that the resets below clear.
ClientBase::~ClientBase() {
  stopThreads();
  if (connection_) connection_->cleanup();
  disco_.reset();
  connection_.reset();
  encryption_.reset();
  parser_.reset();
  std::lock_guard<std::recursive_mutex> lock(registry_mutex_);
  message_sessions_.clear();
}

void ClientBase::stopThreads() {
  {
    // The flag changes under parse_mutex_ so that the parse thread cannot test it, find it true
    // and then miss the notification before it starts to wait.
    std::lock_guard<std::mutex> lock(parse_mutex_);
    running_.store(false);
  }
  parse_cv_.notify_all();
  if (parse_thread_.joinable()) {
    if (onParseThread()) {
      parse_thread_.detach();  // destroyed from its own handler: it ends on return
    } else {
      parse_thread_.join();
    }
  }
  { std::lock_guard<std::mutex> lock(send_mutex_); }
  // Once send_mutex_ has been taken and released with running_ already false, the send thread is
  // either waiting, and gets this notification, or will see the flag at its next check.
  send_cv_.notify_all();
  if (send_thread_.joinable()) send_thread_.join();
}

// Runs from the constructors and again at each connect() that was not cancelled. The error state
// and statistics start over every time, while the parser, the connection and both threads are made
// only when running_ is still false. The virtual cleanup() cannot reach a subclass's override
// during construction, but does so from connect().
void ClientBase::init() {
  if (!disco_) {
    disco_ = std::make_unique<Disco>(this);
    disco_->setVersion("based on gloox", "0.9.9.12");
  }
  {
    os::PlainMutexLock lock(state_mutex_);
    stream_error_ = 0;
    stream_error_text_.clear();
    stream_error_cdata_.clear();
    stream_error_app_.reset();
    stats_ = StatisticsStruct{};
  }
  auth_error_.store(kAuthErrorUndefined);
  block_ = false;
  cleanup();
  if (!running_.load()) {
    running_.store(true);
    // Parser and connection exist before the threads so that no thread ever
    // sees them change.
    parser_ = std::make_unique<Parser>(this);
    limits_ = std::make_unique<StanzaLimits>();
    connection_ = std::make_unique<ConnectionTCPClient>(this, log_, server_, port_);
    send_thread_ = std::thread([this] { SendLoop(); });
    parse_thread_ = std::thread([this] { ParseLoop(); });
  }
}

void ClientBase::setServer(const std::string& server) {
  server_ = server;
  if (connection_) connection_->setServer(server_, port_);
}

void ClientBase::setClientCert(const std::string& clientKey, const std::string& clientCerts) {
  client_key_ = clientKey;
  client_certs_ = clientCerts;
}

void ClientBase::setConnectionKey(const std::string& key) { connection_key_ = key; }

// A key given to setConnectionKey() takes precedence; without one GetConnectionKey() is asked anew
// on every call.
std::string ClientBase::connectionKey() const {
  return connection_key_ ? *connection_key_ : crypto::GetConnectionKey();
}

// Takes ownership of the pointer and deletes the connection held before, so no thread may still be
// using that one.
void ClientBase::setConnectionImpl(ConnectionBase* connection) { connection_.reset(connection); }

// Takes ownership as well. An engine set here is kept by connect(), which builds an OpenSSLClient
// only when there is none.
void ClientBase::setEncryptionImpl(TLSBase* encryption) { encryption_.reset(encryption); }

// The authorization identity replaces the login JID as soon as it has a server part.
JID ClientBase::jid() const {
  os::PlainMutexLock lock(jid_mutex_);
  return authzid_.server().empty() ? jid_ : authzid_;
}

void ClientBase::setJidServer(const std::string& server) {
  os::PlainMutexLock lock(jid_mutex_);
  jid_.setServer(server);
}

void ClientBase::setJidUsername(const std::string& username) {
  os::PlainMutexLock lock(jid_mutex_);
  jid_.setUsername(username);
}

void ClientBase::setResource(const std::string& resource) {
  os::PlainMutexLock lock(jid_mutex_);
  jid_.setResource(resource);
}

void ClientBase::setAuthzid(const JID& authzid) {
  os::PlainMutexLock lock(jid_mutex_);
  authzid_ = authzid;
}

std::string ClientBase::streamId() const {
  os::PlainMutexLock lock(state_mutex_);
  return stream_id_;
}

Tag* ClientBase::streamErrorAppCondition() const {
  os::PlainMutexLock lock(state_mutex_);
  // The caller owns the clone and must delete it; the stored tag can be replaced as soon as the
  // lock is released.
  return stream_error_app_ ? stream_error_app_->clone() : nullptr;
}

int ClientBase::streamError() const {
  os::PlainMutexLock lock(state_mutex_);
  return stream_error_;
}

std::string ClientBase::streamErrorText(const std::string& lang) const {
  os::PlainMutexLock lock(state_mutex_);
  const auto it = stream_error_text_.find(lang);
  return it == stream_error_text_.end() ? std::string() : it->second;
}

std::string ClientBase::streamErrorCData() const {
  os::PlainMutexLock lock(state_mutex_);
  return stream_error_cdata_;
}

bool ClientBase::onParseThread() const {
  return std::this_thread::get_id() == parse_thread_.get_id();
}

ConnectionState ClientBase::state() const {
  return connection_ ? connection_->state() : StateDisconnected;
}

ConnectionError ClientBase::recv(int timeout_us) {
  if (connection_ && connection_->state() != StateDisconnected)
    return connection_->recv(timeout_us);
  return ConnNotConnected;
}

// Must come before connect() when an earlier attempt was cancelled, because connect() does not
// clear the flag itself. That way a cancel arriving between this call and connect() still holds.
void ClientBase::beginConnectAttempt() {
  {
    std::lock_guard<std::mutex> lock(attempt_mutex_);
    attempt_cancelled_ = false;
    attempt_started_ = false;
  }
  if (connection_) connection_->renew();
}

void ClientBase::cancelConnectAttempt() {
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(attempt_mutex_);
    attempt_cancelled_ = true;
    started = attempt_started_;
  }
  // From here on the connect thread cannot open a link, and one it opened
  // ends its receive loop; the disconnect closes one that is up.
  if (connection_) connection_->abandon();
  disconnect(ConnUserDisconnected);
  // An attempt that had not started makes connect() return false without a report, so the report
  // is made here. For a started one the claim decides: it fails when disconnect() or the connect
  // thread has already reported.
  if (ClaimDisconnectReport() || !started) notifyOnDisconnect(ConnUserDisconnected);
}

bool ClientBase::connect(bool block) {
  // Held until link_open_ is set, so cancelConnectAttempt() sees either an attempt not yet started
  // or one whose end can already be claimed, and nothing in between.
  std::unique_lock<std::mutex> attempt(attempt_mutex_);
  if (attempt_cancelled_) return false;
  // From here on this thread reports the attempt's end.
  attempt_started_ = true;
  init();
  if (server_.empty()) return false;
  connection_->setServer(server_, port_);
  // A link that is already up or being set up counts as success and is left alone.
  if (connection_->state() != StateDisconnected) return true;

  if (!encryption_ && tls_policy_ != TLSDisabled) {
    // The certificate is checked against the JID's server, which is the XMPP domain, and not
    // against server_, the host that is dialled.
    auto tls = std::make_unique<OpenSSLClient>(this, jid().server());
    if (tls->init(client_key_, client_certs_, cacerts_)) {
      encryption_ = std::move(tls);
    } else {
      log_.log(LogLevelError, LogAreaClassClientbase,
               "TLS initialisation failed (CA or client certificate files)");
    }
  }
  if (encryption_) {
    // The engine is reused by later connects, so the current certificate settings are handed over
    // each time and not only when it is built.
    encryption_->setCACerts(cacerts_);
    encryption_->setClientCert(client_key_, client_certs_);
  }
  log_.log(LogLevelDebug, LogAreaClassClientbase,
           std::string("This is gloox ") + GLOOX_VERSION + ", connecting...");
  block_ = block;
  {
    // Waits for a write of the previous link in progress: the send thread
    // checks a text's link and writes it as one step.
    std::lock_guard<std::mutex> write(link_write_mutex_);
    link_generation_.fetch_add(1);
  }
  // Set before dialling, so that an attempt that fails before the stream is up can be reported
  // too.
  link_open_.store(true);
  // Released while connecting, because cancelConnectAttempt() needs this mutex to interrupt the
  // attempt.
  attempt.unlock();
  const bool connected = connection_->connect(lan_) == ConnNoError;
  attempt.lock();
  const bool cancelled = attempt_cancelled_;
  attempt.unlock();
  if (cancelled) {
    // The receive loop of an abandoned link ends without closing it.
    connection_->cleanup();
    if (ClaimDisconnectReport()) notifyOnDisconnect(ConnUserDisconnected);
  }
  return connected;
}

void ClientBase::handleConnect(const ConnectionBase* /*connection*/) {
  // A new TCP connection: a new challenge, a fresh parser, no TLS yet.
  {
    std::lock_guard<std::mutex> lock(server_end_mutex_);
    server_ended_ = false;
    // disconnect() uses these two fields to decide whether another thread is reading and could
    // notice the server closing the stream.
    receive_loop_ = block_;
    receive_thread_id_ = std::this_thread::get_id();
  }
  challenge_answered_ = false;
  server_spoke_ = false;
  challenge_buffer_.clear();
  encryption_active_.store(false);
  {
    std::lock_guard<std::mutex> lock(parse_mutex_);
    input_refused_ = false;
  }
  queueParserReset();
  if (auto* tcp = dynamic_cast<ConnectionTCPBase*>(connection_.get())) {
    // Limits how long the handshake may take; the deadline stays in force until handshakeDone()
    // clears it.
    tcp->setHandshakeDeadline(handshake_timeout_ms_);
  }
  if (block_) {
    // Blocks the connecting thread until the link ends. Afterwards nobody can notice the server's
    // end any more, so a disconnect() waiting for it is released below.
    connection_->receive();
    std::lock_guard<std::mutex> lock(server_end_mutex_);
    receive_loop_ = false;
    server_end_cv_.notify_all();
  }
}

void ClientBase::handleReceivedData(const ConnectionBase* /*connection*/, const std::string& data) {
  if (!challenge_answered_) {
    AnswerChallenge(data);
    return;
  }
  // Remembered for handleDisconnect(), which tells a refused connection key from an ordinary close
  // by whether anything followed the challenge answer.
  if (!data.empty()) server_spoke_ = true;
  DeliverReceived(data);
}

void ClientBase::AnswerChallenge(const std::string& data) {
  // TCP may split the challenge over several reads, so bytes gather here: if the first read brings
  // half of it, the call returns and the next one completes it.
  challenge_buffer_ += data;
  if (challenge_buffer_.size() < kChallengeBytes) return;
  const std::string challenge = challenge_buffer_.substr(0, kChallengeBytes);
  // Queued before header(), and the send queue keeps its order, so the server gets the answer
  // ahead of the stream header.
  sendText(ChallengeAnswerBase64(connectionKey(), challenge));
  challenge_answered_ = true;
  // Bytes beyond the challenge are only logged; none of them reaches the parser.
  if (challenge_buffer_.size() > kChallengeBytes) {
    log_.log(LogLevelError, LogAreaClassClientbase, "此时不应该受到数据！");
  }
  header();
}

void ClientBase::DeliverReceived(const std::string& data) {
  if (encryption_active_.load() && encryption_) {
    // A failure counts only while the link's end is unclaimed: a disconnect under way on another
    // thread clears the engine, and a failure caused by that must not end the link a second time.
    if (encryption_->decrypt(data) < 0 && link_open_.load()) {
      if (auto* tcp = dynamic_cast<ConnectionTCPBase*>(connection_.get())) tcp->fail(ConnTlsFailed);
    }
  } else if (parser_) {
    parse(data);
  } else {
    log_.log(LogLevelError, LogAreaClassClientbase, "Received data, but chain broken");
  }
}

void ClientBase::handleDecryptedData(const TLSBase* /*base*/, const std::string& data) {
  if (parser_) {
    parse(data);
  } else {
    log_.log(LogLevelError, LogAreaClassClientbase, "Decryption finished, but chain broken");
  }
}

void ClientBase::handleEncryptedData(const TLSBase* /*base*/, const std::string& data) {
  if (connection_) {
    connection_->send(data);
  } else {
    log_.log(LogLevelError, LogAreaClassClientbase, "Encryption finished, but chain broken");
  }
}

void ClientBase::handleHandshakeResult(const TLSBase* /*base*/, bool success, CertInfo& certinfo) {
  if (!success) {
    log_.log(LogLevelError, LogAreaClassClientbase, "TLS handshake failed!");
    disconnect(ConnTlsFailed);
    return;
  }
  if (notifyOnTLSConnect(certinfo)) {
    log_.log(LogLevelDebug, LogAreaClassClientbase, "connection encryption active");
    // TLS starts a new XML stream, so the parser must forget the old one. The reset is queued
    // before the new header goes out and therefore stands ahead of everything the server answers
    // to it.
    queueParserReset();
    header();
  } else {
    log_.log(LogLevelError, LogAreaClassClientbase, "Server's certificate rejected!");
    disconnect(ConnTlsFailed);
  }
}

void ClientBase::parse(const std::string& text) {
  if (text.empty()) return;
  {
    std::lock_guard<std::mutex> lock(parse_mutex_);
    // After an overflow the rest of this connection's input is dropped: it
    // would start in the middle of a stanza.
    if (input_refused_) return;
    // Counts the text already waiting plus the new one, so a text that exactly fills the limit is
    // still accepted. An item leaves the count when the parse thread takes it, not when it has
    // been handled.
    if (parse_queue_bytes_ + text.size() <= kMaxParseQueueBytes) {
      parse_queue_.push_back(ParseItem{text, false, link_generation_.load()});
      parse_queue_bytes_ += text.size();
      parse_cv_.notify_all();
      return;
    }
    parse_queue_.clear();
    parse_queue_bytes_ = 0;
    input_refused_ = true;
    parse_cv_.notify_all();
  }
  log_.log(LogLevelError, LogAreaClassClientbase,
           "parse queue full: the server sends faster than the client handles it");
  if (auto* tcp = dynamic_cast<ConnectionTCPBase*>(connection_.get())) tcp->fail(ConnIoError);
}

// The reset travels through the queue and does not touch the parser directly: text received before
// it is still parsed with the old state, text after it with a fresh one, and only the parse thread
// uses the parser. It carries no bytes, so the byte count stays as it is.
void ClientBase::queueParserReset() {
  {
    std::lock_guard<std::mutex> lock(parse_mutex_);
    parse_queue_.push_back(ParseItem{std::string(), true});
  }
  parse_cv_.notify_all();
}

void ClientBase::ParseLoop() {
  os::SetCurrentThreadName("ClientBase::ParseThread");
  std::unique_lock<std::mutex> lock(parse_mutex_);
  for (;;) {
    parse_cv_.wait(lock, [this] { return !running_.load() || !parse_queue_.empty(); });
    // Stopping wins over waiting input: items still queued are not parsed.
    if (!running_.load()) break;
    ParseItem item = std::move(parse_queue_.front());
    parse_queue_.pop_front();
    parse_queue_bytes_ -= item.text.size();
    // The item has left the queue but is not done. Without this flag waitForParsingCompleted()
    // would take the empty queue for finished work while a handler still runs.
    parsing_ = true;
    lock.unlock();
    // Resets are tested before the link number, so they take effect whichever link is current.
    if (item.reset) {
      parser_->cleanup();
      limits_->Reset();
    } else if (item.link != link_generation_.load()) {
      // Left over from a link that has ended: a later link has begun.
    } else {
      // sendText() and disconnect() read this on the parse thread to tie what a handler does to
      // the link whose text it is handling.
      parsing_link_ = item.link;
      FeedParser(item.text);
    }
    lock.lock();
    parsing_ = false;
    if (parse_queue_.empty()) parse_cv_.notify_all();
  }
}

void ClientBase::FeedParser(std::string& text) {
  // The limits are checked before the parser builds anything from the text;
  // once broken they stay broken, so the rest of this stream is dropped.
  const StanzaLimits::Verdict verdict = limits_->Feed(text);
  if (verdict != StanzaLimits::Verdict::kOk) {
    // The limits answer with a refusal for every later text of the stream, but the error is
    // logged, sent and acted on only for the first. The flag clears with the first accepted text
    // after a reset.
    if (!limits_refused_) {
      limits_refused_ = true;
      const bool malformed = verdict == StanzaLimits::Verdict::kDuplicateAttribute;
      log_.log(LogLevelError, LogAreaClassClientbase,
               malformed ? std::string("element with a repeated attribute refused")
               : verdict == StanzaLimits::Verdict::kTooDeep
                   ? "stanza nested deeper than " +
                         std::to_string(StanzaLimits::kMaxStanzaDepth) + " levels refused"
               : verdict == StanzaLimits::Verdict::kTooManyParts
                   ? std::string("stanza with more elements and attributes than its size "
                                 "allows refused")
                   : "stanza larger than " + std::to_string(StanzaLimits::kMaxStanzaBytes) +
                         " bytes refused");
      // The error goes out before disconnect(), which queues the closing tag behind it and waits
      // for the queue to drain. A repeated attribute breaks XML itself and gets not-well-formed;
      // the size, depth and count limits are this client's policy.
      sendText(malformed ? "<stream:error><not-well-formed "
                           "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"
                         : "<stream:error><policy-violation "
                           "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
      disconnect(ConnParseError);
      parser_->cleanup();
      ReturnFreedMemory();
    }
    return;
  }
  limits_refused_ = false;
  // The queued text is the parse thread's own: the parser takes it as it is,
  // without a copy.
  const size_t received = text.size();
  // The parser returns a negative value on success and zero or more, a position, on an error.
  if (parser_->feed(text) >= 0) {
    // The text as received, without what the parser put in front of it.
    const std::string_view as_received =
        std::string_view(text).substr(text.size() >= received ? text.size() - received : 0);
    // If the parser put 30 kept bytes in front of a 100-byte text, the text is now 130 bytes long
    // and the log shows it from offset 30.
    log_.log(LogLevelError, LogAreaClassClientbase, "parse error: " + std::string(as_received));
    sendText(
        "<stream:error><restricted-xml "
        "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
    disconnect(ConnParseError);
    parser_->cleanup();
    // The parser is back at its start, so the limits must count from the start as well, or their
    // depth and size would no longer match it.
    limits_->Reset();
  }
  // A large stanza that ended in this text has been handed on and freed.
  if (limits_->TakeLargeTreeEnded()) ReturnFreedMemory();
}

void ClientBase::ReturnFreedMemory() {
  // The tree of a large stanza is many small blocks, which the allocator
  // keeps for the process once freed: they go back to the system.
  malloc_trim(0);
}

// Returns false only when the time runs out; a stopped client counts as completed. The value
// 0xFFFFFFFF waits without limit. On the parse thread itself parsing_ stays true until the handler
// returns, so an unlimited wait there would not end while the client runs.
bool ClientBase::waitForParsingCompleted(unsigned ms) {
  std::unique_lock<std::mutex> lock(parse_mutex_);
  const auto idle = [this] { return !running_.load() || (parse_queue_.empty() && !parsing_); };
  if (ms == 0xFFFFFFFFu) {
    parse_cv_.wait(lock, idle);
    return true;
  }
  return parse_cv_.wait_for(lock, std::chrono::milliseconds(ms), idle);
}

void ClientBase::sendText(const std::string& text) {
  // Without an established connection the text is dropped silently, not kept for the next one.
  if (!connection_ || connection_->state() != StateConnected) return;
  // What the parse thread sends answers the text it is handling: it belongs
  // to that text's link, which may have ended while a later one began (it
  // would reach the next gateway before the challenge answer).
  const uint64_t link = onParseThread() ? parsing_link_ : link_generation_.load();
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    send_queue_.push_back(Outgoing{link, text});
  }
  send_cv_.notify_all();
}

void ClientBase::SendLoop() {
  os::SetCurrentThreadName("ClientBase::SendThread");
  std::unique_lock<std::mutex> lock(send_mutex_);
  for (;;) {
    send_cv_.wait(lock, [this] { return !running_.load() || !send_queue_.empty(); });
    if (!running_.load()) break;
    const uint64_t link = send_queue_.front().link;
    std::string text = std::move(send_queue_.front().text);
    send_queue_.pop_front();
    writing_ = true;
    lock.unlock();
    // Copied before writing because the TLS loop below cuts pieces off text; the copy is skipped
    // when no handler wants outgoing XML.
    const std::string logged = log_.wants(LogLevelDebug, LogAreaXmlOutgoing) ? text : "";
    bool written = false;
    {
      std::lock_guard<std::mutex> write(link_write_mutex_);
      // Checked under link_write_mutex_, which connect() takes to raise the generation. A text
      // therefore cannot pass the check for one link and be written to the next.
      if (!text.empty() && link == link_generation_.load() && connection_ &&
          connection_->state() == StateConnected) {
        if (encryption_active_.load() && encryption_) {
          // Long texts are encrypted piece by piece: one of two and a half pieces gives two full
          // ones here and the remaining half after the loop. A disconnect that switches encryption
          // off ends the loop early.
          while (text.size() > kTlsPieceBytes && encryption_active_.load()) {
            encryption_->encrypt(text.substr(0, kTlsPieceBytes));
            text.erase(0, kTlsPieceBytes);
          }
          encryption_->encrypt(text);
        } else {
          connection_->send(text);
        }
        written = true;
      }
    }
    if (written && log_.wants(LogLevelDebug, LogAreaXmlOutgoing)) {
      // Only text that was handed on is logged, and it goes through RedactCredentials() first,
      // since login stanzas take this path too.
      log_.log(LogLevelDebug, LogAreaXmlOutgoing, RedactCredentials(logged));
    }
    lock.lock();
    writing_ = false;
    if (send_queue_.empty()) send_cv_.notify_all();
  }
}

// Completed means that every text was handed to the connection or the TLS engine, or dropped as
// stale, not that the server received it. The writing_ flag covers the text that has left the
// queue and is still being written.
bool ClientBase::waitForSendingCompleted(unsigned ms) {
  std::unique_lock<std::mutex> lock(send_mutex_);
  const auto idle = [this] { return !running_.load() || (send_queue_.empty() && !writing_); };
  if (ms == 0xFFFFFFFFu) {
    send_cv_.wait(lock, idle);
    return true;
  }
  return send_cv_.wait_for(lock, std::chrono::milliseconds(ms), idle);
}

// Opens an XML stream towards the JID's domain; needed after the challenge answer and again after
// the TLS handshake.
void ClientBase::header() {
  sendText("<?xml version='1.0' ?><stream:stream to='" + jid().server() + "' xmlns='" + namespace_ +
           "' xmlns:stream='" + kStreamNamespace + "'  xml:lang='" + xml_lang_ +
           "' version='1.0'>");
}

// A space between stanzas is ignored by XML stream parsers, so it produces traffic without needing
// an answer.
void ClientBase::whitespacePing() { sendText(" "); }

void ClientBase::xmppPing(const JID& to) {
  Tag* iq = new Tag("iq");
  iq->addAttribute("type", "get");
  iq->addAttribute("id", getID());
  if (!to.full().empty()) iq->addAttribute("to", to.full());
  // The iq becomes the parent of the ping tag and frees it; send() in turn takes the iq, so
  // nothing is deleted here.
  Tag* ping = new Tag(iq, "ping");
  ping->setXmlns("urn:xmpp:ping");
  send(iq);
}

// Must run before the connection is cleaned up, so that the totals outlive the link in stats_. The
// connection is asked before state_mutex_ is taken.
void ClientBase::StoreByteCounters() {
  if (!connection_) return;
  long int in = 0, out = 0;
  connection_->getStatistics(in, out);
  os::PlainMutexLock lock(state_mutex_);
  stats_.totalBytesReceived = in;
  stats_.totalBytesSent = out;
}

StatisticsStruct ClientBase::getStatistics() {
  long int in = 0, out = 0;
  if (connection_) connection_->getStatistics(in, out);
  os::PlainMutexLock lock(state_mutex_);
  // When the connection reports zero in either direction, as one that was reset would, the totals
  // stored at the last disconnect are kept.
  if (in > 0 && out > 0) {
    stats_.totalBytesReceived = in;
    stats_.totalBytesSent = out;
  }
  stats_.encryption = encryption_active_.load();
  return stats_;
}

// Takes ownership of the tag and deletes it, so the caller must not touch it afterwards. The
// stanza is counted even if sendText() then drops it for lack of a connection.
void ClientBase::send(Tag* tag) {
  if (!tag) return;
  const std::string& name = tag->name();
  {
    os::PlainMutexLock lock(state_mutex_);
    if (name == "iq") {
      ++stats_.iqStanzasSent;
    } else if (name == "message") {
      ++stats_.messageStanzasSent;
    } else if (name == "presence") {
      const std::string type = tag->findAttribute("type");
      // These four presence types change or answer subscriptions and are counted apart: a
      // "subscribe" raises the subscription counter, a plain presence the presence counter, and
      // both raise the total.
      if (type == "subscribe" || type == "subscribed" || type == "unsubscribe" ||
          type == "unsubscribed")
        ++stats_.s10nStanzasSent;
      else
        ++stats_.presenceStanzasSent;
    }
    ++stats_.totalStanzasSent;
  }
  // Recorded before the text is queued, since the server's answer may arrive on the parse thread
  // as soon as it is sent.
  RecordSentIq(tag);
  const std::string xml = tag->xml();
  delete tag;
  sendText(xml);
  ReportStatistics();
}

// The atomic exchange gives true to one caller per opened link; later callers get false and must
// stay silent, which keeps onDisconnect to a single report.
bool ClientBase::ClaimDisconnectReport() { return link_open_.exchange(false); }

void ClientBase::disconnect(ConnectionError reason) {
  // A stanza of an ended link, handled while a later link begins, must not
  // end that one.
  if (onParseThread() && parsing_link_ != link_generation_.load()) return;
  if (connection_ && connection_->state() != StateDisconnected) {
    // The end is claimed before the closing tag goes out: the server answers
    // it by closing the stream, and that end, seen by the receive or parse
    // thread while the queue drains, is this disconnect and not the server's.
    const bool report = ClaimDisconnectReport();
    // After a TLS failure there is no usable session to carry the closing tag, so the link is
    // closed without sending or waiting.
    if (reason != ConnTlsFailed) {
      sendText("</stream:stream>");
      log_.log(LogLevelDebug, LogAreaClassClientbase, "waiting for packet sending complete event.");
      if (waitForSendingCompleted(kDrainTimeoutMs)) {
        log_.log(LogLevelDebug, LogAreaClassClientbase, "all packet send completed.");
        // Only another thread's receive loop can see the server's end.
        bool receiving = false;
        {
          std::lock_guard<std::mutex> lock(server_end_mutex_);
          receiving = receive_loop_ && !onParseThread() &&
                      std::this_thread::get_id() != receive_thread_id_;
        }
        if (receiving) {
          log_.log(LogLevelDebug, LogAreaClassClientbase,
                   "waiting for the server to end the stream.");
        }
        if (receiving && !WaitForServerEnd(kServerEndTimeoutMs)) {
          log_.log(LogLevelWarning, LogAreaClassClientbase,
                   "the server did not end the stream within " +
                       std::to_string(kServerEndTimeoutMs) + "ms.");
        }
      } else {
        log_.log(LogLevelWarning, LogAreaClassClientbase,
                 "wait for packet send complete event timeout(" + std::to_string(kDrainTimeoutMs) +
                     "ms).");
      }
    }
    StoreByteCounters();
    connection_->disconnect();
    connection_->cleanup();
    queueParserReset();
    if (encryption_) encryption_->cleanup();
    encryption_active_.store(false);
    compression_active_.store(false);
    // Told last, when the link is closed and the encryption state cleared, so a listener does not
    // find the old connection half up.
    if (report) notifyOnDisconnect(reason);
  }
  parse_cv_.notify_all();
}

void ClientBase::NoteServerEnd() {
  std::lock_guard<std::mutex> lock(server_end_mutex_);
  server_ended_ = true;
  server_end_cv_.notify_all();
}

// Also returns true when the receive loop has finished without a noted end, as there is nothing
// left to wait for; false means the time ran out.
bool ClientBase::WaitForServerEnd(unsigned ms) {
  std::unique_lock<std::mutex> lock(server_end_mutex_);
  return server_end_cv_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return server_ended_ || !receive_loop_; });
}

void ClientBase::handshakeDone() {
  if (auto* tcp = dynamic_cast<ConnectionTCPBase*>(connection_.get())) tcp->clearHandshakeDeadline();
}

void ClientBase::handleDisconnect(const ConnectionBase* /*connection*/, ConnectionError reason) {
  // Comes before the wait for the parser, so that a disconnect() waiting on another thread for the
  // server's end can go on at once.
  NoteServerEnd();
  const auto* tcp = dynamic_cast<const ConnectionTCPBase*>(connection_.get());
  const bool timed_out = tcp && tcp->handshakeTimedOut();
  if (timed_out) reason = ConnIoError;
  // The server sends its challenge, gets the answer and closes without another byte:
  // challenge_answered_ is true and server_spoke_ false, so ConnStreamClosed becomes
  // kWrongConnectionKey. A handshake that timed out shows the same flags but says nothing about
  // the key, so it stays ConnIoError.
  if (!timed_out && challenge_answered_ && !server_spoke_ &&
      (reason == ConnStreamClosed || reason == ConnIoError)) {
    log_.log(LogLevelError, LogAreaClassClientbase,
             "the server closed the connection after the challenge answer: the connection key "
             "does not match the server's");
    reason = kWrongConnectionKey;
  }
  // Everything received before the end is handled before the end is told.
  waitForParsingCompleted(0xFFFFFFFFu);
  StoreByteCounters();
  if (connection_) connection_->cleanup();
  encryption_active_.store(false);
  if (encryption_) encryption_->cleanup();
  queueParserReset();
  // If disconnect() started this end, it has already claimed the report and will make it with its
  // own reason.
  if (ClaimDisconnectReport()) notifyOnDisconnect(reason);
}

}  // namespace quorvane
}  // namespace gloox
