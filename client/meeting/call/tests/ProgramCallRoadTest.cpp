// A video call between two people on one machine: two running Quorvane
// programs (each with its own home, data and runtime folders) on the test's
// own X server, logged in to the development server stack (devserver:
// Prosody behind the connection gateway) as alice and bob through their
// login windows. Alice opens bob from her contacts pane and presses the
// video button of the conversation; bob's incoming-call pop-up comes and he
// answers it; both call panes show the peer's moving test card large and
// their own small; bob switches his video off and on; bob hangs up and both
// panes close. And a voice call: alice presses the voice button, bob
// answers through his pop-up, both panes count the call's time, alice hangs
// up and both panes close.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
// Places inside a window come from the skin ("Resource/Skins/Black/the.ui")
// and the chat window's layout at the main window's size; the call pane's
// buttons are found by their colours, since the toolbar centres its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "os/PasswordDigest.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;

bool Near(uint32_t p, int r, int g, int b) {
  return std::abs(Red(p) - r) <= 8 && std::abs(Green(p) - g) <= 8 && std::abs(Blue(p) - b) <= 8;
}

// The centre of the pixels of that colour inside the area, if there are
// enough of them to be a button.
std::optional<gdi::POINT> FindColour(const gdi::Bitmap& picture, const gdi::RECT& area, int r, int g,
                                     int b) {
  long sx = 0, sy = 0, n = 0;
  for (int y = std::max(0L, long(area.top)); y < std::min(long(picture.Height()), long(area.bottom)); ++y)
    for (int x = std::max(0L, long(area.left)); x < std::min(long(picture.Width()), long(area.right)); ++x)
      if (Near(picture.GetPixel(x, y), r, g, b)) sx += x, sy += y, ++n;
  if (n < 100) return std::nullopt;
  return gdi::POINT{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

// Strongly coloured pixels (the test card's bars) inside the area.
int ColourfulPixels(const gdi::Bitmap& picture, const gdi::RECT& area) {
  int n = 0;
  for (int y = std::max(0L, long(area.top)); y < std::min(long(picture.Height()), long(area.bottom)); ++y)
    for (int x = std::max(0L, long(area.left)); x < std::min(long(picture.Width()), long(area.right)); ++x) {
      const uint32_t p = picture.GetPixel(x, y);
      const int hi = std::max({Red(p), Green(p), Blue(p)}), lo = std::min({Red(p), Green(p), Blue(p)});
      if (hi - lo > 90) ++n;
    }
  return n;
}

// Places in the main window, in window coordinates (the login window and
// the contacts pane come with the fixture): the chat host's tab strip is 27
// high above the conversation.
constexpr gdi::POINT kChatWindow{kChatHost.left, kChatHost.top + 27};
// The conversation's header: the video button's main part (205..245, 51..85)
// and the voice button's (150..190; its drop part follows to 200).
constexpr gdi::POINT kVideoCallButton{kChatWindow.x + 218, kChatWindow.y + 68};
constexpr gdi::POINT kVoiceCallButton{kChatWindow.x + 168, kChatWindow.y + 68};
// The incoming-call pop-up (skin 1496) is 110 high; its answer button green.
constexpr int kPopupHeight = 110;
// The call toolbar's hang-up button is red (34 x 28); the video button
// stands three pitches (39) left of it, the elapsed time (100 x 20, white)
// 20 right of it.
constexpr int kPitch = 39;
constexpr int kHangUpWidth = 34, kHangUpHeight = 28;
// In video mode at the main window's size the picture area holds the
// partner's 4:3 picture in the middle and the own one at its right bottom.
constexpr gdi::RECT kLargePicture{445, 68, 776, 318};
constexpr gdi::RECT kSmallPicture{815, 206, 969, 320};
constexpr int kScreenWidth = 2000, kScreenHeight = 1000;

class ProgramCallRoad : public ProgramRoadTest {
 protected:
  ProgramCallRoad() : ProgramRoadTest("qv-call-road") {}

  void SetUp() override {
    StartDisplay(kScreenWidth, kScreenHeight);
    ASSERT_NO_FATAL_FAILURE(StartStack());
  }

  // A picture of the window, also kept under the build folder.
  std::optional<gdi::Bitmap> Shot(const std::string& window, const std::string& name) {
    auto shot = Capture(window, dir_.path() / (name + ".png"));
    if (shot) SaveShot(*shot, QV_SHOT_DIR, name);
    return shot;
  }

  // The call pane's hang-up button in the main window, once the pane shows.
  std::optional<gdi::POINT> HangUpButton(const gdi::Bitmap& picture) const {
    return FindColour(picture, kChatHost, 0xC8, 0x3C, 0x3C);
  }

  enum class Motion { kStill, kMoving };
  // Waits until, between two looks at the main window, the partner's large
  // picture and the own small one move (or stand still) as asked. A moving
  // picture shows the test card's bars and changes; a still one keeps its
  // last frame or is blank. A still picture counts only while the other one
  // moves, so that time has passed between the looks.
  bool WaitForPictures(const std::string& main, Motion peer, Motion own,
                       std::chrono::seconds deadline = kDeadline) {
    std::optional<gdi::Bitmap> last;
    return WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "pictures.png");
      if (!shot) return false;
      bool ok = false;
      if (last) {
        auto moved = [&](const gdi::RECT& r, int bars) {
          return ColourfulPixels(*shot, r) >= bars &&
                 gditest::DifferingFraction(last->CloneRect(r), shot->CloneRect(r), 20) > 0;
        };
        const bool peerMoved = moved(kLargePicture, 5000);
        const bool ownMoved = moved(kSmallPicture, 1000);
        pictureNote_ = std::string("last looks: partner ") + (peerMoved ? "moved" : "still") +
                       ", own " + (ownMoved ? "moved" : "still") + "\n";
        ok = (peerMoved || ownMoved) && peerMoved == (peer == Motion::kMoving) &&
             ownMoved == (own == Motion::kMoving);
      }
      last = std::move(shot);
      return ok;
    }, deadline);
  }

  // The own-video button, three places left of the hang-up button, until
  // the own picture shows `own`. A press that did not take (the button is
  // disabled for a moment while the call's video comes up) is given again
  // in a later second, as the button takes one press per calendar second.
  bool ToggleOwnVideo(const std::string& main, const gdi::POINT& hangUp, Motion own) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::time_t pressed = std::time(nullptr);
      Click(main, hangUp.x - 3 * kPitch, hangUp.y);
      if (WaitForPictures(main, Motion::kMoving, own, std::chrono::seconds(15))) return true;
      if (!WaitFor([&] { return std::time(nullptr) > pressed; })) return false;
    }
    return false;
  }

  // Waits for bob's incoming-call pop-up (a new window of his, 110 high)
  // and answers it with its green button; true once it has gone.
  bool AnswerPopup(Program& bob, const std::set<std::string>& before, const std::string& shot) {
    std::string popup;
    if (!WaitFor([&] {
          for (const std::string& w : ShownWindows(bob.pid()))
            if (!before.count(w) && WindowGeometry(w).height == kPopupHeight) popup = w;
          return !popup.empty();
        })) {
      ADD_FAILURE() << "no pop-up\n" << WindowList(bob.pid());
      return false;
    }
    std::optional<gdi::POINT> accept;
    if (!WaitFor([&] {
          auto picture = Shot(popup, shot);
          if (picture)
            accept = FindColour(*picture, gdi::RECT{0, 0, picture->Width(), picture->Height()}, 0x3C,
                                0xB4, 0x3C);
          return accept.has_value();
        }))
      return false;
    Click(popup, accept->x, accept->y);
    return WaitFor([&] {
      const auto shown = ShownWindows(bob.pid());
      return std::find(shown.begin(), shown.end(), popup) == shown.end();
    });
  }

  // The elapsed-time label right of the hang-up button (its centre).
  static gdi::RECT TimeLabel(const gdi::POINT& hangUp) {
    const int right = hangUp.x + kHangUpWidth / 2, top = hangUp.y - kHangUpHeight / 2;
    return gdi::RECT{right + 20, top + 2, right + 120, top + 22};
  }
  static int WhitePixels(const gdi::Bitmap& picture, const gdi::RECT& area) {
    int n = 0;
    for (int y = std::max(0L, long(area.top)); y < std::min(long(picture.Height()), long(area.bottom)); ++y)
      for (int x = std::max(0L, long(area.left)); x < std::min(long(picture.Width()), long(area.right)); ++x)
        if (const uint32_t p = picture.GetPixel(x, y); Red(p) > 0xC0 && Green(p) > 0xC0 && Blue(p) > 0xC0) ++n;
    return n;
  }

  // Waits until the pane in the main window shows the call connected: its
  // toolbar (found by the hang-up button) shows an elapsed time, and the
  // time changes between two looks (the call's clock runs).
  bool WaitForCallTime(const std::string& main, std::optional<gdi::POINT>& hangUp) {
    std::optional<gdi::Bitmap> last;
    return WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "time.png");
      if (!shot) return false;
      hangUp = HangUpButton(*shot);
      if (!hangUp) return false;
      const gdi::RECT label = TimeLabel(*hangUp);
      bool ticked = false;
      if (last && WhitePixels(*shot, label) >= 40 && WhitePixels(*last, label) >= 40)
        ticked = gditest::DifferingFraction(last->CloneRect(label), shot->CloneRect(label), 20) > 0;
      last = std::move(shot);
      return ticked;
    });
  }

  // What the last look of WaitForPictures saw, for a failure's message.
  std::string pictureNote_;
};

TEST_F(ProgramCallRoad, AliceCallsBobAndBothWindowsShowEachOthersPictureUntilBobHangsUp) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string aliceMain = LogIn(alice, "alice123", 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, "bob12345", 1000);
  ASSERT_FALSE(bobMain.empty());

  // Alice opens bob and presses the conversation's video button.
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  Shot(aliceMain, "program-call-alice-chat");
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(bob.pid())) before.insert(w);
  Click(aliceMain, kVideoCallButton.x, kVideoCallButton.y);

  // Bob's pop-up comes; he answers with its green button.
  ASSERT_TRUE(AnswerPopup(bob, before, "program-call-bob-popup")) << bob.Log() << alice.Log();

  // Both call panes show the partner's moving test card large and their
  // own small. The toolbar is looked for only then: the caller's pane shows
  // it higher up while the call still rings.
  std::optional<gdi::POINT> hangUp[2];
  const std::string* windows[2] = {&aliceMain, &bobMain};
  Program* programs[2] = {&alice, &bob};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitForPictures(*windows[i], Motion::kMoving, Motion::kMoving)) << pictureNote_
        << programs[i]->user() << "\n" << programs[i]->Log();
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(*windows[i], dir_.path() / "pane.png");
      if (shot) hangUp[i] = HangUpButton(*shot);
      return hangUp[i].has_value();
    })) << programs[i]->user() << "\n" << programs[i]->Log();
    Shot(*windows[i], "program-call-" + programs[i]->user() + "-video");
  }

  // Bob switches his video off: his own picture stops, on his side and as
  // alice's large picture, while alice's keeps coming to him.
  ASSERT_TRUE(ToggleOwnVideo(bobMain, *hangUp[1], Motion::kStill)) << pictureNote_ << bob.Log();
  ASSERT_TRUE(WaitForPictures(aliceMain, Motion::kStill, Motion::kMoving)) << pictureNote_ << alice.Log();
  Shot(bobMain, "program-call-bob-video-off");
  Shot(aliceMain, "program-call-alice-peer-video-off");

  // And on again. The button takes one click per second of the calendar
  // clock: the next click comes in a later second than the one seen to
  // have taken effect.
  const std::time_t off = std::time(nullptr);
  ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > off; }));
  ASSERT_TRUE(ToggleOwnVideo(bobMain, *hangUp[1], Motion::kMoving)) << pictureNote_ << bob.Log();
  ASSERT_TRUE(WaitForPictures(aliceMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << alice.Log();
  ASSERT_TRUE(WaitForPictures(bobMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << bob.Log();
  Shot(aliceMain, "program-call-alice-peer-video-on");

  // Alice, who placed the call from her conversation's header, switches
  // her video off with her own toolbar: her own picture stops, on her side
  // and as bob's large picture.
  ASSERT_TRUE(ToggleOwnVideo(aliceMain, *hangUp[0], Motion::kStill)) << pictureNote_ << alice.Log();
  ASSERT_TRUE(WaitForPictures(bobMain, Motion::kStill, Motion::kMoving)) << pictureNote_ << bob.Log();
  Shot(aliceMain, "program-call-alice-video-off");
  const std::time_t aliceOff = std::time(nullptr);
  ASSERT_TRUE(WaitFor([&] { return std::time(nullptr) > aliceOff; }));
  ASSERT_TRUE(ToggleOwnVideo(aliceMain, *hangUp[0], Motion::kMoving)) << pictureNote_ << alice.Log();
  ASSERT_TRUE(WaitForPictures(bobMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << bob.Log();

  // A double click on the partner's picture takes alice's pane to full
  // screen; Escape, typed after a click into the picture, brings it back.
  Click(aliceMain, (kLargePicture.left + kLargePicture.right) / 2,
        (kLargePicture.top + kLargePicture.bottom) / 2, 2);
  std::string full;
  ASSERT_TRUE(WaitFor([&] {
    full = ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight);
    return !full.empty();
  })) << WindowList(alice.pid()) << alice.Log();
  Shot(full, "program-call-alice-full-screen");
  ClickToFocus(full, kScreenWidth / 2, kScreenHeight / 3);
  ASSERT_EQ(Tool({"xdotool", "key", "Escape"}).exit_code, 0);
  ASSERT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty(); }))
      << WindowList(alice.pid()) << alice.Log();
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "back.png");
    const auto back = shot ? HangUpButton(*shot) : std::nullopt;
    return back && std::abs(back->x - hangUp[0]->x) <= 3 && std::abs(back->y - hangUp[0]->y) <= 3;
  })) << alice.Log();
  ASSERT_TRUE(WaitForPictures(aliceMain, Motion::kMoving, Motion::kMoving)) << pictureNote_ << alice.Log();
  Shot(aliceMain, "program-call-alice-full-screen-left");

  // Bob hangs up: both panes close.
  Click(bobMain, hangUp[1]->x, hangUp[1]->y);
  for (int i = 1; i >= 0; --i) {
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(*windows[i], dir_.path() / "ended.png");
      return shot && !HangUpButton(*shot);
    })) << programs[i]->user() << "\n" << programs[i]->Log();
    Shot(*windows[i], "program-call-" + programs[i]->user() + "-ended");
  }
}

// Bob is logged in three times: his program and two more sessions (a
// laptop and a phone, client drivers). The phone quits: alice's list still
// shows him online. She calls him: the call rings in his program and on the
// laptop; he answers in the program, both see each other's pictures, and
// the laptop hears that the call was answered elsewhere.
TEST_F(ProgramCallRoad, BobsPhoneQuitsAliceStillSeesHimAndHerCallRingsWhereHeIs) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string aliceMain = LogIn(alice, "alice123", 0);
  ASSERT_FALSE(aliceMain.empty());
  ASSERT_TRUE(OpenFriendsGroup(aliceMain)) << alice.Log();

  // The friends group's header counts the friends online: "[0/1]" while bob
  // is away, "[1/1]" once he is there.
  const gdi::RECT header{kGroupArrow.x + 8, kGroupArrow.y - 9, kGroupArrow.x + 180,
                         kGroupArrow.y + 10};
  auto headerNow = [&] {
    auto shot = Capture(aliceMain, dir_.path() / "header.png");
    return shot ? std::optional<gdi::Bitmap>(shot->CloneRect(header)) : std::nullopt;
  };
  std::optional<gdi::Bitmap> offline;
  ASSERT_TRUE(WaitFor([&] { return (offline = headerNow()).has_value(); }));

  auto bobSession = [&](const std::string& resource) {
    auto driver = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / ("bob-" + resource), {}});
    EXPECT_EQ(driver->Command(DriverConnectCommand()), "ok") << driver->Transcript();
    EXPECT_EQ(driver->Command("login bob " + os::HashPassword("bob12345") + " " + resource), "ok")
        << driver->Transcript();
    return driver;
  };
  auto laptop = bobSession("laptop");
  auto phone = bobSession("phone");
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string bobMain = LogIn(bob, "bob12345", 1000);
  ASSERT_FALSE(bobMain.empty());

  std::optional<gdi::Bitmap> online;
  ASSERT_TRUE(WaitFor([&] {
    online = headerNow();
    return online && gditest::DifferingFraction(*offline, *online, 20) > 0.01;
  })) << "alice's list never showed bob online\n"
      << alice.Log();
  Shot(aliceMain, "program-sessions-alice-bob-online");

  // The phone quits; bob's program and laptop stay.
  ASSERT_EQ(phone->Command("quit"), "ok");
  EXPECT_EQ(phone->Finish(), 0);

  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(bob.pid())) before.insert(w);
  Click(aliceMain, kVideoCallButton.x, kVideoCallButton.y);
  EXPECT_EQ(laptop->Command("expect-event video-invite " + Jid("alice") + " video"),
            "ok video-invite " + Jid("alice") + " video")
      << laptop->Transcript();
  ASSERT_TRUE(AnswerPopup(bob, before, "program-sessions-bob-popup")) << bob.Log() << alice.Log();
  EXPECT_EQ(laptop->Command("expect-event video-answered-elsewhere"), "ok video-answered-elsewhere")
      << laptop->Transcript();

  const std::string* windows[2] = {&aliceMain, &bobMain};
  Program* programs[2] = {&alice, &bob};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitForPictures(*windows[i], Motion::kMoving, Motion::kMoving))
        << pictureNote_ << programs[i]->user() << "\n"
        << programs[i]->Log();
    Shot(*windows[i], "program-sessions-" + programs[i]->user() + "-video");
  }

  // During the call, long after the phone's departure reached her, alice's
  // list still counts bob online.
  const auto during = headerNow();
  ASSERT_TRUE(during.has_value());
  EXPECT_LT(gditest::DifferingFraction(*online, *during, 20), 0.01) << alice.Log();
  EXPECT_GT(gditest::DifferingFraction(*offline, *during, 20), 0.01) << alice.Log();
  Shot(aliceMain, "program-sessions-alice-during-call");

  std::optional<gdi::POINT> hangUp;
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(bobMain, dir_.path() / "pane.png");
    if (shot) hangUp = HangUpButton(*shot);
    return hangUp.has_value();
  })) << bob.Log();
  Click(bobMain, hangUp->x, hangUp->y);
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "ended.png");
    return shot && !HangUpButton(*shot);
  })) << alice.Log();
  EXPECT_EQ(laptop->Command("quit"), "ok");
  EXPECT_EQ(laptop->Finish(), 0);
}

TEST_F(ProgramCallRoad, AliceCallsBobByVoiceBothPanesCountTheCallUntilAliceHangsUp) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string aliceMain = LogIn(alice, "alice123", 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, "bob12345", 1000);
  ASSERT_FALSE(bobMain.empty());

  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  std::set<std::string> before;
  for (const std::string& w : ShownWindows(bob.pid())) before.insert(w);
  Click(aliceMain, kVoiceCallButton.x, kVoiceCallButton.y);
  ASSERT_TRUE(AnswerPopup(bob, before, "program-voice-bob-popup")) << bob.Log() << alice.Log();

  // Both panes count the call's time; the voice call keeps the calling
  // layout, so no picture moves.
  std::optional<gdi::POINT> hangUp[2];
  const std::string* windows[2] = {&aliceMain, &bobMain};
  Program* programs[2] = {&alice, &bob};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitForCallTime(*windows[i], hangUp[i])) << programs[i]->user() << "\n"
                                                         << programs[i]->Log();
    Shot(*windows[i], "program-voice-" + programs[i]->user() + "-connected");
  }
  // The header's tip of the voice button did not come up over the pane.
  for (const std::string& w : ShownWindows(alice.pid()))
    EXPECT_TRUE(w == aliceMain || WindowGeometry(w).height > 40) << WindowList(alice.pid());

  // Alice hangs up: both panes close.
  Click(aliceMain, hangUp[0]->x, hangUp[0]->y);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture(*windows[i], dir_.path() / "ended.png");
      return shot && !HangUpButton(*shot);
    })) << programs[i]->user() << "\n" << programs[i]->Log();
    Shot(*windows[i], "program-voice-" + programs[i]->user() + "-ended");
  }
}

}  // namespace
