// The speech-like input of the voice benchmarks: espeak-ng speaks a text to
// a file, read and brought to the engine's 48 kHz; empty when espeak-ng is
// missing or fails.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "testsupport/Process.h"

namespace mediabench {

inline const char kText[] =
    "The quick brown fox jumps over the lazy dog. A person on a real network hears every word, "
    "even when a packet is lost or comes late. Seven, eight, nine, ten.";

// A second talker for double talk: another voice, another text.
inline const char kNearVoice[] = "en+f3";
inline const char kNearText[] =
    "Hello, can you hear me now? I am talking while you talk, and you should still hear what I "
    "say. One, two, three, four, five.";

// espeak-ng's 22.05 kHz WAV read and brought to 48 kHz (linear
// interpolation is enough: every run compares against the same input).
inline std::vector<int16_t> SpokenText(const std::string& voice = "en",
                                       const std::string& text = kText) {
  static std::map<std::string, std::vector<int16_t>> spoken;
  std::vector<int16_t>& cached = spoken[voice + "\n" + text];
  if (!cached.empty()) return cached;
  auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-speech-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto wav = dir / "speech.wav";
  auto run =
      testsupport::RunProgram({"espeak-ng", "-v", voice, "-s", "150", "-w", wav.string(), text});
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  if (run.exit_code != 0 || bytes.size() < 44) return {};
  // The RIFF chunks: "fmt " gives the rate, "data" the samples.
  uint32_t rate = 22050;
  size_t at = 12;
  std::vector<int16_t> source;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    std::string id(bytes.data() + at, 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 8 <= bytes.size()) std::memcpy(&rate, bytes.data() + body + 4, 4);
    if (id == "data") {
      size = uint32_t(std::min<size_t>(size, bytes.size() - body));
      source.resize(size / 2);
      std::memcpy(source.data(), bytes.data() + body, source.size() * 2);
      break;
    }
    at = body + size + (size & 1);
  }
  if (source.empty() || rate == 0) return {};
  size_t n = size_t(double(source.size()) * 48000.0 / rate);
  cached.resize(n);
  for (size_t i = 0; i < n; ++i) {
    double x = double(i) * rate / 48000.0;
    size_t k = size_t(x);
    double f = x - double(k);
    double a = source[std::min(k, source.size() - 1)],
           b = source[std::min(k + 1, source.size() - 1)];
    cached[i] = int16_t(std::lround(a + (b - a) * f));
  }
  return cached;
}

}  // namespace mediabench
