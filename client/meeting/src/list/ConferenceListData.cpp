/*
 * Keeps meetings in two maps behind one mutex: the listed ones, and a wider set of known ones that
 * also takes meetings fetched singly from the service. A lookup tries the list, then the known
 * set, and GetMeeting asks the service last. Requests go out with the lock released and the maps
 * are changed afterwards, so a slow answer does not block readers.
 */
#include "meetinglist/ConferenceListData.h"

#include <cctype>
#include <limits>
#include <utility>

namespace meetinglist {

// Reads the leading digits and stops at the first other character: "12ab" gives 12, while "" and
// "x1" give 0. Callers can therefore treat 0 as no usable id.
int64_t MeetingIdFromText(const std::string& text) {
  int64_t id = 0;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) break;
    const int digit = c - '0';
    // Tested before the multiplication because signed overflow is undefined. 9223372036854775808,
    // one above the maximum, returns 0.
    if (id > (std::numeric_limits<int64_t>::max() - digit) / 10) return 0;
    id = id * 10 + digit;
  }
  return id;
}

}  // namespace meetinglist

ConferenceListData::ConferenceListData(meetinglist::RootSource root) : root_(std::move(root)) {}

void ConferenceListData::AddMeeting(const meeting::MeetingInfo& info) {
  const int64_t id = info.mid.GetID();
  std::lock_guard<std::mutex> hold(lock_);
  listedMeetings_[id] = info;
  knownMeetings_[id] = info;
}

std::optional<meeting::MeetingInfo> ConferenceListData::FindMeeting(int64_t id) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (auto listed = listedMeetings_.find(id); listed != listedMeetings_.end())
    return listed->second;
  if (auto known = knownMeetings_.find(id); known != knownMeetings_.end()) return known->second;
  return std::nullopt;
}

meeting::MeetingInfo ConferenceListData::GetMeeting(int64_t id) {
  if (std::optional<meeting::MeetingInfo> cached = FindMeeting(id)) return *cached;
  meeting::MeetingInfo fetched;
  meetinglist::ArrangeUse arrange(root_);
  if (arrange && arrange->QueryMeeting(meeting::MID(id), &fetched, kDetailTimeoutMs) == 0) {
    std::lock_guard<std::mutex> hold(lock_);
    // Stored only as known, so looking a meeting up does not make it appear in the list.
    knownMeetings_[id] = fetched;
    return fetched;
  }
  return meeting::MeetingInfo();
}

std::map<int64_t, meeting::MeetingInfo> ConferenceListData::CopyListedMeetings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return listedMeetings_;
}

bool ConferenceListData::SendDelete(int64_t id) {
  meetinglist::ArrangeUse arrange(root_);
  return arrange && arrange->DestroyMeeting(meeting::MID(id), u"", kDeleteTimeoutMs) == 0;
}

bool ConferenceListData::DeleteMeeting(int64_t id) {
  if (!SendDelete(id)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  // The known map keeps its entry, so FindMeeting can still describe the meeting.
  listedMeetings_.erase(id);
  return true;
}

std::vector<int64_t> ConferenceListData::DeleteOwnMeetings(const std::string& ownId) {
  std::vector<int64_t> deleted;
  if (ownId.empty()) return deleted;
  // The owned ids are taken under the lock and the requests sent without it:
  // the IM thread that delivers list results must never wait on this walk.
  std::vector<int64_t> owned;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [id, info] : listedMeetings_) {
      if (info.owner.ToString() == ownId) owned.push_back(id);
    }
  }
  for (const int64_t id : owned) {
    if (SendDelete(id)) deleted.push_back(id);
  }
  std::lock_guard<std::mutex> hold(lock_);
  // Erased by id, so a meeting that left the list while the requests ran does no harm.
  for (const int64_t id : deleted) listedMeetings_.erase(id);
  return deleted;
}
