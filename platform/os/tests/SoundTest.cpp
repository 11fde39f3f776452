/*
 * Tests WAV parsing and the two sound sinks without needing a sound card. MakeWav builds small
 * files in memory for the parser and for the ALSA sink, which plays them into ALSA's null device.
 * The silent sink only records paths, and the last test collects log lines through Keep to check
 * how a missing device is reported.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "os/Log.h"
#include "os/Sound.h"

namespace {

// Builds a PCM file whose samples are a repeating byte pattern. Two channels of 16 bits and 100
// frames give 400 data bytes in a file of 454.
std::vector<uint8_t> MakeWav(uint16_t channels, uint32_t rate, uint16_t bits, std::size_t frames) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t value, int bytes) {
    // WAV numbers are little-endian, so the lowest byte goes first.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* text) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text[i]));
  };
  const uint32_t dataBytes = static_cast<uint32_t>(frames * channels * bits / 8);
  tag("RIFF");
  // Counts everything after this field: 36 bytes for WAVE, the format chunk and the data header,
  // the samples, and 10 for the LIST chunk.
  put(36 + dataBytes + 10, 4);
  tag("WAVE");
  tag("LIST");
  put(2, 4);  // an extra chunk before the format, as some tools write
  put(0, 2);
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * channels * bits / 8, 4);
  put(channels * bits / 8, 2);
  put(bits, 2);
  tag("data");
  put(dataBytes, 4);
  for (uint32_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  return out;
}

TEST(Wav, ReadsPcmAndRefusesOtherOrCutShortFiles) {
  auto bytes = MakeWav(2, 22050, 16, 100);
  auto wav = os::ParseWav(bytes);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sampleRate, 22050u);
  EXPECT_EQ(wav->bitsPerSample, 16);
  EXPECT_EQ(wav->samples.size(), 400u);
  // Tries every shorter length from 0 to 453 bytes, so a cut inside any header or in the samples
  // must be refused.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(
        os::ParseWav(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut))))
        << cut;
  }
  auto compressed = bytes;
  // The RIFF header takes 12 bytes, the LIST chunk 10 and the format chunk's own header 8, which
  // puts the format tag at offset 30.
  compressed[30] = 2;  // format tag after the LIST chunk: ADPCM
  EXPECT_FALSE(os::ParseWav(compressed));
  EXPECT_FALSE(os::ReadWav("/nonexistent/sound.wav"));
}

TEST(Sound, SilentSinkRecordsWhatItWasAskedToPlay) {
  auto sink = std::make_shared<os::SilentSoundSink>();
  os::SetSoundSink(sink);
  os::PlaySoundFileAsync("/a/msg.wav");
  os::PlaySoundFileAsync("/missing.wav");
  // The missing file is listed too, since this sink notes the request without opening the file.
  EXPECT_EQ(sink->Played(), (std::vector<std::filesystem::path>{"/a/msg.wav", "/missing.wav"}));
  EXPECT_TRUE(sink->WaitUntilIdle(std::chrono::milliseconds(0)));
  sink->Clear();
  EXPECT_TRUE(sink->Played().empty());
}

TEST(Sound, AlsaSinkPlaysCutsOffAndSkipsMissingFiles) {
  // ALSA's "null" device takes samples without a sound card.
  auto sink = os::MakeAlsaSoundSink("null");
  ASSERT_TRUE(sink) << "ALSA null device not available";
  testsupport::TempDir folder;
  auto file = folder.path() / "tone.wav";
  auto bytes = MakeWav(1, 8000, 16, 800);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  sink->Play(file);
  sink->Play(folder.path() / "missing.wav");
  // Played after the missing file to show that the sink goes on to later requests.
  sink->Play(file);
  EXPECT_TRUE(sink->WaitUntilIdle(std::chrono::seconds(30)));
  sink->Stop();
  EXPECT_TRUE(sink->WaitUntilIdle(std::chrono::seconds(30)));
}

TEST(Sound, NoDeviceGivesNoAlsaSink) { EXPECT_EQ(os::MakeAlsaSoundSink("hw:97,0"), nullptr); }

}  // namespace

// A device that cannot be opened (no sound card) prints nothing on stderr,
// where ALSA would print a chain of errors, and is reported once in the log.
namespace {
std::vector<std::string> g_logged;
void Keep(std::string_view source, std::string_view text) {
  g_logged.push_back(std::string(source) + ": " + std::string(text));
}

TEST(Sound, AMissingCardIsReportedOnceInTheLogAndNotOnStderr) {
  os::SetLogHandler(&Keep);
  for (const char* device : {"hw:97,0", "quorvane-no-such-device"}) {
    g_logged.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(os::MakeAlsaSoundSink(device), nullptr) << device;
    EXPECT_EQ(os::MakeAlsaSoundSink(device), nullptr) << device;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << device;
    // Two failed attempts must leave a single entry; the assertion stops the test before
    // g_logged[0] is read from an empty vector.
    ASSERT_EQ(g_logged.size(), 1u) << device;
    EXPECT_NE(g_logged[0].find(std::string("Sound: no sound device '") + device + "'"),
              std::string::npos)
        << g_logged[0];
  }
  os::SetLogHandler(nullptr);
}

}  // namespace
