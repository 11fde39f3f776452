// A double-ended queue in one ring of slots that keeps its memory when it
// runs dry. The message queue's lists fill and drain in every burst: a
// std::deque handed its blocks back to the allocator as they drained and
// took new ones as they filled, under the queue's lock and often from the
// allocator's lock that the draining thread's frees held.
//
// Not thread-safe (the queue's lock guards it). Iterators are invalidated by
// every change but pop_front and by swap.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace network::base {

template <class T>
class RingDeque {
 public:
  // Slots a ring keeps when it is cleared or runs dry; a larger ring (left
  // by a burst that outran its takers) is given back then.
  static constexpr size_t kKeptSlots = 1024;

  template <class Ring, class Value>
  class Iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = Value*;
    using reference = Value&;

    Iterator() = default;
    Iterator(Ring* ring, size_t index) : ring_(ring), index_(index) {}
    reference operator*() const { return ring_->at(index_); }
    pointer operator->() const { return &ring_->at(index_); }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    Iterator& operator--() {
      --index_;
      return *this;
    }
    Iterator operator--(int) {
      Iterator before = *this;
      --index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }
    size_t index() const { return index_; }

   private:
    Ring* ring_ = nullptr;
    size_t index_ = 0;  // from the front
  };
  using iterator = Iterator<RingDeque, T>;
  using const_iterator = Iterator<const RingDeque, const T>;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }

  T& front() { return at(0); }
  const T& front() const { return at(0); }

  void push_back(const T& value) {
    if (size_ == slots_.size()) Grow();
    at(size_) = value;
    ++size_;
  }
  void pop_front() {
    at(0) = T();
    head_ = (head_ + 1) & Mask();
    if (--size_ == 0) Drained();
  }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

  // Inserts before `pos`, moving the elements from there on back by one:
  // cheap near the end, where the queue's inserts almost always land.
  iterator insert(iterator pos, const T& value) {
    const size_t index = pos.index();
    push_back(value);
    for (size_t i = size_ - 1; i > index; --i) std::swap(at(i), at(i - 1));
    return iterator(this, index);
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  // Removes [first, last), moving the elements behind it forward.
  iterator erase(iterator first, iterator last) {
    const size_t from = first.index();
    const size_t to = last.index();
    if (from == to) return first;
    for (size_t i = to; i < size_; ++i) at(from + i - to) = std::move(at(i));
    for (size_t i = size_ - (to - from); i < size_; ++i) at(i) = T();
    size_ -= to - from;
    if (size_ == 0) Drained();
    return iterator(this, from);
  }

  void clear() {
    for (size_t i = 0; i < size_; ++i) at(i) = T();
    size_ = 0;
    Drained();
  }
  void swap(RingDeque& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(head_, other.head_);
    std::swap(size_, other.size_);
  }

 private:
  template <class, class>
  friend class Iterator;

  size_t Mask() const { return slots_.size() - 1; }
  T& at(size_t index) { return slots_[(head_ + index) & Mask()]; }
  const T& at(size_t index) const { return slots_[(head_ + index) & Mask()]; }

  // Doubles the ring (16 slots at first), the elements in order from slot 0.
  void Grow() {
    std::vector<T> grown(slots_.empty() ? 16 : slots_.size() * 2);
    for (size_t i = 0; i < size_; ++i) grown[i] = std::move(at(i));
    slots_.swap(grown);
    head_ = 0;
  }
  void Drained() {
    head_ = 0;
    if (slots_.size() > kKeptSlots) std::vector<T>().swap(slots_);
  }

  std::vector<T> slots_;  // a power of two of them, or none
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace network::base
