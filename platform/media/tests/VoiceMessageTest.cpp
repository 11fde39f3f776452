// Voice messages: recorded from the microphone, played back in real time,
// their ends reported on the engine's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "media/EngineHost.h"

using namespace engine;

namespace {

class Recorder : public mirthwane::RecorderCallback {
 public:
  void OnRecordFinished(const char* bytes, int count, int durationMs) override {
    std::lock_guard<std::mutex> lock(m);
    recorded.assign(bytes, size_t(count));
    duration = durationMs;
    ++records;
    thread = std::this_thread::get_id();
    cv.notify_all();
  }
  void OnPlayFinished() override {
    std::lock_guard<std::mutex> lock(m);
    ++plays;
    thread = std::this_thread::get_id();
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  std::string recorded;
  int duration = 0, records = 0, plays = 0;
  std::thread::id thread;
};

}  // namespace

TEST(VoiceMessage, RecordsUntilStoppedOrItsMaximumAndPlaysBackPaced) {
  auto e = CreateEngine(ManualClock());
  EngineWrapper* w = e->GetWrapper();
  Recorder r;
  ASSERT_EQ(w->StartRecord(&r, 60000), 0);
  EXPECT_NE(w->StartRecord(&r, 60000), 0);  // one recording at a time
  e->Step(50);
  ASSERT_EQ(w->StopRecord(), 0);
  EXPECT_EQ(r.records, 0);  // reported by the engine's next tick
  e->Step();
  ASSERT_EQ(r.records, 1);
  EXPECT_EQ(r.duration, 1000);
  std::string message = r.recorded;

  // At its maximum the recording ends by itself.
  ASSERT_EQ(w->StartRecord(&r, 400), 0);
  e->Step(40);
  EXPECT_EQ(r.records, 2);
  EXPECT_EQ(r.duration, 400);
  EXPECT_NE(w->StopRecord(), 0);

  // Playback takes as long as the message and plays the tone at the speaker
  // volume; the caller's bytes may go at once.
  {
    std::string copy = message;
    ASSERT_EQ(w->StartPlayback(copy.data(), int(copy.size()), &r), 0);
  }
  e->Step(49);
  EXPECT_EQ(r.plays, 0);
  e->Step();
  EXPECT_EQ(r.plays, 1);

  // Stopping, and a playback replaced by another, report their end too.
  ASSERT_EQ(w->StartPlayback(message.data(), int(message.size()), &r), 0);
  e->Step(5);
  Recorder second;
  ASSERT_EQ(w->StartPlayback(message.data(), int(message.size()), &second), 0);
  e->Step();
  EXPECT_EQ(r.plays, 2);
  ASSERT_EQ(w->StopPlayback(), 0);
  e->Step();
  EXPECT_EQ(second.plays, 1);
}

TEST(VoiceMessage, DamagedMessagesAreRefusedWithoutAReport) {
  auto e = CreateEngine(ManualClock());
  EngineWrapper* w = e->GetWrapper();
  Recorder r;
  ASSERT_EQ(w->StartRecord(&r, 200), 0);
  e->Step(10);
  ASSERT_EQ(r.records, 1);
  std::string good = r.recorded;
  std::string cut = good.substr(0, good.size() - 1);
  std::string noise(200, '\x55');
  for (const std::string* bad : {&cut, &noise}) {
    EXPECT_NE(w->StartPlayback(bad->data(), int(bad->size()), &r), 0);
  }
  EXPECT_NE(w->StartPlayback(nullptr, 10, &r), 0);
  EXPECT_NE(w->StartRecord(nullptr, 1000), 0);
  EXPECT_NE(w->StartRecord(&r, 0), 0);
  e->Step(20);
  EXPECT_EQ(r.plays, 0);
}

TEST(VoiceMessage, EndsAreReportedOnTheEngineThread) {
  auto e = CreateEngine();  // real clock
  EngineWrapper* w = e->GetWrapper();
  Recorder r;
  ASSERT_EQ(w->StartRecord(&r, 100), 0);
  std::unique_lock<std::mutex> lock(r.m);
  ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(30), [&] { return r.records == 1; }));
  EXPECT_NE(r.thread, std::this_thread::get_id());
  EXPECT_EQ(r.duration, 100);
  std::string message = r.recorded;
  lock.unlock();
  ASSERT_EQ(w->StartPlayback(message.data(), int(message.size()), &r), 0);
  lock.lock();
  ASSERT_TRUE(r.cv.wait_for(lock, std::chrono::seconds(30), [&] { return r.plays == 1; }));
  EXPECT_NE(r.thread, std::this_thread::get_id());
}
