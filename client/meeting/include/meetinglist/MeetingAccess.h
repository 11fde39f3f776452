// One use of the IM library's meeting managers: the root object's getter on
// construction, its Release() on destruction, so every path out of a request
// ends the use.
//
//   ArrangeUse arrange(root);
//   if (arrange) arrange->QueryMeeting(mid, &info, 3000);
//
// Threads: any; the getter waits while another thread holds the program's
// lock around the root object (the RootSource passes it).
#pragma once

#include <functional>

#include "im/ManagerBase.h"
#include "meeting/Meeting.h"

namespace meetinglist {

// Gives the IM root object (null when the library is not running).
using RootSource = std::function<im::ManagerBase*()>;

template <typename Manager, Manager* (im::ManagerBase::*Getter)()>
class ManagerUse {
 public:
  explicit ManagerUse(const RootSource& source) : root_(source ? source() : nullptr) {
    if (root_ != nullptr) manager_ = (root_->*Getter)();
  }
  ~ManagerUse() {
    if (root_ != nullptr) root_->Release();
  }
  ManagerUse(const ManagerUse&) = delete;
  ManagerUse& operator=(const ManagerUse&) = delete;

  explicit operator bool() const { return manager_ != nullptr; }
  Manager* operator->() const { return manager_; }
  Manager& operator*() const { return *manager_; }

 private:
  im::ManagerBase* root_ = nullptr;
  Manager* manager_ = nullptr;
};

using ArrangeUse = ManagerUse<meeting::MeetingArrange, &im::ManagerBase::GetMeetingArrange>;
using MeetingManagerUse = ManagerUse<meeting::MeetingManager, &im::ManagerBase::GetMeetingManager>;

// The decimal number at the start of a meeting id text ("123abc" is 123);
// 0 when the text does not start with a digit or the number does not fit.
int64_t MeetingIdFromText(const std::string& text);

}  // namespace meetinglist
