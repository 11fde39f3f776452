// ConferenceListData: the meetings tab's own record of the arranged meetings
// the meeting service reported, so the list, the notice cards and the start
// and join flow can show a meeting without asking the server each time.
//
// Two maps by meeting id: the listed meetings (what the list results
// delivered, until deleted through this holder) and the known meetings
// (everything ever delivered or fetched, never forgotten). Records are
// copied in and out; no caller holds a reference into the maps.
//
// Threads: any. AddMeeting and FindMeeting never wait and are what the IM
// library's callback threads use; GetMeeting and the deletions send requests
// and wait for the service, so they run on workers. No request is sent while
// the lock is held.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "meetinglist/MeetingAccess.h"

class ConferenceListData {
 public:
  static constexpr int kDetailTimeoutMs = 3000;
  static constexpr int kDeleteTimeoutMs = 2000;

  explicit ConferenceListData(meetinglist::RootSource root);

  void AddMeeting(const meeting::MeetingInfo& info);
  // The cached record (listed first, then known); never asks the service.
  std::optional<meeting::MeetingInfo> FindMeeting(int64_t id) const;
  // The cached record, else the service's answer (kept as known); the default
  // record (mid 0, status -1, empty texts) when neither has it. Waits up to
  // kDetailTimeoutMs: never on the IM library's parse thread.
  meeting::MeetingInfo GetMeeting(int64_t id);
  std::map<int64_t, meeting::MeetingInfo> CopyListedMeetings() const;
  // Asks the service to delete the meeting; on success it leaves the listed
  // meetings. False when the request was refused or could not be sent.
  bool DeleteMeeting(int64_t id);
  // Deletes every listed meeting whose owner is ownId (the signed-in
  // account's id text) and returns the ids deleted, ascending. An empty
  // ownId (no one signed in) deletes nothing.
  std::vector<int64_t> DeleteOwnMeetings(const std::string& ownId);

 private:
  bool SendDelete(int64_t id);

  meetinglist::RootSource root_;
  mutable std::mutex lock_;
  std::map<int64_t, meeting::MeetingInfo> listedMeetings_;
  std::map<int64_t, meeting::MeetingInfo> knownMeetings_;
};
