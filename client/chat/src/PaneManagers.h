// A use of one IM manager through the root object: the getter in the
// constructor, the root's Release in the destructor, as every use must end.
#pragma once

#include "im/ManagerBase.h"

template <class Manager>
class ManagerUse {
 public:
  ManagerUse(im::ManagerBase* root, Manager* (im::ManagerBase::*getter)()) : root_(root) {
    if (root_) manager_ = (root_->*getter)();
  }
  ~ManagerUse() {
    if (root_) root_->Release();
  }
  ManagerUse(const ManagerUse&) = delete;
  ManagerUse& operator=(const ManagerUse&) = delete;

  Manager* operator->() const { return manager_; }
  explicit operator bool() const { return manager_ != nullptr; }

 private:
  im::ManagerBase* root_;
  Manager* manager_ = nullptr;
};
