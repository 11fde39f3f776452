// Text and picture compression, the encoding chosen for picture records,
// and pictures cut into chunks and gathered again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "FakePage.h"
#include "TestObjects.h"
#include "gdi/Codec.h"
#include "whiteboard/Compression.h"
#include "whiteboard/PictureObjects.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakePage;

// The longest text taken is 5998 bytes. The length comes back as 0 both for an empty text, which
// succeeds, and for a refused one, so only the return value tells them apart.
TEST(CompressionTest, TextLimits) {
  uint8_t out[kTextBufferSize];
  int n = -1;
  EXPECT_TRUE(CompressText("", &n, out));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(CompressText(std::string(5998, 'a'), &n, out));
  EXPECT_GT(n, 0);
  std::string text;
  ASSERT_TRUE(DecompressText(n, &text, out));
  EXPECT_EQ(text, std::string(5998, 'a'));
  EXPECT_FALSE(CompressText(std::string(5999, 'a'), &n, out));
  EXPECT_EQ(n, 0);

  // A length out of range is refused before the output is touched, so the old text survives. Bytes
  // that fail while being inflated leave the text empty instead.
  text = "kept";
  EXPECT_FALSE(DecompressText(6000, &text, out));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(DecompressText(-1, &text, out));
  const uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(DecompressText(8, &text, garbage));
  EXPECT_EQ(text, "");
  // A text that inflates beyond the buffer is refused, not cut.
  std::vector<uint8_t> big(compressBound(7000));
  // compress2 reads this as the room available and overwrites it with the length used. Seven
  // thousand equal bytes shrink to very few, so the compressed length is acceptable and the
  // refusal has to come from the inflated size.
  uLongf size = big.size();
  std::string long_text(7000, 'b');
  ASSERT_EQ(compress2(big.data(), &size, reinterpret_cast<const Bytef*>(long_text.data()), 7000, 9),
            Z_OK);
  EXPECT_FALSE(DecompressText(static_cast<int>(size), &text, big.data()));
}

// The colour sum stays far below the alpha bits: at 40 by 30 it reaches 39 * 7 + 29 * 13 = 650,
// which spills from blue into green and no further, so every pixel is opaque.
std::vector<uint8_t> Jpeg(int w, int h) {
  gdi::Bitmap bitmap(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap.SetPixel(x, y, 0xFF000000u | uint32_t(x * 7 + y * 13));
  std::vector<uint8_t> jpeg;
  gdi::EncodeImage(bitmap, gdi::ImageFormat::Jpeg, 90, jpeg);
  return jpeg;
}

// Metafiles, kinds 4 and 5, are deflated whatever their content. Other pictures become WebP only
// if the conversion works and the result is strictly smaller, and otherwise travel unchanged. The
// expectation is worked out with the same converter and quality, so it does not depend on how well
// the installed WebP library compresses.
TEST(CompressionTest, PictureEncodingChoice) {
  const auto flat = wbtest::MakePng(200, 200);
  const auto noisy = wbtest::MakePng(4, 4, true);
  const auto jpeg = Jpeg(40, 30);
  std::vector<uint8_t> metafile(5000, 'm');
  struct Case {
    const char* name;
    int kind;
    const std::vector<uint8_t>* bytes;
  };
  const Case cases[] = {{"flat png", 1, &flat},
                        {"noisy png", 1, &noisy},
                        {"jpeg", 2, &jpeg},
                        {"emf", 4, &metafile},
                        {"wmf", 5, &metafile}};
  for (const Case& c : cases) {
    const EncodedPicture encoded = EncodePicture(c.kind, *c.bytes);
    std::vector<uint8_t> webp;
    const bool webpSmaller = PngToWebp(*c.bytes, 80, webp) == 0 && webp.size() < c.bytes->size();
    const PictureEncoding expected = (c.kind == 4 || c.kind == 5) ? kEncodingZlib
                                     : webpSmaller                ? kEncodingWebp
                                                                  : kEncodingNone;
    EXPECT_EQ(encoded.encoding, expected) << c.name;
    if (expected == kEncodingNone) {
      EXPECT_EQ(encoded.stored, *c.bytes) << c.name;
    }
    // The source length means different things: for WebP it is the size of the stored bytes, for
    // zlib the size before compression, which decoding needs to check its result.
    if (expected == kEncodingWebp) {
      EXPECT_EQ(encoded.sourceLength, encoded.stored.size());
    }
    if (expected == kEncodingZlib) {
      EXPECT_EQ(encoded.sourceLength, c.bytes->size());
    }
    const auto decoded = DecodePicture(encoded.encoding, encoded.stored, encoded.sourceLength);
    // WebP pictures are encoded anew on the way back, so their bytes cannot be compared with the
    // source; that they decode to the same width is checked instead.
    if (expected == kEncodingWebp) {
      gdi::DecodedImage image;
      ASSERT_EQ(gdi::DecodeImage(decoded, image), gdi::CodecError::None) << c.name;
      gdi::DecodedImage source;
      ASSERT_EQ(gdi::DecodeImage(*c.bytes, source), gdi::CodecError::None);
      EXPECT_EQ(image.frames[0].bitmap.Width(), source.frames[0].bitmap.Width());
    } else {
      EXPECT_EQ(decoded, *c.bytes) << c.name;
    }
  }
  // These two rows are fixed outright, so that the computed expectation cannot drift along with
  // the code it tests.
  EXPECT_EQ(EncodePicture(1, flat).encoding, kEncodingWebp);
  EXPECT_EQ(EncodePicture(2, jpeg).encoding, kEncodingNone);
}

// The left half of the first bitmap has alpha 0x40, about a quarter, and the second is opaque
// throughout. The way back must pick a PNG with an alpha channel for the first only.
TEST(CompressionTest, WebpBackToPngKeepsAlpha) {
  for (bool alpha : {true, false}) {
    gdi::Bitmap bitmap(32, 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) bitmap.SetPixel(x, y, alpha && x < 16 ? 0x40FF0000 : 0xFF00FF00);
    std::vector<uint8_t> png, webp, back;
    ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
    ASSERT_EQ(PngToWebp(png, 80, webp), 0);
    ASSERT_EQ(WebpToPng(webp, back), 0);
    // In a PNG the 8-byte signature and the 8 bytes of chunk length and name come first, then
    // width and height of 4 bytes each and the bit depth, which puts the colour type at offset 25.
    // There 6 is RGB with alpha and 2 is plain RGB.
    ASSERT_GT(back.size(), 26u);
    EXPECT_EQ(back[25], alpha ? 6 : 2);  // the colour type of the header
  }
  std::vector<uint8_t> out;
  EXPECT_EQ(PngToWebp({}, 80, out), -1);
  const std::vector<uint8_t> garbage(100, 7);
  EXPECT_EQ(PngToWebp(garbage, 80, out), -1);
  EXPECT_EQ(WebpToPng(garbage, out), -1);
}

// The announced length must match the inflated one exactly, one byte either way being enough to
// refuse, and it may not exceed kMaxPictureBytes. Failure shows as an empty result, not as an
// error code.
TEST(CompressionTest, DecodingRefusesWrongSizes) {
  std::vector<uint8_t> source(3000, 'x');
  const EncodedPicture z = EncodePicture(4, source);
  EXPECT_TRUE(DecodePicture(kEncodingZlib, z.stored, 2999).empty());
  EXPECT_TRUE(DecodePicture(kEncodingZlib, z.stored, 3001).empty());
  EXPECT_TRUE(DecodePicture(kEncodingZlib, z.stored, kMaxPictureBytes + 1).empty());
  EXPECT_TRUE(DecodePicture(kEncodingZlib, std::vector<uint8_t>(10, 1), 3000).empty());
  EXPECT_EQ(DecodePicture(kEncodingZlib, z.stored, 3000), source);
}

// A JPEG padded after its end to exactly `size` bytes (decoders stop at the
// end marker), so that it travels as it is.
std::unique_ptr<XToolPicture> PictureOfSize(size_t size) {
  auto bytes = Jpeg(8, 8);
  // Were the JPEG already longer than the wanted size, resize would cut it instead of padding it.
  EXPECT_LT(bytes.size(), size);
  bytes.resize(size, 0);
  auto picture = std::make_unique<XToolPicture>();
  picture->Image().MakeFromByte(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_FALSE(picture->IsEmpty());
  picture->SetCorners(PointF(-4, -4), PointF(4, 4));
  return picture;
}

// A chunk has 159 bytes of head and at most 2700 of picture. The number at 83 is 0 for the first
// chunk, 2 for a middle one and 1 for the last; the one at 87 is the total size in the first chunk
// and the offset in later ones. For 6000 bytes that gives 2700 with total 6000, 2700 at offset
// 2700, and 600 at offset 5400.
TEST(CompressionTest, PicturesTravelInChunks) {
  struct Case {
    size_t size;
    std::vector<int> kinds;
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> field87;
  };
  const Case cases[] = {{2700, {0}, {2700}, {2700}},
                        {2701, {0, 1}, {2700, 1}, {2701, 2700}},
                        {6000, {0, 2, 1}, {2700, 2700, 600}, {6000, 2700, 5400}}};
  for (const Case& c : cases) {
    auto picture = PictureOfSize(c.size);
    FakePage page;
    picture->SendData(&page);
    ASSERT_EQ(page.sent.size(), c.kinds.size()) << c.size;
    PictureAssembler assembler;
    std::unique_ptr<XToolPicture> received;
    for (size_t i = 0; i < page.sent.size(); ++i) {
      const auto& chunk = page.sent[i].bytes;
      EXPECT_EQ(page.sent[i].op, DRAW_PIC);
      EXPECT_EQ(wb::Load<int32_t>(chunk.data(), 83), c.kinds[i]) << c.size << " " << i;
      EXPECT_EQ(wb::Load<uint32_t>(chunk.data(), 87), c.field87[i]) << c.size << " " << i;
      EXPECT_EQ(wb::Load<uint32_t>(chunk.data(), 95), c.lengths[i]);
      EXPECT_EQ(chunk.size(), 159 + c.lengths[i]);
      EXPECT_EQ(wb::Load<int32_t>(chunk.data(), 155), kEncodingNone);
      EXPECT_EQ(wb::Load<int32_t>(chunk.data(), 99), 6);
      // All chunks of a picture carry its id at 55, which is how the assembler knows they belong
      // together.
      EXPECT_EQ(LoadGuid(chunk.data(), 55), picture->GetId());
      received = assembler.Add(chunk);
      // The assembler answers null until the last chunk completes the picture. A picture that fits
      // in one chunk is complete at once.
      EXPECT_EQ(received != nullptr, i + 1 == page.sent.size());
    }
    ASSERT_TRUE(received);
    EXPECT_EQ(received->Image().GetStreamSize(), c.size);
    EXPECT_EQ(received->GetId(), picture->GetId());
    EXPECT_EQ(received->GetCorner(1).X, 4);
  }
  FakePage offline;
  offline.offline = true;
  PictureOfSize(3000)->SendData(&offline);
  EXPECT_TRUE(offline.sent.empty());
}

// Picture chunks carry the corners but not the shear, so the receiver's copy stays unsheared until
// a node record arrives.
TEST(CompressionTest, ReceivedPicturesKeepNoShear) {
  auto picture = PictureOfSize(3000);
  picture->MoveNode(XToolFrame::kSkewHandle, 30, 40, 0);
  // Without a real shear on the sending side the comparison with zero below would prove nothing.
  ASSERT_NE(picture->GetShearX(), 0);
  FakePage page;
  picture->SendData(&page);
  PictureAssembler assembler;
  std::unique_ptr<XToolPicture> received;
  for (const auto& sent : page.sent) received = assembler.Add(sent.bytes);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->GetShearX(), 0);
  // A later node record brings it.
  std::vector<uint8_t> node(wb::kNodePoints, 0);
  picture->FillMoveNodeEx(node);
  EXPECT_EQ(wb::Load<uint16_t>(node.data(), 81), 6);
  ASSERT_TRUE(received->ReadMoveNodeEx(node));
  EXPECT_EQ(received->GetShearX(), picture->GetShearX());
}

TEST(CompressionTest, AssemblerRefusesLyingChunks) {
  auto picture = PictureOfSize(6000);
  FakePage page;
  picture->SendData(&page);
  ASSERT_EQ(page.sent.size(), 3u);
  const auto first = page.sent[0].bytes, middle = page.sent[1].bytes, last = page.sent[2].bytes;
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> chunks;
  };
  // Takes the chunk by value, so the good chunks stay intact and can be used again in other rows.
  auto with = [](std::vector<uint8_t> chunk, size_t offset, uint32_t value) {
    wb::Store<uint32_t>(chunk.data(), offset, value);
    return chunk;
  };
  // The figures follow from the 6000-byte picture: a middle chunk at 5000 would end at 7700, a
  // length of 2000 contradicts the 2700 bytes present, and without the middle the last chunk at
  // 5400 leaves a gap. The 150-byte chunk is shorter than the 159-byte head.
  const Case cases[] = {
      {"no first chunk", {middle, last}},
      {"total above the cap", {with(first, 87, kMaxPictureBytes + 1), middle, last}},
      {"offset beyond the total", {first, with(middle, 87, 5000), last}},
      {"length not the record's", {with(first, 95, 2000), middle, last}},
      {"missing middle", {first, last}},
      {"short chunk", {std::vector<uint8_t>(first.begin(), first.begin() + 150)}},
  };
  for (const Case& c : cases) {
    PictureAssembler assembler;
    std::unique_ptr<XToolPicture> received;
    // Each answer replaces the one before, so the check after the loop concerns the last chunk,
    // the one that would complete the picture.
    for (const auto& chunk : c.chunks) received = assembler.Add(chunk);
    EXPECT_EQ(received, nullptr) << c.name;
  }
  PictureAssembler assembler;
  // Each first chunk gets a new id and so begins another picture that is never finished. The
  // number kept must stay bounded, or such beginnings would pile up.
  for (size_t i = 0; i < 40; ++i) {
    auto chunk = first;
    StoreGuid(chunk.data(), 55, os::NewGuid());
    assembler.Add(chunk);
  }
  EXPECT_LE(assembler.PendingCount(), PictureAssembler::kMaxPending);
}

TEST(CompressionTest, PictureClonesAndOpaqueRegions) {
  XToolPicture empty;
  EXPECT_EQ(empty.Clone(true), nullptr);
  auto jpeg = PictureOfSize(3000);
  auto copy = jpeg->Clone(true);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->GetId() == jpeg->GetId());
  // Clone hands back the base type, so the image is reached through a cast.
  EXPECT_EQ(static_cast<XToolPicture&>(*copy).Image().GetStreamSize(), 3000u);
  Region region;
  jpeg->GetOpaqueRegion(region, false);
  EXPECT_FALSE(region.IsEmpty());
  XToolPicture png;
  const auto bytes = wbtest::MakePng(8, 8);
  png.Image().MakeFromByte(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The region still holds the JPEG's area here. It has to come back empty, so the call must
  // replace what it is given, not add to it.
  png.GetOpaqueRegion(region, false);
  EXPECT_TRUE(region.IsEmpty());
}

// A background takes its size from the picture and cannot be handled like a drawn object: it takes
// no line colour, reports no fill colour, and a drag neither moves it nor captures the mouse.
TEST(CompressionTest, BackgroundSpansItsPicture) {
  const auto png = wbtest::MakePng(1024, 768);
  XToolBackground background(png.data(), static_cast<uint32_t>(png.size()));
  RectF bounds;
  background.GetBounds(bounds, true);
  EXPECT_EQ(bounds.Width, 1024);
  EXPECT_EQ(bounds.Height, 768);
  EXPECT_EQ(background.GetType(), TOOL_BACKGROUND);
  EXPECT_FALSE(background.SetLineColor(0xFF000000));
  ARGB argb = 0;
  EXPECT_FALSE(background.GetFillColor(argb));
  FakePage page;
  background.OnLButtonDown(&page, kLeftButton, PointF(5, 5));
  background.OnMouseMove(&page, kLeftButton, PointF(50, 50));
  EXPECT_EQ(background.GetPosition().X, 0);
  EXPECT_EQ(page.captures, 0);
  // It travels as a picture record with the background flag.
  background.SendData(&page);
  PictureAssembler assembler;
  std::unique_ptr<XToolPicture> received;
  for (const auto& sent : page.sent) received = assembler.Add(sent.bytes);
  ASSERT_TRUE(received);
  // The flag in the chunks makes the assembler build a background instead of an ordinary picture.
  EXPECT_EQ(received->GetType(), TOOL_BACKGROUND);
}

}  // namespace

namespace {

TEST(CompressionTest, BackgroundsFromConvertedPages) {
  const auto png = wbtest::MakePng(64, 48);
  const auto dir = std::filesystem::path(::testing::TempDir()) / "wb-pages";
  std::filesystem::create_directories(dir);
  const auto path = (dir / "page.png").string();
  {
    // The inner block closes the stream, so the whole file is on disk before a background reads
    // it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  using Source = XToolBackground::PageSource;
  for (Source source : {Source::kPresentation, Source::kSheet, Source::kPng, Source::kFile}) {
    XToolBackground background(path, source);
    RectF bounds;
    background.GetBounds(bounds, false);
    EXPECT_EQ(bounds.Width, 64) << int(source);
    // The second corner lies at the picture's full height, so a background extends from its origin
    // rather than around a centre.
    EXPECT_EQ(background.GetCorner(1).Y, 48) << int(source);
  }
  XToolBackground missing((dir / "none.png").string(), Source::kFile);
  EXPECT_TRUE(missing.IsEmpty());
  std::filesystem::remove_all(dir);
}

// A record above kMaxSentRecord is reported once through RecordRefused, with its operation and
// size, and is not sent. The object remains usable: with a shorter text it goes out.
TEST(CompressionTest, RecordsLongerThanTheHostTakesAreNotSent) {
  struct Page : FakePage {
    std::vector<std::pair<int, size_t>> refused;
    void RecordRefused(int op, size_t size) override { refused.emplace_back(op, size); }
  } page;
  XToolCustom shape;
  shape.SetCorners(PointF(0, 0), PointF(100, 100));
  std::string noise;
  uint32_t seed = 7;
  // The 5900 characters stay under the 5998 the text compressor accepts, so the refusal comes from
  // the record's size. With 90 different characters, each holds about 6.5 bits, so even ideal
  // packing needs some 4800 bytes.
  for (int i = 0; i < 5900; ++i) {
    seed = seed * 1103515245 + 12345;
    noise += char('!' + (seed >> 16) % 90);  // printable, hardly compressible
  }
  shape.SetText(noise);
  shape.SendData(&page);
  EXPECT_TRUE(page.sent.empty());
  ASSERT_EQ(page.refused.size(), 1u);
  EXPECT_EQ(page.refused[0].first, DRAW_SHAPE);
  EXPECT_GT(page.refused[0].second, kMaxSentRecord);
  shape.SetText("short");
  shape.SendData(&page);
  EXPECT_EQ(page.sent.size(), 1u);
}

}  // namespace
