// The meetings tab's notice pop-ups (CUIConferenceNotify): meeting notices
// queued from any thread become cards at the bottom right corner of the
// work area, at most two at a time, the second directly above the first.
// Kinds: 0 information ("关闭", closes itself after 5 s), 1 a meeting the
// user can enter ("进入会议", stays), 2 ended and 3 removed (close the cards
// of the same meeting first, then as 0), 4 entered or deleted (no card;
// closes that meeting's kind-1 cards). A timer on the UI thread (20, every
// 500 ms) disposes of one closed card, shows the next notice when there is
// room, and slides a lone upper card down into the corner.
//
// And the hover tooltip content of the meeting lists
// (CUIConferenceInfoTooltip): six fields of a row joined by "#@".
//
// Threads: PushNotice on any thread; everything else on the UI thread.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "gdi/Types.h"
#include "os/Sync.h"
#include "os/ThreadSafety.h"
#include "skin/UIWnd.h"
#include "widgets/Notices.h"

struct ConferenceNoticeItem {
  std::string html;
  std::string meetingId;
  int kind = 0;
};

// A shown card as the queue sees it.
class IConferenceCard {
 public:
  virtual ~IConferenceCard() = default;
  virtual bool Exists() const = 0;
  virtual const std::string& MeetingId() const = 0;
  virtual int Kind() const = 0;
  virtual void Close() = 0;
  virtual gdi::RECT Rect() const = 0;
  virtual void SlideDown() = 0;
};

// The queue and the cards, without windows of its own (the timer's work).
class ConferenceNoticeQueue {
 public:
  // Makes and shows the card of item at the work area's bottom right
  // moved up by offset pixels (negative); null when it cannot.
  using CardMaker =
      std::function<std::unique_ptr<IConferenceCard>(const ConferenceNoticeItem& item, int offset)>;

  explicit ConferenceNoticeQueue(CardMaker maker) : maker_(std::move(maker)) {}
  // True when the timer must start (it was not running).
  bool Push(ConferenceNoticeItem item);
  // One timer tick; false when the timer must stop.
  bool Tick(const gdi::RECT& workArea);
  // Closes and forgets every card (the window goes).
  void CloseAll();
  size_t Pending() const;
  size_t Shown() const;

 private:
  static bool AtCorner(const gdi::RECT& r, const gdi::RECT& workArea);
  CardMaker maker_;
  mutable os::PlainMutex lock_;
  std::list<ConferenceNoticeItem> pending_ GUARDED_BY(lock_);
  std::list<std::unique_ptr<IConferenceCard>> shown_ GUARDED_BY(lock_);
  bool running_ GUARDED_BY(lock_) = false;
};

class CUIConferenceNotify : public CUINotify {
 public:
  static constexpr UINT_PTR kQueueTimer = 20;
  static constexpr UINT kQueueTickMs = 500;

  // enter: the meetings tab joins the meeting of a kind-1 card (UI thread).
  explicit CUIConferenceNotify(std::function<void(const std::string& meetingId)> enter = {});
  ~CUIConferenceNotify() override;

  void PushNotice(const std::string& html, const std::string& meetingId, int kind);
  ConferenceNoticeQueue& Queue() { return queue_; }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  std::function<void(const std::string&)> enter_;
  ConferenceNoticeQueue queue_;
};

// The text of a notice card: its HTML without tags and with the common
// entities read.
std::string ConferenceNoticeText(const std::string& html);

class CUIConferenceInfoTooltip : public LibUIDK::CUIWnd {
 public:
  static constexpr int kLabels[6] = {1082, 1196, 1323, 1322, 1325, 1324};
  UINT WindowID() override { return 1315; }
  // Fields cut at every "#@" into the six labels; labels without a field
  // keep their text, fields after the sixth are ignored.
  void SetText(const std::string& text);
};
