// The running program meeting its stored files damaged, driven from outside
// as a user would: the saved logins and the shared settings overwritten or
// cut short, an account's settings emptied. Each is told to the user once
// in a box naming the kept file, and what the program saves next is in the
// new files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "ShellRoad.h"
#include "gdi/Codec.h"
#include "properties/DatabaseKeys.h"
#include "testsupport/DamagedFiles.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;
using shellroad::ShellRoadTest;
using testsupport::Damage;

// The program's message box (skin 1175): 360 wide, at least 150 high (it
// grows with its text), its light text on dark from (24, 38) to 52 above its
// bottom, its one blue "确定" in the middle 25 above its bottom.
constexpr int kBoxWidth = 360, kBoxMinHeight = 150;
constexpr int kBoxTextLeft = 24, kBoxTextTop = 38, kBoxTextRight = 336, kBoxTextBottomGap = 52;
constexpr int kBoxOkBottomGap = 25;

// The file of that name in that folder of the program's data ("All Users",
// or the account's), or "" while there is none.
fs::path StoredFile(const Program& program, const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(program.root() / "data", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->path().filename() == name &&
        it->path().parent_path().filename().string().find(folder) != std::string::npos)
      return it->path();
  }
  return {};
}

// One query on a store with its key through the sqlcipher command line;
// its output, or "error" when the file cannot be read.
std::string Query(const fs::path& file, const std::string& key, const std::string& sql) {
  const testsupport::RunResult result = testsupport::RunProgram(
      {"sqlcipher", file.string()},
      "PRAGMA key = '" + key + "';\nPRAGMA cipher_page_size = 4096;\n.bail on\n" + sql + "\n");
  return result.exit_code == 0 ? result.output : "error";
}

class ProgramDamagedStoresRoad : public ShellRoadTest {
 protected:
  ProgramDamagedStoresRoad() : ShellRoadTest("qv-damaged-road", "damaged-road-") {}

  // The program's message boxes shown one after another, each once painted
  // (its blue button) and with text, closed by its button; the number seen
  // until `count` were seen or none came for `wait`.
  int AnswerBoxes(Program& program, int count, const std::string& shot,
                  std::chrono::seconds wait = kDeadline) {
    std::set<std::string> seen;
    while (static_cast<int>(seen.size()) < count) {
      std::string box;
      const bool came = WaitFor(
          [&] {
            for (const std::string& w : ShownWindows(program.pid())) {
              const Geometry g = WindowGeometry(w);
              if (!seen.count(w) && g.width == kBoxWidth && g.height >= kBoxMinHeight) box = w;
            }
            return !box.empty();
          },
          wait);
      if (!came) break;
      seen.insert(box);
      const int height = WindowGeometry(box).height;
      const int okY = height - kBoxOkBottomGap;
      const std::string name = shot + "-" + std::to_string(seen.size());
      const fs::path file = fs::path(::testing::TempDir()) / ("damaged-road-" + name + ".png");
      EXPECT_TRUE(WaitFor([&] {
        auto picture = Capture(box, file);
        if (!picture) return false;
        int blue = 0, text = 0;
        for (int x = 0; x < int(picture->Width()); ++x) {
          const uint32_t p = picture->GetPixel(x, okY);
          blue += std::abs(Red(p) - 0x3C) < 24 && std::abs(Green(p) - 0x78) < 24 &&
                  std::abs(Blue(p) - 0xC8) < 24;
        }
        for (int y = kBoxTextTop; y < height - kBoxTextBottomGap; ++y)
          for (int x = kBoxTextLeft; x < kBoxTextRight; ++x) {
            const uint32_t p = picture->GetPixel(x, y);
            text += Red(p) > 0xC0 && Green(p) > 0xC0 && Blue(p) > 0xC0;
          }
        return blue >= 40 && text >= 200;
      })) << "the box shows no text; its picture is in "
          << file;
      EXPECT_TRUE(WaitFor([&] {
        Click(box, kBoxWidth / 2, okY);
        return WaitFor(
            [&] {
              const auto shown = ShownWindows(program.pid());
              return std::find(shown.begin(), shown.end(), box) == shown.end();
            },
            std::chrono::seconds(3));
      })) << "the box did not close";
    }
    return static_cast<int>(seen.size());
  }
};

TEST_F(ProgramDamagedStoresRoad, EachDamagedFileIsToldOnceKeptAsideAndWrittenAnew) {
  Program alice(dir_.path() / "alice", "alice", display_->name());
  ASSERT_FALSE(LogIn(alice, DemoPassword("alice"), 0).empty());
  const fs::path logins = StoredFile(alice, "All Users", "login.db");
  const fs::path shared = StoredFile(alice, "All Users", "profile.db");
  const fs::path own = StoredFile(alice, "alice", "profile.db");
  ASSERT_FALSE(logins.empty() || shared.empty() || own.empty()) << alice.Log();
  alice.Stop();

  const std::string damagedLogins = testsupport::DamageFile(logins, Damage::kGarbage);
  const std::string damagedShared = testsupport::DamageFile(shared, Damage::kCutInHalf);
  testsupport::DamageFile(own, Damage::kZeroLength);

  // The saved logins and the shared settings are read at the start: two
  // boxes, and both files kept as they were.
  alice.Start(gatePort_, ca_, 2);
  ASSERT_FALSE(LoginWindowOf(alice).empty());
  EXPECT_EQ(AnswerBoxes(alice, 2, "start"), 2) << WindowList(alice.pid()) << alice.Log();
  const auto keptLogins = testsupport::KeptBeside(logins);
  const auto keptShared = testsupport::KeptBeside(shared);
  ASSERT_EQ(keptLogins.size(), 1u);
  ASSERT_EQ(keptShared.size(), 1u);
  EXPECT_EQ(testsupport::FileBytes(keptLogins[0]), damagedLogins);
  EXPECT_EQ(testsupport::FileBytes(keptShared[0]), damagedShared);
  alice.Stop();

  // Told once: this start shows no box until the login reads the account's
  // emptied settings, which are told then.
  ASSERT_FALSE(LogIn(alice, DemoPassword("alice"), 0, 3).empty());
  EXPECT_EQ(AnswerBoxes(alice, 1, "login"), 1) << WindowList(alice.pid()) << alice.Log();
  EXPECT_EQ(testsupport::KeptBeside(own).size(), 1u);
  EXPECT_EQ(AnswerBoxes(alice, 1, "after", std::chrono::seconds(5)), 0) << "a file was told twice";
  alice.Stop();

  // What the program saved after the damage is in the new files: the last
  // account in the shared settings, the computer's mark in the saved logins.
  EXPECT_NE(Query(shared, GetSharedDatabaseKey(),
                  "SELECT FValue FROM TbPrivatePrefs WHERE PKKey = 'app_status_lastactiveuser';")
                .find("alice"),
            std::string::npos);
  EXPECT_EQ(Query(logins, GetSharedDatabaseKey(), "SELECT count(*) FROM TbAppEnv;"), "1\n");
  EXPECT_NE(Query(own,
                  GetAccountDatabaseKey(
                      StoredFile(alice, "alice", "profile.db").parent_path().filename().string()),
                  "SELECT count(*) FROM sqlite_master;"),
            "error");
}

}  // namespace
