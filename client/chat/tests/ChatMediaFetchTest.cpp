// A chat window's pictures and voice files named by received messages:
// fetched through the real media file manager (over a recording IM file
// manager), at most five at a time, shown when they arrive, fetched again
// after a failure.
#include <gtest/gtest.h>

#include <memory>

#include "ChatSendTestSupport.h"
#include "FakeFileManager.h"
#include "chat/ChatMediaFetch.h"
#include "chat/ChatPageHtml.h"
#include "gdi/Codec.h"
#include "testsupport/TempDir.h"

namespace {

using chattest::FakeFileManager;
using chattest::RecordingHost;

// Follows media files from a received message to the chat page. QueueMessageMedia reads the tags
// and queues unknown files, OnStartTimer turns a queued file into a running download through
// files_, and the OnFileRecv calls report its end. OnShowTimer then hands the outcome to host_,
// which records the pictures it is told to show. The tests call both timers themselves, so the
// counts between two ticks are exact. Only the request to im_ travels on another thread and has to
// be waited for.
constexpr char kSelf[] = "alice@localhost";
constexpr char kBob[] = "bob@localhost";
constexpr char kSkin[] = "/skin";

// Completes the last digit of a GUID-shaped key, so n has to stay within 0 to 9; 10 would make the
// key one character too long.
std::string Key(int n) { return "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F" + std::to_string(n); }
std::string PictureTag(const std::string& key) { return "[i:" + key + ":png]"; }

std::string PngBytes() {
  gdi::Bitmap bitmap(4, 4);
  std::vector<uint8_t> bytes;
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 90, bytes), gdi::CodecError::None);
  return std::string(bytes.begin(), bytes.end());
}

TEST(ChatMediaTags, OnlyPicturesAndVoiceInTheirOrder) {
  // The e and v tags are dropped, the latter although it has a key, so K3 is missing from the
  // result. Kinds i and a stay in message order with their detail unsplit.
  const auto tags = ChatMediaFetch::ExtractMediaTags("a[e:微笑:][i:K1:png]b[a:K2:qva&900][v:K3:][i:K4:jpg]");
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0], (ChatMarkupTag{"i", "K1", "png"}));
  EXPECT_EQ(tags[1], (ChatMarkupTag{"a", "K2", "qva&900"}));
  EXPECT_EQ(tags[2], (ChatMarkupTag{"i", "K4", "jpg"}));
  EXPECT_TRUE(ChatMediaFetch::ExtractMediaTags("plain [e:x:]").empty());
}

class ChatMediaFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    files_ = std::make_unique<CFileMgr>(FileManagerAccess{[this] { return &im_; }, [] {}}, nullptr,
                                        std::chrono::milliseconds(1));
    files_->Init(kSelf);
  }
  void TearDown() override {
    // The fetcher was given a plain pointer to the file manager, so it is destroyed before the
    // manager shuts down and goes away.
    media_.reset();
    files_->UnInit();
    files_.reset();
  }
  ChatMediaFetch& Open(ChatTargetKind kind, const std::string& target) {
    // Replaces any earlier fetcher, so a reference returned by a previous call becomes invalid.
    media_ = std::make_unique<ChatMediaFetch>(kind, target, kSelf, files_.get(), host_, kSkin);
    return *media_;
  }
  bool DownloadsAsked(size_t count) {
    // The list is not cleared between steps, so count is the total since the test began: a second
    // request for the same file is awaited with 2.
    return im_.monitor.WaitFor([&] { return im_.downloads.size() >= count; });
  }
  std::vector<std::string> ShownPaths() {
    std::vector<std::string> paths;
    for (const auto& p : host_.pictures) paths.push_back(p.path);
    return paths;
  }
  static std::string Skin(const char* name) { return std::string(kSkin) + "/" + name; }

  testsupport::TempDir dir_{"qv-chat-media"};
  FakeFileManager im_;
  std::unique_ptr<CFileMgr> files_;
  RecordingHost host_;
  std::unique_ptr<ChatMediaFetch> media_;
};

TEST_F(ChatMediaFetchTest, SevenPicturesFetchFiveAtATimeOnePerTick) {
  ChatMediaFetch& media = Open(ChatTargetContact, kBob);
  std::string markup;
  for (int i = 0; i < 7; ++i) markup += PictureTag(Key(i));
  // The last argument is true for a newly arrived message and false for one loaded from history;
  // it decides whether showing a picture may scroll the page.
  media.QueueMessageMedia(markup, kBob, true);
  EXPECT_EQ(media.LastMediaId(), Key(6));
  EXPECT_EQ(media.GetCounts().queued, 7u);

  media.OnStartTimer();
  EXPECT_EQ(media.GetCounts().running, 1u);  // one per tick
  // Seven ticks in all: the first five start a download each, the last two find five running and
  // start nothing, which leaves 7 - 5 = 2 queued.
  for (int i = 0; i < 6; ++i) media.OnStartTimer();
  EXPECT_EQ(media.GetCounts().running, 5u);
  EXPECT_EQ(media.GetCounts().queued, 2u);
  ASSERT_TRUE(DownloadsAsked(5));
  // The loading picture appears when a download starts, so there are five of them and none yet for
  // the two files still waiting.
  EXPECT_EQ(ShownPaths(), std::vector<std::string>(5, Skin(ChatMediaFetch::kLoadingPicture)));

  const std::string png = PngBytes();
  // A complete file frees its slot at once, before it is shown, so running drops from 5 to 4 and
  // the next start tick can take another file.
  files_->OnFileRecvProgress(Key(0), png.size(), png.size(), png.data());
  EXPECT_EQ(media.GetCounts().running, 4u);
  media.OnStartTimer();
  EXPECT_EQ(media.GetCounts().running, 5u);
  EXPECT_EQ(media.GetCounts().queued, 1u);

  // Drops the loading pictures, so that the checks below see just what the show ticks add.
  host_.pictures.clear();
  media.OnShowTimer();
  ASSERT_EQ(host_.pictures.size(), 1u);
  EXPECT_EQ(host_.pictures[0].key, Key(0));
  EXPECT_EQ(host_.pictures[0].path, files_->GetFilePath(Key(0)));
  EXPECT_FALSE(host_.pictures[0].scroll);  // not the message's last picture
  media.OnShowTimer();
  EXPECT_EQ(host_.pictures.size(), 1u);  // one finished file per tick, none left
}

// Without a skin folder of its own (the running program gives none) the
// waiting pictures come from the page's skin folder.
TEST_F(ChatMediaFetchTest, WithoutAFolderTheWaitingPicturesAreThePagesOwn) {
  // Built directly, since Open would pass kSkin; the empty folder is the case under test.
  media_ = std::make_unique<ChatMediaFetch>(ChatTargetContact, kBob, kSelf, files_.get(), host_, "");
  media_->QueueMessageMedia(PictureTag(Key(3)), kBob, true);
  media_->OnStartTimer();
  EXPECT_EQ(ShownPaths(), std::vector<std::string>{ChatSkinPicture(ChatMediaFetch::kLoadingPicture)});
  ASSERT_TRUE(DownloadsAsked(1));
  // The failure is reported through the file manager, but its picture appears with the next show
  // tick.
  files_->OnFileRecvFailed(Key(3));
  host_.pictures.clear();
  media_->OnShowTimer();
  EXPECT_EQ(ShownPaths(), std::vector<std::string>{ChatSkinPicture(ChatMediaFetch::kFailedPicture)});
}

TEST_F(ChatMediaFetchTest, APictureNamedTwiceIsFetchedOnce) {
  ChatMediaFetch& media = Open(ChatTargetGroup, "4242");
  media.QueueMessageMedia(PictureTag(Key(1)), kBob, true);
  media.OnStartTimer();
  // The second mention comes from another sender while the first download is still running; it
  // joins that download, so neither a queue entry nor a second slot is used.
  media.QueueMessageMedia("again" + PictureTag(Key(1)), "carol@localhost", true);
  media.OnStartTimer();
  EXPECT_EQ(media.GetCounts().queued, 0u);
  EXPECT_EQ(media.GetCounts().running, 1u);
  const std::string png = PngBytes();
  files_->OnFileRecvProgress(Key(1), png.size(), png.size(), png.data());
  EXPECT_EQ(media.GetCounts().running, 0u);
  // The request reaches the IM file manager on the file manager's worker.
  ASSERT_TRUE(DownloadsAsked(1));
  // The wait is satisfied by one or more requests; this check rules out a second one.
  EXPECT_EQ(im_.monitor.Read([&] { return im_.downloads.size(); }), 1u);
}

TEST_F(ChatMediaFetchTest, AFailedPictureShowsSoAndIsFetchedAgainOnRequest) {
  ChatMediaFetch& media = Open(ChatTargetContact, kBob);
  media.QueueMessageMedia(PictureTag(Key(2)), kBob, true);
  media.OnStartTimer();
  ASSERT_TRUE(DownloadsAsked(1));
  files_->OnFileRecvFailed(Key(2));
  EXPECT_EQ(media.GetCounts().failed, 1u);
  host_.pictures.clear();
  media.OnShowTimer();
  ASSERT_EQ(host_.pictures.size(), 1u);
  EXPECT_EQ(host_.pictures[0].path, Skin(ChatMediaFetch::kFailedPicture));
  // The only picture of a new message is also its last, so even the failure picture scrolls the
  // page.
  EXPECT_TRUE(host_.pictures[0].scroll);

  host_.pictures.clear();
  // The retry changes the picture and clears the failed count immediately, without a tick. The new
  // request goes out with the next start tick, as the second in the list.
  media.RetryFailed();
  EXPECT_EQ(ShownPaths(), std::vector<std::string>{Skin(ChatMediaFetch::kQueuedAgainPicture)});
  EXPECT_EQ(media.GetCounts().failed, 0u);
  media.OnStartTimer();
  ASSERT_TRUE(DownloadsAsked(2));
}

TEST_F(ChatMediaFetchTest, VoiceFilesAreFetchedButTheirElementStays) {
  ChatMediaFetch& media = Open(ChatTargetContact, kBob);
  // The part before "&" in the detail becomes the extension: "qva&2000" gives "qva", while "qva"
  // alone gives none.
  media.QueueMessageMedia("[a:" + Key(3) + ":qva&2000][a:" + Key(4) + ":qva]", kBob, true);
  EXPECT_EQ(files_->GetFileExtension(Key(3)), "qva");
  EXPECT_EQ(files_->GetFileExtension(Key(4)), "");  // no "&": no extension
  EXPECT_TRUE(host_.pictures.empty());
  media.OnStartTimer();
  ASSERT_TRUE(DownloadsAsked(1));
  host_.pictures.clear();
  const std::string voice = "QVO1 voice bytes";
  files_->OnFileRecvProgress(Key(3), voice.size(), voice.size(), voice.data());
  ASSERT_FALSE(files_->GetFilePath(Key(3)).empty());
  media.OnShowTimer();
  // The show tick uses up the finished entry without telling the host of a picture, since a voice
  // element is not an image to swap.
  EXPECT_TRUE(host_.pictures.empty());
  EXPECT_EQ(media.GetCounts().finished, 0u);
}

TEST_F(ChatMediaFetchTest, KnownAndOwnFilesAreShownNeverFetched) {
  ChatMediaFetch& media = Open(ChatTargetContact, kBob);
  files_->SetFilePath(Key(5), "/pictures/known.png");
  // The two keys take different ways. Key(5) has a path on record and is shown during this call,
  // with no tick. Key(6) has none, and as the sender is the own account it is not queued.
  media.QueueMessageMedia(PictureTag(Key(5)) + PictureTag(Key(6)), kSelf, false);
  ASSERT_EQ(host_.pictures.size(), 1u);
  EXPECT_EQ(host_.pictures[0].path, "/pictures/known.png");
  EXPECT_FALSE(host_.pictures[0].scroll);  // history: no scrolling
  EXPECT_EQ(media.GetCounts().queued, 0u);  // an own file not here stays a placeholder
}

TEST_F(ChatMediaFetchTest, KeysThatCouldNameSomethingElseAreIgnored) {
  ChatMediaFetch& media = Open(ChatTargetContact, kBob);
  // The names hold path separators, a colon written as its escape "&qvco;", and a blank. They are
  // refused while queueing, so not even a loading picture is shown.
  media.QueueMessageMedia("[i:../../etc/passwd:png][i:a&qvco;b:png][i:x y:png]", kBob, true);
  EXPECT_EQ(media.GetCounts().queued, 0u);
  EXPECT_TRUE(host_.pictures.empty());
}

TEST_F(ChatMediaFetchTest, ATemporaryChatNeverFetches) {
  ChatMediaFetch& media = Open(ChatTargetTemporary, "4242|bob@localhost");
  media.QueueMessageMedia(PictureTag(Key(7)), kBob, true);
  // The file is accepted into the queue, but start ticks do not move it for this kind of chat:
  // after three of them it is still queued.
  for (int i = 0; i < 3; ++i) media.OnStartTimer();
  EXPECT_EQ(media.GetCounts().queued, 1u);
  EXPECT_EQ(media.GetCounts().running, 0u);
  EXPECT_TRUE(im_.monitor.Read([&] { return im_.downloads.empty(); }));
}

}  // namespace
