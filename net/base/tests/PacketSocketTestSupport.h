// What the packet-socket tests share: a recorder of a socket's signals and
// a fixture with a message thread pool and a socket factory.
#pragma once

#include <apr_pools.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "net/base/AsyncPacketSocket.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/PacketSocketFactory.h"
#include "os/Thread.h"

namespace network::base {

// Records what a packet socket reports.
class Events : public qvsigslot::has_slots<> {
 public:
  // Slots run on the poll thread: leave every signal before the members go.
  ~Events() override { disconnect_all(); }
  // One recorder may watch several sockets: the slots ignore which socket called, so all results
  // land in the same fields.
  void Watch(AsyncPacketSocket* socket) {
    socket->SignalConnect.connect(this, &Events::OnConnect);
    socket->SignalReadPacket.connect(this, &Events::OnRead);
    socket->SignalClose.connect(this, &Events::OnClose);
  }
  void OnConnect(AsyncPacketSocket*) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connects;
    order += "C";
    cv_.notify_all();
  }
  void OnRead(AsyncPacketSocket*, const char* data, size_t length, const SocketAddress& from,
              int* count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Payloads are joined, so boundaries survive only in lengths: reads of "ab" and "c" leave
    // "abc" with lengths 2 and 1.
    received.append(data, length);
    counts.push_back(*count);
    lengths.push_back(length);
    senders.push_back(from);
    threads.insert(os::CurrentThreadName());
    order += "R";
    cv_.notify_all();
  }
  void OnClose(AsyncPacketSocket*, int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++closes;
    close_error = error;
    order += "X";
    cv_.notify_all();
  }
  // The predicate runs with mutex_ held, so it may read the fields directly but must not call
  // Snapshot(), which would lock the same mutex again. The result is false if the predicate still
  // fails after 10 seconds.
  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), pred);
  }
  std::string Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  // close_error starts at -1 so that a close reported with error 0 can be told from no close at
  // all.
  int connects = 0, closes = 0, close_error = -1;
  std::string received, order;
  std::vector<int> counts;
  std::vector<size_t> lengths;
  std::vector<SocketAddress> senders;
  std::set<std::string> threads;
};

class PacketSocketTest : public ::testing::Test {
 protected:
  PacketSocketTest() {
    apr_pool_create(&pool_, nullptr);
    threads_ = std::make_unique<MessageThreadPool>(2, pool_);
    threads_->Start();
    factory_ = std::make_unique<PhysicalPacketSocketFactory>(threads_.get());
  }
  ~PacketSocketTest() override {
    // Tear down in reverse order of construction: the factory was given a raw pointer to the
    // thread pool, and the thread pool was given pool_. Left to the members' own destructors, both
    // would go only after pool_ was destroyed.
    factory_.reset();
    threads_.reset();
    apr_pool_destroy(pool_);
  }
  apr_pool_t* pool_ = nullptr;
  std::unique_ptr<MessageThreadPool> threads_;
  std::unique_ptr<PhysicalPacketSocketFactory> factory_;
};

}  // namespace network::base
