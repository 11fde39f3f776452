// Avatar and file transfers against the file service stand-in
// (tools/fileservice) on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/session/SessionEntry.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/FileService.h"
#include "testsupport/Monitor.h"
#include "testsupport/Net.h"
#include "testsupport/TempDir.h"

namespace network::session {
namespace {

using network::base::SocketAddress;

// Runs avatar and file transfers against the file service and checks bytes, progress, request text
// and failures. The TransferTest fixture makes one file session and one avatar session on the
// shared singletons and connects both to a single Recorder, so their reports land in the same
// lists. The usual course is Start, a transfer call, then Finish, which waits for an error or a
// final step and drains both pools before the results are read; Reset clears the lists for another
// transfer. RandomBytes repeats its content for a given size and seed.
std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A GUID-shaped id of 36 characters.
std::string FileId(int n) {
  // Thirty-two hex digits, four hyphens and the terminator make 37. FileId(1) ends in
  // 000000001eef, as 1 * 7919 is 1eef in hex.
  char text[37];
  std::snprintf(text, sizeof(text), "%08x-0000-4000-8000-%012x", n, n * 7919);
  return text;
}

// Everything a session reports, in order, with a wait for the end.
// Bounds a hang only.
constexpr std::chrono::seconds kHangLimit{120};

// Handlers store their reports inside Update, so a waiting test thread can evaluate its condition
// on the same lists.
struct Recorder : sigslot::has_slots<> {
  struct Step {
    int done;
    int total;
  };
  // Disconnects while the members still exist; left to the base destructor, it would happen after
  // the Monitor and the lists were destroyed.
  ~Recorder() override { disconnect_all(); }

  void OnSend(std::string, int sent, int total) {
    waiter.Update([&] { steps.push_back({sent, total}); });
  }
  void OnData(std::string, int received, int total, char* buffer) {
    waiter.Update([&] {
      steps.push_back({received, total});
      // Only the last report copies the buffer, when all total bytes are in it; earlier ones leave
      // just a progress step.
      if (received == total) data.assign(buffer, static_cast<size_t>(total));
    });
  }
  // File and avatar sessions report different enum types; as a template that stores int, one
  // handler serves both and one list holds either.
  template <class Code>
  void OnError(std::string, Code code) {
    waiter.Update([&] { errors.push_back(static_cast<int>(code)); });
  }
  // An error ends the wait, and so does a last step whose done equals its total: 900 of 1000 keeps
  // waiting, 1000 of 1000 stops. A transfer that emits nothing never meets the condition, so tests
  // expecting silence call Drain instead.
  bool WaitForEnd() {
    return waiter.WaitFor(
        [&] {
          return !errors.empty() || (!steps.empty() && steps.back().done == steps.back().total);
        },
        kHangLimit);
  }

  ::testsupport::Monitor waiter;
  std::vector<Step> steps;
  std::vector<int> errors;
  std::string data;
};

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(::testsupport::ToolPath("fileservice")))
        << "tools/fileservice is not built in this tree";
    files_ = CreateFileSession(AsyncFileTaskManager::GetInstance());
    avatars_ = CreateAvatarSession(AvatarTaskPool::GetInstance());
    files_->SignalSendProgress.connect(&recorder_, &Recorder::OnSend);
    files_->SignalRecvData.connect(&recorder_, &Recorder::OnData);
    files_->SignalSendError.connect(&recorder_, &Recorder::OnError<IFileSession::FileSessionError>);
    files_->SignalRecvError.connect(&recorder_, &Recorder::OnError<IFileSession::FileSessionError>);
    avatars_->SignalUploadProgress.connect(&recorder_, &Recorder::OnSend);
    avatars_->SignalDownloadData.connect(&recorder_, &Recorder::OnData);
    avatars_->SignalUploadError.connect(&recorder_,
                                        &Recorder::OnError<IAvatarSession::TransportError>);
    avatars_->SignalDownloadError.connect(&recorder_,
                                          &Recorder::OnError<IAvatarSession::TransportError>);
  }
  void TearDown() override {
    // The sessions go first, since they were created from the handles that ShutdownSingletons
    // frees.
    delete files_;
    delete avatars_;
    ShutdownSingletons();  // runs what is still queued
  }

  // Repeated calls within one test share the store and the requests file, because both paths lie
  // in the fixture's directory.
  std::unique_ptr<::testsupport::FileService> Start(const std::string& fault = {},
                                                    uint64_t max_file_bytes = 0) {
    ::testsupport::FileService::Options options;
    options.data_dir = dir_.path() / "store";
    options.fault = fault;
    options.requests_file = dir_.path() / "requests";
    options.max_file_bytes = max_file_bytes;
    return std::make_unique<::testsupport::FileService>(options);
  }
  static SocketAddress At(const ::testsupport::FileService& service) {
    return SocketAddress("127.0.0.1", service.port());
  }
  // Waits for the end of the transfer and for every emission queued behind it.
  void Finish() {
    // A failed ASSERT leaves only this function: the drains are skipped and the calling test
    // carries on.
    ASSERT_TRUE(recorder_.WaitForEnd());
    AsyncFileTaskManager::GetInstance()->manager->Drain();
    AvatarTaskPool::GetInstance()->pool->Drain();
  }
  // Needed before a further transfer whose end is awaited, because an old final step or error
  // would satisfy WaitForEnd at once.
  void Reset() {
    recorder_.waiter.Update([&] {
      recorder_.steps.clear();
      recorder_.errors.clear();
      recorder_.data.clear();
    });
  }
  // Reads the steps without the Monitor, so call it after Finish, when the pools are drained.
  std::vector<int> Done() {
    std::vector<int> done;
    for (const auto& step : recorder_.steps) done.push_back(step.done);
    return done;
  }

  ::testsupport::TempDir dir_;
  Recorder recorder_;
  // Null until SetUp has passed its tool check. If that check fails, TearDown still runs, and
  // deleting null does nothing.
  IFileSession* files_ = nullptr;
  IAvatarSession* avatars_ = nullptr;
};

TEST_F(TransferTest, FilesGoUpAndComeBackByteForByte) {
  auto service = Start();
  // The last is large enough for its pages to be faulted in beside the copy
  // and the receive, and ends inside a page.
  const size_t sizes[] = {1, 5, 1000, 65537, 3 * 1024 * 1024 + 17, 24 * 1024 * 1024 + 4093};
  int n = 0;
  for (size_t size : sizes) {
    Reset();
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size));
    const FileInfo info{kFileTypeChatPicture, FileId(++n), 1};
    ASSERT_TRUE(files_->StartUploadTo(At(*service), "10002", info, bytes.data(),
                                      static_cast<int>(bytes.size())));
    Finish();
    ASSERT_TRUE(recorder_.errors.empty()) << "upload of " << size;
    Reset();
    ASSERT_TRUE(files_->StartDownload(At(*service), info.file_id, info.kind));
    Finish();
    ASSERT_TRUE(recorder_.errors.empty()) << "download of " << size;
    EXPECT_EQ(recorder_.data.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't make the framework print megabytes of
    // content.
    EXPECT_TRUE(recorder_.data == bytes) << "the bytes of " << size << " came back changed";
  }
  EXPECT_GT(files_->GetSentBytes(), 0);
  EXPECT_GT(files_->GetRecvBytes(), 0);
}

TEST_F(TransferTest, AvatarsGoUpAndComeBackByteForByte) {
  auto service = Start();
  const std::string picture = RandomBytes(40000, 7);
  const AvatarInfo info{1, "10001", 2};
  ASSERT_TRUE(
      avatars_->UploadAvatar(At(*service), info, picture.data(), static_cast<int>(picture.size())));
  Finish();
  ASSERT_TRUE(recorder_.errors.empty());
  Reset();
  ASSERT_TRUE(avatars_->DownloadAvatar(At(*service), "10001", 1));
  Finish();
  ASSERT_TRUE(recorder_.errors.empty());
  EXPECT_TRUE(recorder_.data == picture);
  // An id nobody stored is announced with length 0: the download fails.
  Reset();
  ASSERT_TRUE(avatars_->DownloadAvatar(At(*service), "99999", 1));
  Finish();
  // The avatar session treats a length of 0 as a failure, whereas a file download in the same
  // situation ends without any signal.
  EXPECT_EQ(recorder_.errors, std::vector<int>{IAvatarSession::kTransferFailed});
}

TEST_F(TransferTest, UploadsReportProgressPerPieceAndTheLastAfterTheAnswer) {
  auto service = Start();
  // The rows follow from pieces of a tenth of the length, rounded down, until the rest is below 15
  // % and goes whole. For 105 the tenth is 10 and the limit 15.75 counts as 15, so the 15 bytes
  // left after 90 still give up one tenth, then 5 remain. For 5 the tenth would be 0, and
  // everything goes at once.
  struct Case {
    int length;
    std::vector<int> steps;
  } cases[] = {
      {1000, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
      {5, {5}},
      // A remainder of 15 is not below 15 % of 105: one more tenth, then the rest.
      {105, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 105}},
      // 105 left after 900 is below 15 % of 1005: it goes as one piece.
      {1005, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1005}},
  };
  int n = 100;
  for (const Case& c : cases) {
    const std::string bytes = RandomBytes(static_cast<size_t>(c.length), 3);
    Reset();
    // The raised n also names the avatar below, so each row works with ids that no earlier row has
    // stored.
    ASSERT_TRUE(files_->StartUploadTo(At(*service), "a", FileInfo{1, FileId(++n), 1}, bytes.data(),
                                      c.length));
    Finish();
    EXPECT_EQ(Done(), c.steps) << "file of " << c.length;
    Reset();
    ASSERT_TRUE(avatars_->UploadAvatar(At(*service), AvatarInfo{1, std::to_string(n), 1},
                                       bytes.data(), c.length));
    Finish();
    EXPECT_EQ(Done(), c.steps) << "avatar of " << c.length;
  }
}

TEST_F(TransferTest, RequestsCarryReceiversInOrderAndEscapeEveryText) {
  auto service = Start();
  const std::string bytes = "12345";
  ASSERT_TRUE(files_->StartUpload(At(*service), {"a", "b<&>"}, FileInfo{3, "id\"'</fileid>", 9},
                                  bytes.data(), 5));
  Finish();
  ASSERT_TRUE(avatars_->UploadAvatar(At(*service), AvatarInfo{3, "g<1>", 7}, bytes.data(), 5));
  // Without a Reset the file upload's final step still satisfies WaitForEnd, so it is the Drain in
  // Finish that waits for the avatar.
  Finish();
  const std::string requests = service->RequestsText();
  // Receivers must appear in the order given, and between them the two texts exercise all five XML
  // escapes: ampersand, both angle brackets, quote and apostrophe.
  EXPECT_NE(requests.find("<fileinfo><destids><destid>a</destid><destid>b&lt;&amp;&gt;</destid>"
                          "</destids><filetype>3</filetype><fileid>id&quot;&apos;&lt;/fileid&gt;"
                          "</fileid><fileformat>9</fileformat></fileinfo>"),
            std::string::npos)
      << requests;
  // Type 3 has to be written as Group and format 7 as unkown, spelled exactly so, since the
  // comparison is literal.
  EXPECT_NE(requests.find("<avatar><operation>put</operation><avatarid>g&lt;1&gt;</avatarid>"
                          "<filetype>Group</filetype><fileformat>unkown</fileformat>"
                          "<filelength>5</filelength></avatar>"),
            std::string::npos)
      << requests;
}

// Each call spoils a single argument: the address, the port, the data pointer, the length, the
// type, the id or the format. The refusal has to come as a false return, not as a signal.
TEST_F(TransferTest, RefusedArgumentsQueueNothingAndEmitNothing) {
  const SocketAddress good("127.0.0.1", 9);
  const char* data = "x";
  EXPECT_FALSE(files_->StartUploadTo(SocketAddress(), "a", FileInfo{1, "id", 1}, data, 1));
  EXPECT_FALSE(
      files_->StartUploadTo(SocketAddress("127.0.0.1", 0), "a", FileInfo{1, "id", 1}, data, 1));
  EXPECT_FALSE(files_->StartUploadTo(good, "a", FileInfo{1, "id", 1}, nullptr, 1));
  EXPECT_FALSE(files_->StartUploadTo(good, "a", FileInfo{1, "id", 1}, data, 0));
  EXPECT_FALSE(files_->StartUploadTo(good, "a", FileInfo{0, "id", 1}, data, 1));
  EXPECT_FALSE(files_->StartUploadTo(good, "a", FileInfo{1, "", 1}, data, 1));
  EXPECT_FALSE(files_->StartUploadTo(good, "a", FileInfo{1, "id", 0}, data, 1));
  EXPECT_FALSE(files_->StartDownload(good, FileId(1), 0));
  EXPECT_FALSE(files_->StartDownload(good, "", 1));
  EXPECT_FALSE(avatars_->UploadAvatar(good, AvatarInfo{0, "1", 1}, data, 1));
  EXPECT_FALSE(avatars_->UploadAvatar(good, AvatarInfo{1, "", 1}, data, 1));
  EXPECT_FALSE(avatars_->UploadAvatar(good, AvatarInfo{1, "1", 0}, data, 1));
  EXPECT_FALSE(avatars_->UploadAvatar(good, AvatarInfo{1, "1", 1}, nullptr, 1));
  EXPECT_FALSE(avatars_->DownloadAvatar(good, "1", 0));
  EXPECT_FALSE(avatars_->DownloadAvatar(SocketAddress(), "1", 1));
  // Draining first gives a wrongly queued transfer time to run and report, otherwise the empty
  // lists would prove little.
  AsyncFileTaskManager::GetInstance()->manager->Drain();
  AvatarTaskPool::GetInstance()->pool->Drain();
  EXPECT_TRUE(recorder_.steps.empty());
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(TransferTest, AnIdOf35CharactersFailsWithoutConnecting) {
  // Nothing listens on the port: a connection attempt would report 4.
  const ::testsupport::RefusingTcpPort refusing;
  const SocketAddress nobody("127.0.0.1", refusing.port());
  // Dropping the first character leaves 35. The call still returns true, unlike one with an empty
  // id: the length is judged later and reported through the error signal.
  ASSERT_TRUE(files_->StartDownload(nobody, FileId(1).substr(1), 1));
  Finish();
  EXPECT_EQ(recorder_.errors, std::vector<int>{IFileSession::kArgumentError});
  EXPECT_EQ(files_->GetSentBytes(), 0);
  Reset();
  // The counter-check: with all 36 characters the same port does produce a connect error, so the
  // earlier result came from the id alone.
  ASSERT_TRUE(files_->StartDownload(nobody, FileId(1), 1));
  Finish();
  EXPECT_EQ(recorder_.errors, std::vector<int>{IFileSession::kConnectError});
}

// Each failure of the service is reported once, on the error signal of the
// transfer's direction, and no final progress follows it.
TEST_F(TransferTest, ServiceFailuresAreReportedOnce) {
  struct Case {
    const char* fault;
    bool upload;
    bool avatar;
    int error;  // 0: success without any emission
  } cases[] = {
      {"cut-challenge", true, false, IFileSession::kTransferError},
      {"cut-challenge", false, false, IFileSession::kTransferError},
      {"cut-challenge", true, true, IAvatarSession::kTransferFailed},
      {"cut-challenge", false, true, IAvatarSession::kTransferFailed},
      {"short-answer", true, false, IFileSession::kTransferError},
      {"zero-length", false, false, 0},
      {"zero-length", false, true, IAvatarSession::kTransferFailed},
      {"negative-length", false, false, IFileSession::kTransferError},
      {"negative-length", false, true, IAvatarSession::kTransferFailed},
      {"huge-length", false, true, IAvatarSession::kTransferFailed},
  };
  const std::string bytes = RandomBytes(1000, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.upload ? " upload" : " download") +
                 (c.avatar ? " avatar" : " file"));
    // A new service for each row, since the fault is fixed when it starts.
    auto service = Start(c.fault);
    Reset();
    if (c.avatar && c.upload) {
      ASSERT_TRUE(avatars_->UploadAvatar(At(*service), AvatarInfo{1, "5", 1}, bytes.data(), 1000));
    } else if (c.avatar) {
      ASSERT_TRUE(avatars_->DownloadAvatar(At(*service), "5", 1));
    } else if (c.upload) {
      ASSERT_TRUE(
          files_->StartUploadTo(At(*service), "a", FileInfo{1, FileId(5), 1}, bytes.data(), 1000));
    } else {
      ASSERT_TRUE(files_->StartDownload(At(*service), FileId(5), 1));
    }
    // Finish can't be used for a silent success: nothing would satisfy WaitForEnd, and it would
    // sit out the whole hang limit of 120 seconds.
    if (c.error == 0) {
      AsyncFileTaskManager::GetInstance()->manager->Drain();
      EXPECT_TRUE(recorder_.steps.empty());
      EXPECT_TRUE(recorder_.errors.empty());
      continue;
    }
    Finish();
    // Comparing with a one-element list checks the code and also that it was reported exactly
    // once.
    EXPECT_EQ(recorder_.errors, std::vector<int>{c.error});
    // Progress made before the failure is allowed, such as pieces of an upload already sent, but
    // no step may claim completion.
    for (const auto& step : recorder_.steps) EXPECT_LT(step.done, step.total);
  }
}

TEST_F(TransferTest, AnnouncedLengthsAboveTheCapFailInsteadOfAllocating) {
  auto service = Start("huge-length");
  // Sets the cap explicitly to 1 MiB so that the outcome doesn't hang on the manager's default.
  // The missing steps then show that the transfer failed before any data was reported.
  AsyncFileTaskManager::GetInstance()->manager->SetMaxFileBytes(1024 * 1024);
  ASSERT_TRUE(files_->StartDownload(At(*service), FileId(8), 1));
  Finish();
  EXPECT_EQ(recorder_.errors, std::vector<int>{IFileSession::kTransferError});
  EXPECT_TRUE(recorder_.steps.empty());
}

TEST_F(TransferTest, AnUploadAboveTheServiceLimitIsTurnedAwayAndNothingIsStored) {
  auto service = Start({}, 1000);
  // One byte over the limit of 1000 given to Start, the smallest size that has to be turned away.
  const std::string bytes = RandomBytes(1001, 13);
  ASSERT_TRUE(files_->StartUploadTo(At(*service), "a", FileInfo{1, FileId(9), 1}, bytes.data(),
                                    static_cast<int>(bytes.size())));
  Finish();
  EXPECT_EQ(recorder_.errors, std::vector<int>{IFileSession::kTransferError});
  Reset();
  ASSERT_TRUE(files_->StartDownload(At(*service), FileId(9), 1));
  // If the refused upload had been stored, this download would report steps; an unknown file id
  // ends silently, so only a drain can mark the end.
  AsyncFileTaskManager::GetInstance()->manager->Drain();
  EXPECT_TRUE(recorder_.steps.empty()) << "an unknown id is announced with length 0";
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(TransferTest, ASessionDeletedWithTransfersQueuedHearsNothingMore) {
  auto service = Start();
  const std::string bytes = RandomBytes(200000, 5);
  IFileSession* doomed = CreateFileSession(AsyncFileTaskManager::GetInstance());
  // A recorder of its own, so that only the doomed session's signals are counted; it outlives that
  // session.
  Recorder late;
  doomed->SignalSendProgress.connect(&late, &Recorder::OnSend);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(doomed->StartUploadTo(At(*service), "a", FileInfo{1, FileId(40 + i), 1},
                                      bytes.data(), static_cast<int>(bytes.size())));
  }
  // Progress may still arrive until the delete returns; none may come after it.
  delete doomed;
  const size_t before = late.waiter.Read([&] { return late.steps.size(); });
  // Lets whatever is left of the three uploads play out, so a late emission would raise the count
  // taken just before.
  AsyncFileTaskManager::GetInstance()->manager->Drain();
  EXPECT_EQ(late.waiter.Read([&] { return late.steps.size(); }), before);
}

}  // namespace
}  // namespace network::session
