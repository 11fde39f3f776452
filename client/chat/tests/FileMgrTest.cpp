// The media file manager over a recording stand-in for the IM library's file
// manager, with real files under a private data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "FakeFileManager.h"
#include "chat/FileMgr.h"
#include "gdi/Codec.h"
#include "shell/Common.h"
#include "testsupport/Monitor.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
using CommonUI::CCommon;

// The keys differ only in their first character and hold nothing but hex digits and hyphens, a
// form IsValidFileKey accepts. They serve as file names and index keys throughout these tests.
constexpr char kKeyA[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
constexpr char kKeyB[] = "1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

using chattest::FakeFileManager;

// Keeps every report in the order it came. Reports can come from the manager's worker threads, so
// both lists are changed inside Update, and a test that waits on the monitor sees a whole entry or
// none.
class Receiver : public IFileReceive {
 public:
  void OnFileReceived(const std::string& key, const std::string& path) override {
    monitor.Update([&] { received.emplace_back(key, path); });
  }
  void OnFileSent(const std::string& key, bool ok) override {
    monitor.Update([&] { sent.emplace_back(key, ok); });
  }
  testsupport::Monitor monitor;
  std::vector<std::pair<std::string, std::string>> received;  // guarded by monitor
  std::vector<std::pair<std::string, bool>> sent;             // guarded by monitor
};

// Encodes a one-colour square, so the bytes are a real picture of the asked format that a decoder
// accepts.
std::vector<uint8_t> Picture(gdi::ImageFormat format, uint8_t alpha = 0xFF, int side = 8) {
  gdi::Bitmap bitmap(side, side);
  for (int y = 0; y < side; ++y) {
    // The alpha goes into the top byte: the default 0xFF gives 0xFF336699, a fully opaque pixel.
    for (int x = 0; x < side; ++x) bitmap.SetPixel(x, y, (uint32_t(alpha) << 24) | 0x336699);
  }
  std::vector<uint8_t> bytes;
  // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(gdi::EncodeImage(bitmap, format, 90, bytes), gdi::CodecError::None);
  return bytes;
}

class FileMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the manager is made and before a test asks CCommon for a folder, so that the data
    // folders lie under this test's own temporary folder.
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    files_ = std::make_unique<CFileMgr>(
        FileManagerAccess{[this] {
                            // A held gate keeps the workers away from the IM
                            // library until the test has queued its tasks.
                            gate_.WaitFor([&] { return !held_; });
                            return &im_;
                          },
                          [] {}},
        [this](const std::string& text) { messages_.push_back(text); }, std::chrono::milliseconds(1));
  }
  // Ends the manager while the gate, the fake library and the message list that its callbacks use
  // still exist. A test's local Receiver is already gone by now, which is why tests take theirs
  // off the manager before they end.
  void TearDown() override { files_.reset(); }

  // The stream is a temporary, so it is flushed and closed at the end of its statement and the
  // file is complete when the path is returned. An empty vector makes an empty file.
  std::string Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }
  std::string Source(const std::string& name, const std::vector<uint8_t>& bytes) {
    return Write(data_.path() / "sources" / name, bytes);
  }
  // What PreparePicture answers, and the message it showed ("" for none).
  std::pair<std::string, std::string> Prepare(const std::string& path) {
    // Messages of an earlier call are dropped, so the one returned belongs to this call. Only the
    // last is returned if several were shown.
    messages_.clear();
    std::string result = files_->PreparePicture(path);
    return {result, messages_.empty() ? "" : messages_.back()};
  }

  // The change goes through the gate's monitor because a worker may be waiting on held_ inside the
  // access callback. Hold(false) is what lets it go on to the library.
  void Hold(bool held) {
    gate_.Update([&] { held_ = held; });
  }

  // Declared first and so destroyed last, after everything that works with files below it.
  testsupport::TempDir data_{"qv-filemgr"};
  testsupport::Monitor gate_;
  bool held_ = false;  // guarded by gate_
  FakeFileManager im_;
  std::vector<std::string> messages_;
  std::unique_ptr<CFileMgr> files_;
};

TEST(FileMgrTables, FileTypesAndKeys) {
  // The match is exact: the dot is part of the extension and the case counts, so ".JPG" and "jpg"
  // both give 0, the answer for an unknown type.
  const std::pair<const char*, int> types[] = {{".jpg", 1}, {".png", 2}, {".gif", 3}, {".qva", 4},
                                               {".wav", 5}, {".JPG", 0}, {"jpg", 0}, {"", 0}};
  for (const auto& [ext, type] : types) EXPECT_EQ(CFileMgr::GetFileType(ext), type) << ext;

  EXPECT_TRUE(CFileMgr::IsValidFileKey(kKeyA));
  EXPECT_TRUE(CFileMgr::IsValidFileKey("smile_01"));
  // Keys become file names, so separators, dots and characters outside ASCII are refused along
  // with the empty key.
  for (const char* bad : {"", "../x", "a/b", "a.b", "a\\b", "..", "名字"}) {
    EXPECT_FALSE(CFileMgr::IsValidFileKey(bad)) << bad;
  }
  // Each of these 65 letters is allowed; only the length makes the key invalid.
  EXPECT_FALSE(CFileMgr::IsValidFileKey(std::string(65, 'A')));
}

TEST_F(FileMgrTest, PreparedPicturesAreCopiedUnderNewKeysByTheirContent) {
  const std::string temp = CCommon::GetTempImagesDir();

  // A bitmap is not copied as it is: an opaque one comes out as a JPEG in the temporary images
  // folder.
  auto [jpgFromBmp, m1] = Prepare(Source("opaque.bmp", Picture(gdi::ImageFormat::Bmp)));
  EXPECT_EQ(m1, "");
  EXPECT_EQ(fs::path(jpgFromBmp).parent_path(), fs::path(temp));
  EXPECT_EQ(fs::path(jpgFromBmp).extension(), ".jpg");
  gdi::DecodedImage decoded;
  std::ifstream in(jpgFromBmp, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Decoding the stored bytes shows that the picture was converted and did not merely get a new
  // extension. ASSERT, as the format checked next means nothing after a failed decode.
  ASSERT_EQ(gdi::DecodeImage(bytes, decoded), gdi::CodecError::None);
  EXPECT_EQ(decoded.format, gdi::ImageFormat::Jpeg);

  // The contents decide the extension: PNG bytes in a file named .jpg are stored as .png.
  auto [pngNamedJpg, m2] = Prepare(Source("really-png.jpg", Picture(gdi::ImageFormat::Png)));
  EXPECT_EQ(m2, "");
  EXPECT_EQ(fs::path(pngNamedJpg).extension(), ".png");
  // The stored file's name without its extension is its key: 36 characters, the length of a GUID
  // written with hyphens (32 digits and 4 hyphens). The picture is in the index at once, so an
  // upload can name it by this key.
  const std::string key = fs::path(pngNamedJpg).stem().string();
  EXPECT_EQ(key.size(), 36u);
  EXPECT_EQ(files_->GetFilePath(key), pngNamedJpg);

  // The message depends on how far a file gets: it must open, hold some bytes, look like a
  // picture, decode, and be of a format that can be sent. The TIFF is a sound picture and fails
  // only on the last point.
  const std::pair<std::string, const char*> refused[] = {
      {Source("empty.png", {}), "无效图片."},
      // No picture at all, whatever its name: only pictures can be sent.
      {Source("text.png", {'h', 'e', 'l', 'l', 'o'}), "只能发送图片."},
      {Source("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'}), "只能发送图片."},
      // A picture's signature with nothing usable behind it.
      {Source("cut.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}),
       "无效图片或尺寸太大，加载失败."},
      {Source("p.tif", Picture(gdi::ImageFormat::Tiff)), "无法识别的图片格式."},
      {(data_.path() / "missing.png").string(), "打开图片失败."},
  };
  for (const auto& [path, message] : refused) {
    EXPECT_EQ(Prepare(path), std::make_pair(std::string(), std::string(message))) << path;
  }
  // An empty path gives no picture and also no message, unlike a path that cannot be opened.
  EXPECT_EQ(Prepare(""), std::make_pair(std::string(), std::string()));
}

TEST_F(FileMgrTest, ThreeMegabytesPassAndOneByteMoreIsRefused) {
  std::vector<uint8_t> png = Picture(gdi::ImageFormat::Png);
  // The limit itself is still allowed: padded to exactly kMaxPictureBytes the file passes, and the
  // single byte added below tips it over.
  png.resize(CFileMgr::kMaxPictureBytes, 0);  // bytes after the picture's end are ignored
  EXPECT_NE(Prepare(Source("limit.png", png)).first, "");
  png.push_back(0);
  EXPECT_EQ(Prepare(Source("over.png", png)), std::make_pair(std::string(), std::string("图片大小不得超过3MB.")));
}

TEST_F(FileMgrTest, CapturesOverTheLimitAreRefusedAndNotLeftOnDisk) {
  // Noise hardly compresses, so the saved file stays large: 1100 x 1100 is 1,210,000 pixels, with
  // three random bytes each about 3.6 million bytes.
  gdi::Bitmap noise(1100, 1100);
  uint32_t state = 12345;
  for (int y = 0; y < 1100; ++y) {
    for (int x = 0; x < 1100; ++x) {
      // Unsigned arithmetic wraps at 32 bits by definition, so the sequence, and with it the
      // picture, is the same on every run.
      state = state * 1664525 + 1013904223;
      // The shift drops the low byte, whose bits repeat soonest in a generator of this kind, and
      // leaves 24 bits for the colour under a full alpha.
      noise.SetPixel(x, y, 0xFF000000 | (state >> 8));
    }
  }
  // Saved without the limit first, to prove that this picture really is too big; otherwise the
  // refusal below could have another cause.
  const std::string unlimited = files_->SaveBitmapPicture(&noise, false);
  ASSERT_NE(unlimited, "");
  ASSERT_GT(fs::file_size(unlimited), static_cast<uintmax_t>(CFileMgr::kMaxPictureBytes));
  // Counted after the unlimited save, so that file is part of the number and only a leftover of
  // the refused save could change it.
  const size_t before = std::distance(fs::directory_iterator(CCommon::GetTempImagesDir()), {});
  EXPECT_EQ(files_->SaveBitmapPicture(&noise, true), "");
  EXPECT_EQ(messages_, std::vector<std::string>{"图片大小不得超过3MB."});
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(CCommon::GetTempImagesDir()), {})), before);
}

TEST_F(FileMgrTest, IndexIsRebuiltFromTheFoldersALaterFolderWinning) {
  // The same key lies in two folders before Init scans them. The one byte inside is no picture,
  // which does not matter: the index goes by file names.
  Write(fs::path(CCommon::GetTempImagesDir()) / (std::string(kKeyA) + ".png"), {1});
  const std::string audio = Write(fs::path(CCommon::GetUserSubDir("alice", "Audios")) / (std::string(kKeyA) + ".qva"), {2});
  const std::string twoDots =
      Write(fs::path(CCommon::GetUserSubDir("alice", "Images")) / "sub" / (std::string(kKeyB) + ".x.png"), {3});
  // Init reads the folders and registers the manager as the library's handler. The Audios file
  // replaces the temporary image under kKeyA. For "sub/<key>.x.png" the scan goes into subfolders
  // and takes the name up to the first dot as the key.
  files_->Init("alice");
  EXPECT_EQ(files_->GetFilePath(kKeyA), audio);
  EXPECT_EQ(files_->GetFilePath(kKeyB), twoDots);
  EXPECT_EQ(im_.monitor.Read([&] { return im_.handler; }), files_.get());
  // UnInit takes the handler back, so the library is not left with a pointer to a manager that is
  // about to go.
  files_->UnInit();
  EXPECT_EQ(im_.monitor.Read([&] { return im_.handler; }), nullptr);
}

TEST_F(FileMgrTest, UploadsGoOutByKindAndFailuresAreReportedWithoutHoldingUpTheQueue) {
  files_->Init("alice");
  Receiver receiver;
  files_->AddReceiver(&receiver);
  const std::string picture = files_->PreparePicture(Source("a.png", Picture(gdi::ImageFormat::Png)));
  const std::string pictureKey = fs::path(picture).stem().string();
  const std::string voiceKey = kKeyA;
  // Voice files do not pass through PreparePicture, so the test enters the path in the index
  // itself.
  files_->SetFilePath(voiceKey, Write(data_.path() / "v" / (voiceKey + ".qva"), {1, 2, 3}));
  files_->SetFilePath(kKeyB, Write(data_.path() / "v" / "empty.png", {}));

  // The six uploads mix three that go out with three that fail, in turns, so a failure that
  // stopped the queue would leave the later ones missing.
  files_->UploadFile(0, "bob@localhost/windows", pictureKey);
  files_->UploadFile(1, "bob@localhost", "NOT-INDEXED");
  files_->UploadFile(2, "42", kKeyB);  // an empty file fails alone
  files_->UploadFile(3, "77", voiceKey);
  files_->UploadFile(2, "42", pictureKey);
  files_->UploadFile(9, "x", pictureKey);  // no receiver for that kind

  // Uploads run on the workers, so both lists are waited for. The fake library reports no result
  // for the three it takes; the three entries in receiver.sent are the manager's own failure
  // reports.
  ASSERT_TRUE(im_.monitor.WaitFor([&] { return im_.sent.size() == 3; }));
  ASSERT_TRUE(receiver.monitor.WaitFor([&] { return receiver.sent.size() == 3; }));
  im_.monitor.Read([&] {
    // The domain and the resource are cut from the address. The caller's kind is translated for
    // the library: 0 becomes 1, 3 becomes 2 and 2 becomes 3. The type is GetFileType's number,
    // here 2 for .png and 4 for .qva.
    EXPECT_EQ(im_.sent[0].receiver, "bob");
    EXPECT_EQ(im_.sent[0].kind, 1);
    EXPECT_EQ(im_.sent[0].type, 2);
    EXPECT_EQ(im_.sent[1].receiver, "77");
    EXPECT_EQ(im_.sent[1].kind, 2);
    EXPECT_EQ(im_.sent[1].type, 4);
    EXPECT_EQ(im_.sent[1].size, 3u);
    EXPECT_EQ(im_.sent[2].kind, 3);
    return 0;
  });
  receiver.monitor.Read([&] {
    // Failures come in queue order: the unknown key, the empty file, then the upload of kind 9,
    // whose key is good but whose kind is not.
    EXPECT_EQ(receiver.sent, (std::vector<std::pair<std::string, bool>>{
                                 {"NOT-INDEXED", false}, {kKeyB, false}, {pictureKey, false}}));
    return 0;
  });
  // The receiver is a local object and dies before the manager does, so it has to be taken off
  // first.
  files_->RemoveReceiver(&receiver);
}

TEST_F(FileMgrTest, RefusedTransfersAreRetriedBehindOthersThenGivenUp) {
  files_->Init("alice");
  Receiver receiver;
  files_->AddReceiver(&receiver);
  // One result is used up by each request. The first, for kKeyA, is refused with 7, kKeyB gets the
  // 0, and the next four refuse kKeyA again.
  im_.monitor.Update([&] { im_.results = {7, 0, 7, 7, 7, 7}; });
  // Both are queued before the first is tried: a refused first transfer
  // then goes behind the second.
  Hold(true);
  files_->DownloadFile(0, "", kKeyA);
  files_->DownloadFile(2, "", kKeyB);
  Hold(false);
  ASSERT_TRUE(receiver.monitor.WaitFor([&] { return !receiver.received.empty(); }));
  im_.monitor.Read([&] {
    // After its refusal kKeyA goes behind kKeyB and is then tried four more times, five in all,
    // before it is given up.
    EXPECT_EQ(im_.downloads, (std::vector<std::pair<int, std::string>>{
                                 {1, kKeyA}, {3, kKeyB}, {1, kKeyA}, {1, kKeyA}, {1, kKeyA}, {1, kKeyA}}));
    return 0;
  });
  // Giving up is reported once, as an empty path. kKeyB is not reported: the library took the
  // request but has delivered nothing.
  EXPECT_EQ(receiver.monitor.Read([&] { return receiver.received; }),
            (std::vector<std::pair<std::string, std::string>>{{kKeyA, ""}}));
  files_->RemoveReceiver(&receiver);
}

TEST_F(FileMgrTest, ReceivedDataIsStoredByContentAndOnlyUnderPlainKeys) {
  files_->Init("alice");
  Receiver receiver;
  files_->AddReceiver(&receiver);
  // The test calls the handler interface itself, as the library would, so the reports are there
  // when each call returns.
  im::FileManagerHandler* handler = files_.get();
  const std::vector<uint8_t> gif = Picture(gdi::ImageFormat::Gif);
  const auto* gifBytes = reinterpret_cast<const char*>(gif.data());

  // The two numbers are the whole size and the part that has arrived; nothing is stored or
  // reported until they are equal.
  handler->OnFileRecvProgress(kKeyA, gif.size(), gif.size() - 1, gifBytes);  // partial: nothing
  EXPECT_TRUE(receiver.received.empty());
  handler->OnFileRecvProgress(kKeyA, gif.size(), gif.size(), gifBytes);
  const fs::path images = CCommon::GetUserSubDir("alice", "Images");
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string(kKeyA), (images / (std::string(kKeyA) + ".gif")).string()));
  EXPECT_EQ(fs::file_size(images / (std::string(kKeyA) + ".gif")), gif.size());

  // The extension is given without a dot and in capitals, yet the file ends in ".qva" and goes to
  // Audios. Voice data has no picture header to be known by, so this entry is what makes it
  // acceptable.
  files_->SetFileExtension(kKeyB, "QVA");
  // sizeof counts the closing zero, so 12 bytes are delivered for the 11 characters.
  const char voice[] = "opus frames";
  handler->OnFileRecvProgress(kKeyB, sizeof voice, sizeof voice, voice);
  EXPECT_EQ(receiver.received.back().second,
            (fs::path(CCommon::GetUserSubDir("alice", "Audios")) / (std::string(kKeyB) + ".qva")).string());

  handler->OnFileRecvProgress("C0FFEE", sizeof voice, sizeof voice, voice);  // neither voice nor picture
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string("C0FFEE"), std::string()));

  // A key from another user's message never becomes a path of its choosing.
  handler->OnFileRecvProgress("../../evil", gif.size(), gif.size(), gifBytes);
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string("../../evil"), std::string()));
  // Two folders above Images is where this key would have led had it been joined to the path as it
  // stands.
  EXPECT_FALSE(fs::exists(images.parent_path().parent_path() / "evil.gif"));
  files_->DownloadFile(0, "", "../../evil");
  // The five reports so far are the GIF, the voice, C0FFEE, the bad key as received data and the
  // same bad key as a download. The last is refused before the library is asked, so its download
  // list stays empty.
  ASSERT_TRUE(receiver.monitor.WaitFor([&] { return receiver.received.size() == 5; }));
  EXPECT_TRUE(im_.monitor.Read([&] { return im_.downloads.empty(); }));

  // A file that cannot be written reaches the receivers as no file.
  fs::create_directories(images / "D00D.gif");  // a folder where the file should go
  handler->OnFileRecvProgress("D00D", gif.size(), gif.size(), gifBytes);
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string("D00D"), std::string()));

  handler->OnFileRecvFailed(kKeyA);
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string(kKeyA), std::string()));
  // Sending follows the same rule as receiving: 9 of 10 bytes report nothing, 10 of 10 report
  // success.
  handler->OnFileSendProgress(kKeyA, 10, 9);
  EXPECT_TRUE(receiver.sent.empty());
  handler->OnFileSendProgress(kKeyA, 10, 10);
  handler->OnFileSendFailed(kKeyB);
  EXPECT_EQ(receiver.sent, (std::vector<std::pair<std::string, bool>>{{kKeyA, true}, {kKeyB, false}}));

  // A removed receiver hears nothing more.
  files_->RemoveReceiver(&receiver);
  handler->OnFileRecvFailed(kKeyA);
  // Seven are the five counted above, D00D and the failed kKeyA; the failure after the removal
  // adds none.
  EXPECT_EQ(receiver.received.size(), 7u);
}

// Made before the log-on named the account (the running program's order):
// nothing received is stored until the account is given, then it goes into
// that account's folder.
TEST_F(FileMgrTest, ReceivedFilesWaitForTheAccountToBeNamed) {
  files_->Init("");
  Receiver receiver;
  files_->AddReceiver(&receiver);
  im::FileManagerHandler* handler = files_.get();
  const std::vector<uint8_t> png = Picture(gdi::ImageFormat::Png);
  const auto* bytes = reinterpret_cast<const char*>(png.data());
  // The delivery is complete and the picture sound; only the account is missing, and the receivers
  // hear of it as of a failed file.
  handler->OnFileRecvProgress(kKeyA, png.size(), png.size(), bytes);
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string(kKeyA), std::string()));

  files_->SetAccount("alice");
  EXPECT_EQ(files_->Account(), "alice");
  // The earlier refusal leaves no mark on the key: the same bytes are accepted once the account is
  // known.
  handler->OnFileRecvProgress(kKeyA, png.size(), png.size(), bytes);
  const fs::path stored = fs::path(CCommon::GetUserSubDir("alice", "Images")) / (std::string(kKeyA) + ".png");
  EXPECT_EQ(receiver.received.back(), std::make_pair(std::string(kKeyA), stored.string()));
  EXPECT_EQ(fs::file_size(stored), png.size());
  files_->RemoveReceiver(&receiver);
}

TEST_F(FileMgrTest, ReceivedFilesOverTheirLimitsOrWithoutAPictureHeaderAreRefused) {
  files_->Init("alice");
  Receiver receiver;
  files_->AddReceiver(&receiver);
  im::FileManagerHandler* handler = files_.get();
  std::vector<uint8_t> big = Picture(gdi::ImageFormat::Png);
  // The added zeros leave the header intact, so the size alone can be the reason for the refusal.
  big.resize(CFileMgr::kMaxPictureBytes + 1, 0);  // a picture's header, more bytes than are ever sent
  std::vector<uint8_t> headerless = Picture(gdi::ImageFormat::Png);
  // The first byte belongs to the PNG signature; without it the data is not taken for a picture.
  headerless[0] = 'X';
  std::vector<uint8_t> voice(CFileMgr::kMaxVoiceBytes + 1, 'v');
  files_->SetFileExtension(kKeyB, "qva");
  const std::pair<std::string, const std::vector<uint8_t>*> cases[] = {
      {kKeyA, &big}, {"1C1B2C3D", &headerless}, {kKeyB, &voice}};
  for (const auto& [key, bytes] : cases) {
    handler->OnFileRecvProgress(key, bytes->size(), bytes->size(), reinterpret_cast<const char*>(bytes->data()));
    // Stops here if nothing was reported, because back() on an empty vector is undefined.
    ASSERT_FALSE(receiver.received.empty());
    EXPECT_EQ(receiver.received.back(), std::make_pair(key, std::string())) << key;
    EXPECT_EQ(files_->GetFilePath(key), "") << key;
  }
  // Exactly kMaxVoiceBytes passes. The extension named for kKeyB still holds after the refusal, so
  // it is not set again.
  voice.resize(CFileMgr::kMaxVoiceBytes);
  handler->OnFileRecvProgress(kKeyB, voice.size(), voice.size(), reinterpret_cast<const char*>(voice.data()));
  EXPECT_NE(receiver.received.back().second, "");
  files_->RemoveReceiver(&receiver);
}

TEST_F(FileMgrTest, PictureDataIsSharedUntilTheLastRelease) {
  files_->SetFilePath(kKeyA, Write(data_.path() / "p.png", {9, 8, 7}));
  p2p::P2PImageCallback* images = files_.get();
  // Both outputs start with values the call must overwrite, so a null pointer and a size of 0
  // prove that it writes them for an unknown key too.
  char* data = reinterpret_cast<char*>(1);
  int size = -1;
  images->OnImageWanted("UNKNOWN", &data, &size);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  char* first = nullptr;
  char* second = nullptr;
  images->OnImageWanted(kKeyA, &first, &size);
  ASSERT_EQ(size, 3);
  EXPECT_EQ(first[0], 9);
  images->OnImageWanted(kKeyA, &second, &size);
  // The second request gets the same buffer, so each OnImageWanted that delivers data needs one
  // OnImageReleased before the data may go.
  EXPECT_EQ(first, second);
  images->OnImageReleased(kKeyA);
  EXPECT_EQ(second[2], 7);  // still held by the second use
  images->OnImageReleased(kKeyA);
  images->OnImageReleased(kKeyA);  // one release too many changes nothing
}

}  // namespace
