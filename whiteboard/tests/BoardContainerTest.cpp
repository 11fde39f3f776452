// Board files (".qwb"): the container's header and compressed body, damaged
// files, and whole canvases saved and opened again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "FakeCanvasHost.h"
#include "TestObjects.h"
#include "mfc/Archive.h"
#include "whiteboard/BoardFile.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/PictureObjects.h"
#include "testsupport/Metafile.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;
using wbtest::StylePen;

// The bytes of a literal, embedded zero bytes included.
template <size_t N>
std::vector<uint8_t> Bytes(const char (&text)[N]) {
  // N counts the literal's closing zero, hence N - 1. Measuring with strlen instead would stop at
  // the first embedded zero.
  return {text, text + N - 1};
}

// Builds the 12-byte header by hand and appends the body unchanged. The length is a separate
// argument, so a test can claim one that does not fit the body.
std::vector<uint8_t> Header(uint32_t length, std::span<const uint8_t> body) {
  std::vector<uint8_t> file = {'Q', 'W', 'B', 1};
  // Low byte first: 5000 is 0x1388 and becomes 88 13 00 00.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(length >> (8 * i)));
  file.insert(file.end(), 4, 0);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> Deflate(std::span<const uint8_t> data) {
  // compressBound gives room for the worst case; compress2 then puts the real size into the same
  // variable, and the resize cuts the unused tail.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 1);
  out.resize(size);
  return out;
}

// A folder of its own for each test, under a fresh GUID. The destructor removes it with its
// contents, also when a failed ASSERT leaves the test early.
struct TempDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("wb-board-" + os::GuidToString(os::NewGuid()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(BoardContainerTest, HeaderAndBody) {
  // The stream is 30 bytes long. It has to stay under 256, because the expected header below holds
  // its size in one byte followed by three zeros.
  const std::vector<uint8_t> stream = Bytes("\x02\x00\x00\x00 some archive stream bytes");
  const std::vector<uint8_t> file = PackBoardFile(stream);
  ASSERT_GE(file.size(), 12u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 12),
            (std::vector<uint8_t>{'Q', 'W', 'B', 1, static_cast<uint8_t>(stream.size()), 0, 0, 0,
                                  0, 0, 0, 0}));
  // The body is zlib's format, as any zlib reads it.
  std::vector<uint8_t> inflated(stream.size());
  // On entry this is the room in the buffer, on return the size written. The buffer is exactly as
  // long as the stream, so a body with more content would fail with an error instead of Z_OK.
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(inflated.data(), &size, file.data() + 12, static_cast<uLong>(file.size() - 12)),
            Z_OK);
  EXPECT_EQ(inflated, stream);
  EXPECT_EQ(UnpackBoardFile(file), stream);
  // Without the exact magic a file is a bare stream, read as it is.
  for (const auto& bare : {Bytes("qwb\x01 lower case"), Bytes("QW"), Bytes("QWb\x01"), Bytes("")})
    EXPECT_EQ(UnpackBoardFile(bare), bare);
}

// Each container case spoils one thing about the header or the body. The last check opens the
// undamaged combination, which shows that the refusals come from the damage and not from the way
// Header and Deflate build a file.
TEST(BoardContainerTest, DamagedFilesAreRefused) {
  const std::vector<uint8_t> stream(5000, 'x');
  const std::vector<uint8_t> body = Deflate(stream);
  // Ten bytes take away zlib's closing 4-byte checksum and some of the compressed data before it.
  std::vector<uint8_t> cutBody(body.begin(), body.end() - 10);
  std::vector<uint8_t> flipped = body;
  flipped[body.size() / 2] ^= 0x55;
  // Four cases lie about the length. Two are too large to be true: one near the 32-bit limit, and
  // one of 2000 times the body, where deflate reaches only about 1032 to 1. The other two, 4000
  // and 6000, are plausible but miss the real 5000 on either side.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"magic only", Bytes("QWB")},
      {"header cut short", Bytes("QWB\x01\x10\x00\x00")},
      {"header without a body", Header(10, {})},
      {"length beyond the cap", Header(0xFFFFFFF0u, body)},
      {"length beyond what the body can inflate to", Header(static_cast<uint32_t>(body.size() * 2000), body)},
      {"length shorter than the content", Header(4000, body)},
      {"length longer than the content", Header(6000, body)},
      {"body cut short", Header(5000, cutBody)},
      {"body damaged", Header(5000, flipped)},
      {"body not zlib", Header(5000, Bytes("plain text, not compressed at all"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(UnpackBoardFile(c.file), BoardFileError);
  }
  EXPECT_EQ(UnpackBoardFile(Header(5000, body)), stream);
}

std::unique_ptr<XToolLine> Line(PointF a, PointF b) {
  auto line = std::make_unique<XToolLine>(StylePen(0xFF3060A0, 3, gdi::plus::DashStyleDash), Guid{});
  line->SetPoints(a, b);
  return line;
}

// Serializes the canvas into memory without the container around it. Tests compare two canvases by
// these bytes, and write them to disk as a bare stream.
std::vector<uint8_t> Content(CDrawCanvas& canvas) {
  std::vector<uint8_t> stream;
  CArchive ar(&stream);
  canvas.Serialize(ar);
  return stream;
}

// Saves three pages, one with a line, a shape and a pointer, one empty, and one with a background
// picture. A second canvas with its own host then opens the file, so both the content read and the
// records sent can be checked.
TEST(BoardContainerTest, SavedBoardsOpenAsTheyWereAndAreSentToAll) {
  TempDir dir;
  FakeCanvasHost host;
  CDrawCanvas canvas(&host, host.user, "author", false);
  canvas.SetPageArea(300, 200);
  CDrawView* first = canvas.NewPage();
  first->InsertTool(Line(PointF(-20, 5), PointF(400, 300)), true, true, true);
  auto text = std::make_unique<XToolCustom>(2, gdi::plus::Font("Noto Sans", 14), 0xFFFFFFC0, 0xFF000080,
                                            StylePen(0xFF000000, 1, gdi::plus::DashStyleSolid), Guid{},
                                            PointF(50, 60));
  text->SetCorners(PointF(-40, -20), PointF(40, 20));
  text->SetText("\xC4\xE3\xBA\xC3 board");  // GBK text
  first->InsertTool(std::move(text), true, true, true);
  first->Content().MoveHandPoint(true, "bob", PointF(20, 30), os::NewGuid());
  canvas.NewPage();
  CDrawView* third = canvas.NewPage();
  const auto png = wbtest::MakePng(64, 48, true);
  third->InsertTool(std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size())), true,
                    false, true);
  third->SetDocBackground(true);
  // The edits have marked the canvas as modified; a successful save clears the mark and makes the
  // path the canvas's own.
  EXPECT_TRUE(canvas.IsModified());
  const auto path = dir.path / "board.qwb";
  ASSERT_EQ(canvas.SaveFile(path), 1);
  EXPECT_FALSE(canvas.IsModified());
  EXPECT_EQ(canvas.FilePath(), path);
  // The reference for the reopened canvas, compared byte for byte below.
  const std::vector<uint8_t> saved = Content(canvas);

  FakeCanvasHost other;
  other.name = "reader";
  CDrawCanvas opened(&other, other.user, "someone", false);
  // This page is there before the file is opened. The count of 3 afterwards shows that opening
  // replaces the pages instead of adding to them.
  opened.AddRemoteView(os::NewGuid(), false);
  ASSERT_EQ(opened.OpenFile(path), 1);
  ASSERT_EQ(opened.GetViewCount(), 3u);
  // The name expected is the one the host gives, not the "someone" passed to the constructor.
  EXPECT_EQ(opened.GetName(), "reader");
  // The same content; page ids are not kept.
  EXPECT_EQ(Content(opened), saved);
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(opened.GetView(i)->GetGuid(), canvas.GetView(i)->GetGuid());
  EXPECT_EQ(opened.GetView(0)->Content().Hands().size(), 1u);
  EXPECT_NE(opened.GetView(2)->Background(), nullptr);
  EXPECT_TRUE(opened.GetView(2)->IsDocBackground());
  // Every page is announced and followed by its content.
  std::vector<int> ops = other.SentOps();
  // The first page is followed by its three objects. The second is empty, so two DRAW_ADDVIEW
  // stand side by side before the picture of the third.
  const std::vector<int> expected = {DRAW_ADDVIEW, DRAW_LINE, DRAW_SHAPE, DRAW_POINT, DRAW_ADDVIEW,
                                     DRAW_ADDVIEW, DRAW_PIC};
  ASSERT_GE(ops.size(), expected.size());
  // A picture travels in as many parts as it needs.
  ops.erase(std::unique(ops.begin(), ops.end(),
                        [](int a, int b) { return a == DRAW_PIC && b == DRAW_PIC; }),
            ops.end());
  // Only neighbouring DRAW_PIC records were folded into one; the two neighbouring DRAW_ADDVIEW
  // have to survive, since each announces a page.
  EXPECT_EQ(ops, expected);
  for (const auto& record : other.sent) {
    // The limit holds for each record, which is why the picture may need several.
    EXPECT_LE(record.bytes.size(), kMaxSentRecord);
    EXPECT_EQ(LoadGuid(record.bytes.data(), wb::kCanvasGuid), other.user);
  }
  // The announcement must carry the page's new id, the one this canvas gave it, not the id it had
  // when saved.
  EXPECT_EQ(LoadGuid(other.sent[0].bytes.data(), wb::kViewGuid), opened.GetView(0)->GetGuid());
}

TEST(BoardContainerTest, BoardsKeepTheirJpeg2000JpegAndMetafilePictures) {
  // A large capture is kept as JPEG 2000; boards of older programs hold JPEG;
  // a peer may send a WMF picture as it is.
  gdi::Bitmap capture(320, 240);
  // The fixed seed gives the same sequence of numbers on every run.
  std::mt19937 noise(5);  // a photo-like picture: smooth, with some grain
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      capture.SetPixel(x, y, 0xFF000000u | uint32_t(x * 255 / 320 + noise() % 8) << 16 |
                                 uint32_t(y + noise() % 8) << 8 | ((x + y) & 255));
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(gdi::EncodeImage(capture, gdi::ImageFormat::Jpeg, 80, jpeg), gdi::CodecError::None);
  std::vector<uint8_t> wmf = testsupport::RedRectangleMetafile(true);

  TempDir dir;
  FakeCanvasHost host;
  CDrawCanvas canvas(&host, host.user, "author", false);
  canvas.SetPageArea(300, 200);
  CDrawView* page = canvas.NewPage();
  auto background = std::make_unique<XToolBackground>();
  ASSERT_EQ(background->Image().MakeFromBitmap(capture, 1), 1);
  // Checks the test's own premise: if the capture were kept in another format, the rest would pass
  // without touching JPEG 2000.
  ASSERT_EQ(gdi::SniffImageFormat(
                std::span(background->Image().LockBits(), background->Image().GetStreamSize())),
            gdi::ImageFormat::Jpeg2000);
  background->SetCorners(PointF(0, 0), PointF(320, 240));
  page->InsertTool(std::move(background), true, false, true);
  // The order of insertion matters, as the kinds collected at the end are compared in this order.
  for (const std::vector<uint8_t>* bytes : {&jpeg, &wmf}) {
    auto picture = std::make_unique<XToolPicture>();
    ASSERT_EQ(picture->Image().MakeFromByte(bytes->data(), static_cast<uint32_t>(bytes->size())),
              1);
    picture->SetCorners(PointF(10, 10), PointF(110, 60));
    page->InsertTool(std::move(picture), true, false, true);
  }
  const auto path = dir.path / "pictures.qwb";
  ASSERT_EQ(canvas.SaveFile(path), 1);

  FakeCanvasHost other;
  CDrawCanvas opened(&other, other.user, "reader", false);
  ASSERT_EQ(opened.OpenFile(path), 1);
  ASSERT_EQ(opened.GetViewCount(), 1u);
  CDrawView* read = opened.GetView(0);
  ASSERT_NE(read->Background(), nullptr);
  // After loading, the background counts as a bitmap in memory, although its stored bytes are JPEG
  // 2000.
  EXPECT_EQ(read->Background()->Image().GetImageType(), PIC_MEMORYBMP);
  EXPECT_EQ(read->Background()->Image().GetWidth(), 320);
  const CDrawList& objects = read->Content().Objects();
  // Collects the types of the plain pictures. The second cast leaves out the background, which has
  // been checked on its own.
  std::vector<PIC_TYPE> kinds;
  for (size_t i = 0; i < objects.GetCount(); ++i)
    if (auto* picture = dynamic_cast<XToolPicture*>(objects.GetAt(i));
        picture && !dynamic_cast<XToolBackground*>(picture))
      kinds.push_back(picture->Image().GetImageType());
  EXPECT_EQ(kinds, (std::vector<PIC_TYPE>{PIC_JPEG, PIC_WMF}));
  EXPECT_EQ(Content(opened), Content(canvas));  // stored again as they came
}

TEST(BoardContainerTest, OpeningOddFiles) {
  TempDir dir;
  FakeCanvasHost host;
  CDrawCanvas canvas(&host, host.user, "me", false);
  canvas.AddRemoteView(os::NewGuid(), false);
  // A missing file leaves the canvas as it was.
  std::string error;
  // Failure is a return of 0 with a message in the string; success is 1.
  EXPECT_EQ(canvas.OpenFile(dir.path / "missing.qwb", &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(canvas.GetViewCount(), 1u);
  // An empty file opens as a canvas without pages.
  const auto empty = dir.path / "empty.qwb";
  // Opening this file succeeds, so the remote page added above goes and none takes its place.
  ASSERT_TRUE(WriteFileBytes(empty, {}));
  EXPECT_EQ(canvas.OpenFile(empty), 1);
  EXPECT_EQ(canvas.GetViewCount(), 0u);
  // A bare stream of two empty pages opens as before.
  FakeCanvasHost writer;
  CDrawCanvas two(&writer, writer.user, "me", false);
  two.NewPage();
  two.NewPage();
  const auto bare = dir.path / "bare.qwb";
  // Content goes to disk without PackBoardFile, which makes this a file without magic or header.
  ASSERT_TRUE(WriteFileBytes(bare, Content(two)));
  EXPECT_EQ(canvas.OpenFile(bare), 1);
  EXPECT_EQ(canvas.GetViewCount(), 2u);
  // Damaged containers leave the canvas as it was; a damaged stream inside
  // a sound container leaves no half-read pages.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    // How far the reading got decides this number. A container refused before its stream is read
    // leaves the 2 pages of the board opened before it; once the stream itself is being read,
    // those pages are gone and a failure leaves 0.
    size_t pagesAfter;
  } cases[] = {
      {"short header", Bytes("QWB\x01\x05"), 2},
      {"bad zlib", Header(100, Bytes("not zlib at all")), 2},
      {"unknown object type", PackBoardFile(Bytes("\x01\x00\x00\x00" "\0\0\0\0\0\0\0\0\0\0\xC8\x43\0\0\xAF\x43"
                                                  "\0\0\0\0" "\0" "\0\0\0\0" "\x01\0\0\0" "\x63\0\0\0")), 0},
      {"page count beyond the bytes", PackBoardFile(Bytes("\x05\x00\x00\x00")), 0},
      {"pointer count beyond the cap", PackBoardFile(Bytes("\x01\x00\x00\x00" "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                                          "\0\0\0\0" "\0" "\0\0\0\0" "\0\0\0\0" "\xFF\xFF\0\0")), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.path / "damaged.qwb";
    ASSERT_TRUE(WriteFileBytes(path, c.file));
    // Every round starts from the two-page board, whatever the previous case left behind.
    canvas.OpenFile(bare);
    // Without this, a message from an earlier case could satisfy the check below.
    error.clear();
    EXPECT_EQ(canvas.OpenFile(path, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(canvas.GetViewCount(), c.pagesAfter);
  }
}

}  // namespace
