/*
 * Gives sessions their common base: an APR pool made on first use, messages posted to themselves,
 * an idle watch and a way to be disposed of. Arming the watch stores the period and the time and
 * posts a delayed check, which either emits the idle signal or arms the watch again. A close
 * notice goes to the idle signal's listeners if there are any; otherwise a session marked for
 * automatic disposal is posted for deletion.
 */
#include "network/session/Session.h"

#include "network/session/SessionContext.h"

namespace network::session {
namespace {

network::base::SystemClock g_system_clock;

network::base::MessageQueue* ContextQueue() {
  SessionContext* context = SessionContext::Instance();
  return context != nullptr ? context->GetThreadPool() : nullptr;
}

}  // namespace

ISession::ISession() = default;

ISession::~ISession() {
  disconnect_all();
  if (apr_pool_t* pool = pool_.exchange(nullptr)) apr_pool_destroy(pool);
}

apr_pool_t* ISession::GetPool() {
  if (apr_pool_t* pool = pool_.load()) return pool;
  std::lock_guard<std::mutex> lock(pool_lock_);
  // Another thread may have made the pool while this one waited for the lock; without this second
  // look its pool would be overwritten and a second child made.
  if (apr_pool_t* pool = pool_.load()) return pool;
  apr_pool_t* parent = SessionContext::LayerPool();
  if (parent == nullptr) return nullptr;
  apr_pool_t* pool = nullptr;
  // Being a child of the layer's pool, this pool must be destroyed before its parent, because APR
  // destroys children along with the parent.
  if (apr_pool_create(&pool, parent) != APR_SUCCESS) return nullptr;
  pool_.store(pool);
  return pool;
}

SessionBase::SessionBase(network::base::MessageQueue* queue, network::base::Clock* clock)
    : queue_(queue != nullptr ? queue : ContextQueue()),
      clock_(clock != nullptr ? clock : &g_system_clock) {}

SessionBase::~SessionBase() {
  Shutdown(network::base::kHandlerShutdownWaitMs);
  DisconnectSignals();
  SignalDisconnected.disconnect_all();
}

// SignalDisconnected is left out on purpose of scope: its listeners stay until the destructor,
// even after SessionManager::Remove has called this.
void SessionBase::DisconnectSignals() {
  SignalData.disconnect_all();
  SignalFailed.disconnect_all();
  SignalIdle.disconnect_all();
  SignalCandidate.disconnect_all();
  SignalWritable.disconnect_all();
}

int SessionBase::Send(const char*, int) { return 0; }
void SessionBase::AttachAdapter(IChannelAdapter*) {}
IChannelAdapter* SessionBase::GetAdapter() { return nullptr; }
void SessionBase::OnConnected() {}
void SessionBase::StartChannel() {}
bool SessionBase::IsWritable() { return false; }
void SessionBase::OnSessionMessage(network::base::Message*) {}

void SessionBase::ArmIdleWatch(int32_t period_ms) {
  idle_period_ms_.store(period_ms);
  last_activity_ms_.store(clock_->NowMs());
  PostToSelf(kMessageIdleCheck, period_ms);
}

void SessionBase::NoteActivity() {
  if (idle_period_ms_.load() != 0) last_activity_ms_.store(clock_->NowMs());
}

// Takes over the payload whatever the outcome: a refused message has its payload deleted here, so
// the caller must not use it afterwards.
bool SessionBase::PostToSelf(uint32_t id, int delay_ms, network::base::MessageData* data) {
  if (queue_ == nullptr) {
    delete data;
    return false;
  }
  if (!Post(queue_, delay_ms, id, data)) {
    delete data;
    return false;
  }
  return true;
}

void SessionBase::CancelMessages(uint32_t id) {
  if (queue_ != nullptr) queue_->Clear(this, id);
}

void SessionBase::OnMessage(network::base::Message* msg) {
  if (msg->message_id == kMessageCloseNotice) {
    OnCloseNotice();
    return;
  }
  // The idle check also goes on to the subclass hook, whereas a close notice ends above.
  if (msg->message_id == kMessageIdleCheck) OnIdleCheck();
  OnSessionMessage(msg);
}

void SessionBase::OnCloseNotice() {
  if (!SignalIdle.is_empty()) {
    SignalIdle.emit(this);
    return;
  }
  if (auto_dispose() && queue_ != nullptr && !queue_->IsQuitting()) {
    // A refused post would leave the payload here, and deleting it would
    // delete this session inside its own message: it is posted only while the
    // queue takes messages, and the dispose thread then owns the session.
    queue_->Post(nullptr, network::base::kMessageIdDispose,
                 new network::base::DisposeData<SessionBase>(this));
  }
}

void SessionBase::OnIdleCheck() {
  const int32_t period = idle_period_ms_.load();
  if (period == 0) return;
  const uint64_t now = clock_->NowMs();
  const uint64_t last = last_activity_ms_.load();
  // Another thread may have stored a later time after now was read; the first test keeps the
  // unsigned subtraction from wrapping in that case.
  if (now >= last && now - last >= static_cast<uint64_t>(period)) {
    SignalIdle.emit(this);
    return;
  }
  // Arming again also restarts the activity time. With a period of 1000 ms armed at 0 and activity
  // at 300, the check at 1000 finds 700 and re-arms, so the idle signal comes at 2000 at the
  // earliest.
  ArmIdleWatch(period);
}

}  // namespace network::session
