/*
 * Takes the user into one meeting: waits for the meeting window, starts the meeting if the job
 * says so, then joins it and applies the answer to the window. The first step that fails ends the
 * run with its text in failText. The calls block until they are answered or time out, so the
 * caller must be able to wait.
 */
#include "meetinglist/MeetingEntryJob.h"

namespace meetinglist {
namespace {

constexpr std::chrono::seconds kWindowBound{60};

}  // namespace

EntryOutcome RunMeetingEntry(const RootSource& root, MeetingWindowSeam& window,
                             const EntryJob& job) {
  EntryOutcome outcome;
  if (job.mid <= 0) {
    outcome.failText = "会议ID错误，无法启动会议.";
    return outcome;
  }
  // Comes before the request is built, because the request carries the window's handles.
  if (window.WaitUntilCreated(kWindowBound) != 1) {
    outcome.failText = "初始化会议窗口失败.";
    return outcome;
  }
  const meeting::MeetingRequest request = MakeEntryRequest(job.mid, job.password, window.Windows());
  const auto title = [&job](const char* text) {
    if (job.waitTitle) job.waitTitle(text);
  };
  if (job.starts) {
    title("正在启动会议...");
    meeting::MeetingAnswer answer;
    MeetingManagerUse manager(root);
    // Having no manager is reported as a missing connection, so it gets a failure text like any
    // other result.
    outcome.result = manager ? manager->StartMeeting(request, &answer, kEntryTimeoutMs)
                             : meeting::MeetingResultNoConnection;
    outcome.failText = StartFailureText(outcome.result, answer, job.subjectOf);
    if (!outcome.failText.empty()) return outcome;
    // Set before joining, so that the outcome still shows the start when the join then fails.
    outcome.started = true;
  }
  title("正在进入会议...");
  meeting::MeetingAnswer answer;
  {
    // Held only for the call, and released before the window is given its settings.
    MeetingManagerUse manager(root);
    outcome.result = manager ? manager->JoinMeeting(request, &answer, kEntryTimeoutMs)
                             : meeting::MeetingResultNoConnection;
  }
  outcome.failText = JoinFailureText(outcome.result, answer);
  if (!outcome.failText.empty()) return outcome;
  window.ApplyJoinSettings(ReadJoinAnswer(answer));
  outcome.joined = true;
  return outcome;
}

}  // namespace meetinglist
