#include "chat/ChatSendQueue.h"

bool ChatSendQueue::Waiting(const ChatSendRecord& record) {
  // A temporary chat uploads nothing, so it never waits.
  return record.kind != ChatTargetTemporary && !record.pendingUploads.empty();
}

bool ChatSendQueue::Failed(const ChatSendRecord& record) {
  if (!Waiting(record)) return false;
  for (const auto& [key, value] : record.pendingUploads) {
    if (value.empty()) return true;
  }
  return false;
}

void ChatSendQueue::Append(ChatSendRecord record) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    records_.push_back(std::move(record));
  }
  changed_.notify_all();
}

void ChatSendQueue::OnUploadEnded(const std::string& fileKey, bool succeeded) {
  bool any = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (ChatSendRecord& record : records_) {
      auto it = record.pendingUploads.find(fileKey);
      if (it == record.pendingUploads.end()) continue;
      any = true;
      if (succeeded) {
        record.pendingUploads.erase(it);
      } else {
        it->second.clear();
      }
    }
  }
  if (any) changed_.notify_all();
}

ChatSendQueue::Next ChatSendQueue::WaitNext(ChatSendRecord& record) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (abandoned_) {
      records_.clear();
      return Next::Stopped;
    }
    // The first record that no longer waits goes, so a text posted after a
    // picture still uploading is not held up by it.
    for (auto it = records_.begin(); it != records_.end(); ++it) {
      if (Waiting(*it) && !Failed(*it)) continue;
      const Next next = Failed(*it) ? Next::Failed : Next::Ready;
      record = std::move(*it);
      records_.erase(it);
      return next;
    }
    if (records_.empty()) {
      if (stopping_) return Next::Stopped;
      changed_.wait(hold);
      continue;
    }
    if (!stopping_) {
      changed_.wait(hold);
      continue;
    }
    if (changed_.wait_until(hold, stopDeadline_) == std::cv_status::timeout) {
      // The window is closing and an upload never ended: its message is
      // given up rather than keeping the window's close waiting for ever.
      record = std::move(records_.front());
      records_.pop_front();
      return Next::Failed;
    }
  }
}

void ChatSendQueue::RequestStop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!stopping_) {
      stopping_ = true;
      stopDeadline_ = std::chrono::steady_clock::now() + kStopUploadWait;
    }
  }
  changed_.notify_all();
}

void ChatSendQueue::Abandon() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

size_t ChatSendQueue::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return records_.size();
}
