// The running program sending chat messages that the server never takes: the
// server stops answering with them on their way, then dies, and the user
// gives up reconnecting. Each message reached the receiver or shows as not
// delivered in the sender's chat and history. Driven from outside as a user
// would (xdotool, pictures of the windows); the history is read with the
// sqlcipher command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Golden.h"
#include "ShellRoad.h"
#include "gdi/Codec.h"
#include "properties/DatabaseKeys.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;
using shellroad::ShellRoadTest;

// The chat window's input (its send box, skin 1415, at (259, 578) of the
// main window).
constexpr gdi::POINT kInput{259 + 230, 578 + 80};
// The disconnect banner (skin 1506, 300 x 150) and its "取消".
constexpr int kBannerWidth = 300, kBannerHeight = 150;
constexpr gdi::POINT kBannerCancel{200, 113};
// How the program marks a message it could not deliver.
constexpr char kUndelivered[] = "消息未能送达：";

// The processes below `root` (itself included) whose command line holds
// `word` (a server started through its interpreter is named after that).
std::vector<pid_t> ProcessesRunning(pid_t root, const std::string& word) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  std::vector<std::pair<pid_t, std::string>> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parents.push_back({std::stoi(pid), ppid});
    names.push_back({std::stoi(pid), ReadText(entry.path() / "cmdline")});
  }
  std::set<pid_t> below{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents)
      if (below.count(ppid) && below.insert(pid).second) grew = true;
  }
  std::vector<pid_t> found;
  for (const auto& [pid, command] : names)
    if (below.count(pid) && command.find(word) != std::string::npos) found.push_back(pid);
  return found;
}

class ProgramUndeliveredRoad : public ShellRoadTest {
 protected:
  ProgramUndeliveredRoad() : ShellRoadTest("qv-undelivered-road", "undelivered-road-") {}

  // alice's conversation with bob in her history ("sender|content"), or
  // nothing while it cannot be read.
  std::optional<std::vector<std::string>> HistoryRows(const Program& alice) {
    fs::path file;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(alice.root() / "data", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "message.db" &&
          it->path().parent_path().filename().string().find("alice") != std::string::npos)
        file = it->path();
    }
    if (file.empty()) return std::nullopt;
    const testsupport::RunResult result = testsupport::RunProgram(
        {"sqlcipher", file.string()},
        "PRAGMA key = '" + GetAccountDatabaseKey("alice") +
            "';\nPRAGMA cipher_page_size = 4096;\n.timeout 5000\n.bail on\n.mode list\n"
            "SELECT FSender, FContent FROM TbContactHistory WHERE FContact LIKE 'bob@%' "
            "ORDER BY PKID;\n");
    if (result.exit_code != 0) return std::nullopt;
    std::vector<std::string> rows;
    for (const std::string& line : Lines(result.output))
      if (line != "ok") rows.push_back(line);
    return rows;
  }

  // Rows of alice's history holding `text`.
  size_t RowsWith(const Program& alice, const std::string& text) {
    const auto rows = HistoryRows(alice);
    size_t count = 0;
    for (const std::string& row : rows.value_or(std::vector<std::string>{}))
      count += row.find(text) != std::string::npos;
    return count;
  }

  // Types the message into the chat input and sends it with Enter; true once
  // the history holds it (the program saves what it sends).
  bool Send(const Program& alice, const std::string& main, const std::string& text) {
    Click(main, kInput.x, kInput.y);
    Type(text);
    Key("Return");
    return WaitFor([&] { return RowsWith(alice, text) >= 1; });
  }
};

TEST_F(ProgramUndeliveredRoad, MessagesTheServerNeverTookShowAsUndeliveredOnceReconnectingEnds) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  auto bob = LoggedInDriver("bob", "driver-bob-2");
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string main = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(main.empty());
  ASSERT_TRUE(OpenFirstFriend(main)) << alice.Log();
  ClickToFocus(main, kInput.x, kInput.y);
  ASSERT_TRUE(Send(alice, main, "first")) << alice.Log() << Evidence(main, "first");
  ASSERT_EQ(bob->Command("expect-event chat " + Jid("alice")).rfind("ok", 0), 0u)
      << bob->Transcript();

  // The server stops answering: what alice sends now is never taken.
  const std::vector<pid_t> servers = ProcessesRunning(stack_.pid(), "prosody.cfg.lua");
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(::kill(servers[0], SIGSTOP), 0);
  const std::vector<std::string> unsent = {"second", "third", "fourth"};
  for (const std::string& text : unsent)
    ASSERT_TRUE(Send(alice, main, text)) << alice.Log() << Evidence(main, text);
  EXPECT_EQ(RowsWith(alice, kUndelivered), 0u) << "marked before the link was lost";

  // The server dies; alice's program offers to reconnect, and the user
  // gives up.
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(alice.pid())) before.insert(w);
  ASSERT_EQ(::kill(servers[0], SIGKILL), 0);
  std::string banner;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : ShownWindows(alice.pid())) {
      const Geometry g = WindowGeometry(w);
      if (!before.count(w) && g.width == kBannerWidth && g.height == kBannerHeight) banner = w;
    }
    return !banner.empty();
  })) << WindowList(alice.pid())
      << alice.Log();
  ASSERT_TRUE(WaitFor([&] {
    Click(banner, kBannerCancel.x, kBannerCancel.y);
    return WaitFor(
        [&] {
          const auto shown = ShownWindows(alice.pid());
          return std::find(shown.begin(), shown.end(), banner) == shown.end();
        },
        std::chrono::seconds(3));
  })) << Evidence(banner, "banner");

  // Each message the server never took is marked in the history, once.
  EXPECT_TRUE(WaitFor([&] { return RowsWith(alice, kUndelivered) >= unsent.size(); }))
      << "the history: " << ::testing::PrintToString(HistoryRows(alice)) << alice.Log();
  for (const std::string& text : unsent)
    EXPECT_EQ(RowsWith(alice, kUndelivered + text), 1u) << text;
  EXPECT_EQ(RowsWith(alice, kUndelivered + std::string("first")), 0u);
  EXPECT_TRUE(alice.running());
}

}  // namespace
