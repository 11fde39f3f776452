// The meeting notice cards of the meetings tab: HTML fragments keyed by the
// meeting id's decimal text, with the kind that tells the notice pop-up what
// to do with them. Every text from a record, a contact or the skin folder is
// HTML-escaped before it goes into a card.
#pragma once

#include <cstdint>
#include <string>

namespace meetinglist {

enum MeetingNoticeKind : int {
  kNoticePlain = 0,       // a card with "关闭"
  kNoticeEnter = 1,       // a card with "进入会议" for the key's meeting
  kNoticeFinished = 2,    // closes the meeting's open cards first
  kNoticePutOut = 3,      // closes the meeting's open cards first
  kNoticeCloseEnter = 4,  // no card: closes the meeting's "进入会议" cards
};

struct MeetingNotice {
  std::string html;
  std::string key;  // the meeting id in decimal
  int kind = kNoticePlain;
};

// Receives the tab's cards (the notice pop-up queues them under its own lock
// and shows them on the UI thread). Called on the tab's event worker and on
// its start and join worker.
class MeetingNoticeSink {
 public:
  virtual void PushNotice(const MeetingNotice& notice) = 0;

 protected:
  ~MeetingNoticeSink() = default;
};

// Builds the cards; iconPath is the skin folder followed by
// "tool\conf_icon.png".
class MeetingCards {
 public:
  explicit MeetingCards(std::string iconPath) : icon_(std::move(iconPath)) {}

  std::string Started(const std::string& subject) const;
  std::string Finished(const std::string& subject) const;
  std::string Entered(const std::string& name) const;
  std::string Left(const std::string& name) const;
  // name: the member's name, or "您" for the user.
  std::string PutOut(const std::string& name, const std::string& subject) const;
  std::string Invited(const std::string& inviter, const std::string& subject, bool running) const;
  std::string Deleted(const std::string& subject) const;

 private:
  std::string Card(const std::string& body) const;
  std::string icon_;
};

std::string NoticeKey(int64_t mid);

}  // namespace meetinglist
