// Per-use cost of a settings store as the configuration uses it: open the
// encrypted profile.db, read one key, close. Goal: at most 5 ms. Beside it,
// the passphrase derivation that SQLCipher would otherwise run on every open.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>

#include "properties/DatabaseKeys.h"
#include "properties/PrivatePropertiesFile.h"
#include "testsupport/TempDir.h"

namespace {

void BM_StoreOpenReadClose(benchmark::State& state) {
  testsupport::TempDir dir("qv-store-bench");
  std::u16string path = (dir.path() / "profile.db").u16string();
  const std::string key = GetSharedDatabaseKey();
  {
    data::PrivatePropertiesFile store(key);
    store.Open(path);
    store.SetInt("user_audio_input_volume", 200);
  }
  for (auto _ : state) {
    data::PrivatePropertiesFile store(key);
    store.Open(path);
    int32_t value = 0;
    store.GetInt("user_audio_input_volume", value, 255);
    store.Close();
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_StoreOpenReadClose)->Unit(benchmark::kMillisecond);

// What every open would cost without the per-process key: SQLCipher 3's
// PBKDF2-HMAC-SHA1 with 64000 rounds.
void BM_PassphraseDerivation(benchmark::State& state) {
  const std::string passphrase = GetSharedDatabaseKey();
  unsigned char salt[16] = {};
  unsigned char key[32];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt,
                           sizeof salt, 64000, sizeof key, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_PassphraseDerivation)->Unit(benchmark::kMillisecond);

}  // namespace
