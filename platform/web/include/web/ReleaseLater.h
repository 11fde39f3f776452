// Frees what a view lets go of in bulk on a thread of its own: the blocks
// and picture maps of a page of a hundred thousand rows take tens of
// milliseconds to free, which the window's thread would otherwise wait
// for.
#pragma once

#include <memory>
#include <utility>

namespace web {

namespace detail {
// Keeps `held` until the releasing thread destroys it. Any thread.
void ReleaseOnItsThread(std::shared_ptr<void> held);
}  // namespace detail

// Takes `value` (left empty) and destroys it on the releasing thread.
template <class T>
void ReleaseLater(T& value) {
  auto held = std::make_shared<T>();
  std::swap(*held, value);
  detail::ReleaseOnItsThread(std::move(held));
}

}  // namespace web
