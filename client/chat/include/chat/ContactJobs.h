// The contacts pane's job queue: what the IM library's threads hand to the
// pane's worker "ContactHandleProc". Every IM callback of the pane only
// copies its event into a job and queues it, so no library thread ever waits
// for the pane, its trees or the contact cache.
//
// Threads: any. One lock guards the queue; Take waits for a job without it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "im/Records.h"
#include "os/Sync.h"
#include "os/ThreadSafety.h"

enum ContactJobKind : int32_t {
  JobGroupAdded = 0,      // texts {group id}
  JobGroupUpdated = 1,    // texts {group id, name, ""}
  JobMemberChanged = 3,   // texts {group id, account, nick, role, presence, resource}
  JobVCard = 4,           // id = account, vCard
  JobAvatar = 5,          // id = account, bytes
  // The events the pane's callbacks queue instead of handling them on the
  // library's threads.
  JobRosterPresence = 6,  // id = account, number = presence, texts {resource, roster group, roster name}
  JobOtherPresence = 7,   // id = account, number = presence, texts {resource}
  JobSubscription = 8,    // id = account, number = kind, texts {note}
  JobContactRemoved = 9,  // id = account
  JobChatMessage = 10,    // id = account
  JobGroupMessage = 11,   // texts {group id, sender}
  JobTempMessage = 12,    // texts {group id, sender}
  JobGroupNotice = 13,    // number = notice kind, texts = notice fields
  JobGroupRemoved = 14,   // texts {group id}
  JobMemberRemoved = 15,  // texts {group id, account}
  JobMemberKicked = 16,   // texts {group id, remover, removed}
};

struct ContactJob {
  ContactJobKind kind = JobGroupAdded;
  std::string id;
  int32_t number = 0;
  std::vector<std::string> texts;
  std::unique_ptr<im::WideVCard> vCard;
  std::unique_ptr<im::Group> group;  // JobGroupUpdated
  std::vector<uint8_t> bytes;
};

class ContactJobQueue {
 public:
  void Push(ContactJob job);
  // The oldest job; false when none came within `wait`.
  bool Take(ContactJob* job, std::chrono::milliseconds wait);
  size_t Size();
  // Drops every queued job.
  void Clear();
  // Wakes a Take that waits (after a stop flag was set).
  void Wake();

 private:
  os::PlainMutex lock_;
  std::condition_variable changed_;
  std::deque<ContactJob> jobs_ GUARDED_BY(lock_);
  uint64_t wakes_ GUARDED_BY(lock_) = 0;
};
