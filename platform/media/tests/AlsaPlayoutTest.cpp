// Voice through ALSA: devices beyond the sound cards are listed and chosen
// like the cards; what a call plays comes out of the chosen device. ALSA's
// "file" device (over its "null" device) writes the played samples to a
// file, where the peer's tone is found.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "EngineTestSupport.h"

using namespace engine;

TEST(AlsaPlayout, TheChosenDevicePlaysThePeersVoice) {
  auto raw = std::filesystem::path(::testing::TempDir()) / "alsa-playout.raw";
  std::filesystem::remove(raw);
  std::string device = "file:'" + raw.string() + "',raw";

  auto a = CreateEngine(ManualClock(440));
  EngineOptions withFile = ManualClock(660);
  withFile.extraAlsaDevices = {device};
  auto b = CreateEngine(withFile);

  EngineWrapper* wb = b->GetWrapper();
  auto names = wb->GetPlayoutDeviceNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), std::to_wstring(names.size()) + L".Null output");
  int fileNumber = int(names.size()) - 1;  // just before the null output
  int toneNumber = int(wb->GetRecordingDeviceNames().size());
  ASSERT_EQ(wb->SetSoundDevices(toneNumber, fileNumber), 0);
  EXPECT_EQ(wb->GetPlayoutDevice(), fileNumber);

  int tx = a->GetWrapper()->CreateVoiceChannel(1), rx = wb->CreateVoiceChannel(0);
  mediatest::LoopTransport loop(wb, rx, false);
  ASSERT_EQ(a->GetWrapper()->RegisterVoiceTransport(tx, &loop), 0);
  ASSERT_EQ(a->GetWrapper()->StartVoiceSend(tx), 0);
  ASSERT_EQ(wb->StartVoiceReceive(rx), 0);
  ASSERT_EQ(wb->StartVoicePlayout(rx), 0);
  for (int i = 0; i < 50; ++i) {
    a->Step();
    b->Step();
  }
  // Back to the null output: the file device is closed and complete.
  ASSERT_EQ(wb->SetSoundDevices(toneNumber, fileNumber + 1), 0);

  std::ifstream in(raw, std::ios::binary);
  ASSERT_TRUE(in.good()) << "ALSA's file device wrote nothing";
  std::vector<int16_t> samples;
  int16_t s;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  ASSERT_GE(samples.size(), 48000u / 2);  // at least half a second of the call
  // The last half second: the 440 Hz tone, by its zero crossings, at about
  // the level it was sent with.
  std::vector<int16_t> tail(samples.end() - 24000, samples.end());
  int crossings = 0;
  double sum = 0;
  for (size_t i = 1; i < tail.size(); ++i) {
    if ((tail[i - 1] < 0) != (tail[i] < 0)) ++crossings;
    sum += double(tail[i]) * tail[i];
  }
  EXPECT_NEAR(crossings / 2.0 / 0.5, 440.0, 20.0);
  EXPECT_NEAR(std::sqrt(sum / double(tail.size())) / 32768.0, 0.25 / std::sqrt(2.0), 0.05);
}
