// The road of a message the user sends: plain text made from the markup,
// the rate limit, the own message shown at once, uploads through the real
// media file manager (over a recording IM file manager) gating the send
// worker, and voice messages from the recorder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "ChatSendTestSupport.h"
#include "FakeFileManager.h"
#include "chat/ChatMarkup.h"
#include "chat/ChatSendPath.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using chattest::FakeFileManager;
using chattest::RecordingHost;
using chattest::RecordingSender;

constexpr char kKeyA[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kKeyB[] = "1B1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kBob[] = "bob@localhost";

// The tooltip lookup stands in for the emoticon table: an emoticon whose tip is found becomes the
// tip in square brackets, and one without a tip drops out of the text.
TEST(ChatPlainText, MadeFromTheMarkupPartByPart) {
  const std::map<std::string, std::string> tips = {{"微笑", "  微笑 \t"}, {"再见", "再见"}};
  // An unknown name gives an empty string, which is how the "无提示" case reaches the branch that
  // writes nothing.
  auto tooltip = [&](const std::string& name) {
    auto it = tips.find(name);
    return it == tips.end() ? std::string() : it->second;
  };
  // The padded tip "  微笑 \t" has to come out as "[微笑]", so blanks around a tip are trimmed. Media
  // tags turn into a fixed word whatever their key and detail, and the unlisted tag letter z
  // yields nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"[e:微笑:]", "[微笑]"},
      {"[i:AB12:png][i:CD34:jpg]", "[图片][图片]"},
      {"[e:无提示:]", ""},
      {"[a:AB12:qva&3000]", "[语音]"},
      {"[v:AB12:]", "[视频]"},
      {"[m:AB12:]", "[地图]"},
      {"[z:AB12:]", ""},
      {"你好[e:再见:]", "你好[再见]"},
      // Runs reach plain-text readers as typed, entities undone.
      {"a&qvco;b &lt;c&gt;[i:AB12:png]", "a:b <c>[图片]"},
  };
  for (const auto& [markup, plain] : cases) EXPECT_EQ(SynthesizePlainText(markup, tooltip), plain) << markup;
  // Without a lookup function the emoticon counts as one without a tip.
  EXPECT_EQ(SynthesizePlainText("[e:微笑:]", nullptr), "");
}

// Runs real send paths over one shared file manager, host, sender and rate limit. Deliveries come
// from a worker, so tests wait on the sender; results meant for the UI arrive as host tasks, which
// take effect when the test calls RunTasks.
class ChatSendPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the file manager is created and initialised, so that data it keeps under
    // XDG_DATA_HOME lands in the test's temporary directory.
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    files_ = std::make_unique<CFileMgr>(FileManagerAccess{[this] { return &im_; }, [] {}}, nullptr,
                                        std::chrono::milliseconds(1));
    files_->Init("alice@localhost");
  }
  void TearDown() override {
    // The paths hold a raw pointer to the file manager, so they have to be gone before it is shut
    // down and freed.
    paths_.clear();
    files_->UnInit();
    files_.reset();
  }

  // The reference stays valid when a second path is opened, because the vector holds pointers and
  // growing it does not move the paths. It dangles once paths_ is cleared.
  ChatSendPath& Open(ChatTargetKind kind, const std::string& target) {
    paths_.push_back(std::make_unique<ChatSendPath>(kind, target, host_, files_.get(), sender_, limit_));
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(paths_.back()->Start());
    return *paths_.back();
  }
  // Writes a short text under the given name. The bytes are no real image, so tests using it can
  // rely on the path and the extension but not on decoding.
  std::string Picture(const std::string& name) {
    const fs::path path = dir_.path() / "pictures" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "picture bytes of " << name;
    return path.string();
  }
  static ChatSendContent Content(const std::string& markup, std::map<std::string, std::string> pictures = {}) {
    ChatSendContent content;
    content.markup = markup;
    content.pictures = std::move(pictures);
    return content;
  }
  // The IM file manager was asked to send the key.
  bool UploadAsked(const std::string& key) {
    // Waits under the fake's monitor instead of looking once. Tests call this before they report
    // progress or failure, so an upload does not end before it was asked for.
    return im_.monitor.WaitFor([&] {
      for (const auto& sent : im_.sent) {
        if (sent.key == key) return true;
      }
      return false;
    });
  }

  // Members are destroyed in reverse order, so the directory outlives the objects that use files
  // in it.
  testsupport::TempDir dir_{"qv-chat-send"};
  FakeFileManager im_;
  std::unique_ptr<CFileMgr> files_;
  RecordingHost host_;
  RecordingSender sender_;
  // Handed to each path that Open makes, which is what lets a block earned in one window hold in
  // another.
  SendRateLimit limit_;
  std::vector<std::unique_ptr<ChatSendPath>> paths_;
  // The base time passed to OnSend. Because the caller supplies the time, the rate limit is tested
  // without real waiting.
  uint32_t tick_ = 100000;
};

TEST_F(ChatSendPathTest, ATextShowsAtOnceAndGoesOutStyledWithItsPlainText) {
  ChatSendPath& path = Open(ChatTargetContact, kBob);
  host_.tooltips["微笑"] = "微笑";
  ASSERT_EQ(path.OnSend(Content("早[e:微笑:]"), tick_), ChatSendPath::SendResult::Posted);
  EXPECT_EQ(host_.clears, 1);
  ASSERT_EQ(host_.own.size(), 1u);
  EXPECT_EQ(host_.own[0].markup, "早[e:微笑:]");
  EXPECT_EQ(host_.own[0].time, host_.now);

  ASSERT_TRUE(sender_.WaitForDeliveries(1));
  const ChatSendRecord sent = sender_.Delivered()[0];
  EXPECT_EQ(sent.kind, ChatTargetContact);
  EXPECT_EQ(sent.target, kBob);
  EXPECT_EQ(sent.plainText, "早[微笑]");
  EXPECT_EQ(sent.styledMarkup, "<p style='" + host_.CurrentStyleCss() + "' >早[e:微笑:]</p>");
  EXPECT_EQ(sent.time, host_.now);
}

TEST_F(ChatSendPathTest, AnEmptyBoxSendsNothingAndKeepsTheFocus) {
  ChatSendPath& path = Open(ChatTargetContact, kBob);
  EXPECT_EQ(path.OnSend(Content(""), tick_), ChatSendPath::SendResult::Empty);
  EXPECT_EQ(host_.focuses, 1);
  EXPECT_EQ(host_.clears, 0);
  EXPECT_TRUE(host_.own.empty());
}

TEST_F(ChatSendPathTest, TooFastIsRefusedInEveryWindowAndKeepsTheInput) {
  ChatSendPath& first = Open(ChatTargetContact, kBob);
  ChatSendPath& second = Open(ChatTargetGroup, "4242");
  // Four sends at offsets 0, 100, 200 and 300 pass; the fifth, at 400, is the first one refused.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(first.OnSend(Content("hi"), tick_ + 100 * i), ChatSendPath::SendResult::Posted) << i;
  }
  EXPECT_EQ(first.OnSend(Content("hi"), tick_ + 400), ChatSendPath::SendResult::TooFast);
  // The block is the process's: another window is refused too.
  EXPECT_EQ(second.OnSend(Content("hi"), tick_ + 1000), ChatSendPath::SendResult::TooFast);
  EXPECT_EQ(host_.notices, (std::vector<std::string>{"发送太频繁.", "发送太频繁."}));
  EXPECT_EQ(host_.clears, 4);
  EXPECT_EQ(host_.own.size(), 4u);
  // This is tick 103300, 3000 after the last accepted send at 100300 but only 2900 after the first
  // refusal and 2300 after the second, so refused tries do not push the end of the block back.
  EXPECT_EQ(second.OnSend(Content("hi"), tick_ + 300 + 3000), ChatSendPath::SendResult::Posted);
  ASSERT_TRUE(sender_.WaitForDeliveries(5));
}

TEST_F(ChatSendPathTest, ATextOvertakesAPictureStillUploading) {
  ChatSendPath& path = Open(ChatTargetContact, kBob);
  const std::string a = Picture("a.png");
  const std::string b = Picture("b.png");
  const std::string markup = "[i:" + std::string(kKeyA) + ":png][i:" + kKeyB + ":png]";
  ASSERT_EQ(path.OnSend(Content(markup, {{kKeyB, b}, {kKeyA, a}}), tick_), ChatSendPath::SendResult::Posted);
  // Shown from the local copies at once; the last one scrolls the page.
  ASSERT_EQ(host_.pictures.size(), 2u);
  EXPECT_EQ(host_.pictures[0].key, kKeyA);
  EXPECT_FALSE(host_.pictures[0].scroll);
  EXPECT_EQ(host_.pictures[1].key, kKeyB);
  EXPECT_TRUE(host_.pictures[1].scroll);
  EXPECT_EQ(path.LastMediaId(), kKeyB);
  ASSERT_TRUE(UploadAsked(kKeyA));
  ASSERT_TRUE(UploadAsked(kKeyB));

  ASSERT_EQ(path.OnSend(Content("after"), tick_ + 1000), ChatSendPath::SendResult::Posted);
  // The one delivery that can arrive here is the text, since no upload has been reported finished
  // yet.
  ASSERT_TRUE(sender_.WaitForDeliveries(1));
  EXPECT_EQ(sender_.Delivered()[0].plainText, "after");
  EXPECT_EQ(path.QueuedMessages(), 1u);

  // Progress of 10 out of 10 marks the file as completely sent.
  files_->OnFileSendProgress(kKeyA, 10, 10);
  EXPECT_EQ(path.QueuedMessages(), 1u);  // still waits for the second file
  files_->OnFileSendProgress(kKeyB, 10, 10);
  ASSERT_TRUE(sender_.WaitForDeliveries(2));
  EXPECT_EQ(sender_.Delivered()[1].plainText, "[图片][图片]");
}

TEST_F(ChatSendPathTest, AFailedUploadDropsTheMessageWithANotice) {
  ChatSendPath& path = Open(ChatTargetGroup, "4242");
  const std::string a = Picture("a.png");
  ASSERT_EQ(path.OnSend(Content("[i:" + std::string(kKeyA) + ":png]", {{kKeyA, a}}), tick_),
            ChatSendPath::SendResult::Posted);
  ASSERT_TRUE(UploadAsked(kKeyA));
  files_->OnFileSendFailed(kKeyA);
  // The notice is posted to the UI and not shown from the reporting call, so it appears in the
  // host's list only after RunTasks.
  ASSERT_TRUE(host_.WaitForTask());
  host_.RunTasks();
  EXPECT_EQ(host_.notices, std::vector<std::string>{kSendFailedNotice});
  EXPECT_EQ(path.QueuedMessages(), 0u);
  EXPECT_TRUE(sender_.Delivered().empty());
}

TEST_F(ChatSendPathTest, ARefusedSendIsReportedInThePage) {
  ChatSendPath& path = Open(ChatTargetContact, kBob);
  // Set under the monitor, and before OnSend, because the worker delivers from its own thread.
  // OnSend still answers Posted: the refusal comes later, as a task.
  sender_.monitor.Update([&] { sender_.outcomes = {IChatMessageSender::Outcome::Failed}; });
  ASSERT_EQ(path.OnSend(Content("lost"), tick_), ChatSendPath::SendResult::Posted);
  ASSERT_TRUE(host_.WaitForTask());
  host_.RunTasks();
  EXPECT_EQ(host_.notices, std::vector<std::string>{kSendFailedNotice});
}

TEST_F(ChatSendPathTest, ATemporaryChatSendsTextButKeepsPicturesHome) {
  ChatSendPath& path = Open(ChatTargetTemporary, "4242|bob@localhost");
  const std::string a = Picture("a.png");
  // A refusal leaves the input uncleared and shows no own message, so the user keeps what was
  // typed.
  EXPECT_EQ(path.OnSend(Content("[i:" + std::string(kKeyA) + ":png]", {{kKeyA, a}}), tick_),
            ChatSendPath::SendResult::Refused);
  EXPECT_EQ(host_.notices, std::vector<std::string>{kTemporaryMediaNotice});
  EXPECT_EQ(host_.clears, 0);
  EXPECT_TRUE(host_.own.empty());

  EXPECT_EQ(path.OnSend(Content("hello"), tick_ + 1000), ChatSendPath::SendResult::Posted);
  ASSERT_TRUE(sender_.WaitForDeliveries(1));
  EXPECT_EQ(sender_.Delivered()[0].target, "4242|bob@localhost");
  EXPECT_TRUE(im_.monitor.Read([&] { return im_.sent.empty(); }));
}

TEST_F(ChatSendPathTest, AVoiceMessageCarriesItsDurationInMilliseconds) {
  ChatSendPath& path = Open(ChatTargetContact, kBob);
  const std::string file = Picture("voice.qva");
  // The call only queues work for the UI; the own message exists once the tasks have run.
  path.OnVoiceRecorded(kKeyA, file, 3000);  // as from the recorder's thread
  ASSERT_TRUE(host_.WaitForTask());
  host_.RunTasks();
  ASSERT_EQ(host_.own.size(), 1u);
  // The detail's "&" is escaped in the serialised tag and comes back whole.
  EXPECT_EQ(host_.own[0].markup, "[a:" + std::string(kKeyA) + ":qva&amp;3000]");
  const ChatMarkup voice = ChatMarkup::Parse(host_.own[0].markup);
  ASSERT_EQ(voice.Parts().size(), 1u);
  EXPECT_EQ(voice.Parts()[0].tag, (ChatMarkupTag{"a", kKeyA, "qva&3000"}));
  EXPECT_TRUE(host_.pictures.empty());  // a voice element, not a picture
  EXPECT_EQ(files_->GetFileExtension(kKeyA), "qva");
  ASSERT_TRUE(UploadAsked(kKeyA));
  files_->OnFileSendProgress(kKeyA, 10, 10);
  ASSERT_TRUE(sender_.WaitForDeliveries(1));
  const ChatSendRecord sent = sender_.Delivered()[0];
  EXPECT_EQ(sent.plainText, "");
  // The styled text carries the tag just as shown in the page, with its ampersand still escaped.
  EXPECT_NE(sent.styledMarkup.find(host_.own[0].markup), std::string::npos);
}

TEST_F(ChatSendPathTest, ClosingTheWindowSendsWhatWasQueued) {
  ChatSendPath& path = Open(ChatTargetContact, kBob);
  const std::string a = Picture("a.png");
  ASSERT_EQ(path.OnSend(Content("[i:" + std::string(kKeyA) + ":png]", {{kKeyA, a}}), tick_),
            ChatSendPath::SendResult::Posted);
  ASSERT_EQ(path.OnSend(Content("bye"), tick_ + 1000), ChatSendPath::SendResult::Posted);
  ASSERT_TRUE(UploadAsked(kKeyA));
  // The upload ends while the window closes: both messages still go out.
  std::thread finisher([&] {
    // Waiting for "bye" first fixes the order of the two deliveries: the picture message is
    // released only after the text is out.
    ASSERT_TRUE(sender_.WaitForDeliveries(1));
    files_->OnFileSendProgress(kKeyA, 10, 10);
  });
  // Closing has to hold on until the queue is sent, as the deliveries are read below without
  // another wait. The upload is therefore finished from a second thread while this one is busy
  // closing. The path reference is invalid from here on.
  paths_.clear();
  finisher.join();
  const auto delivered = sender_.Delivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].plainText, "bye");
  EXPECT_EQ(delivered[1].plainText, "[图片]");
}

}  // namespace
