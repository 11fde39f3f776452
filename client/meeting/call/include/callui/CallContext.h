// What the call windows are given by the program that hosts them: the own
// account, how to name and picture a party, the call's video object, the
// media engine for the speaker volume and the renderer's background, the
// client configuration and the skin folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "callui/P2PVideoDisplayWnd.h"
#include "ui/Types.h"

class ClientConfig;

namespace engine {
class Interface;
class EngineWrapper;
}

namespace callui {

struct CallUiContext {
  // The own account's id text (its name and avatar come from `parties`).
  std::string own_account;
  // A party's shown name and avatar file, as the contact cache has them.
  CUIP2PVideoDisplayWnd::PartyLookup parties;
  // The call's video object for one use (the IM library's P2P manager's;
  // null when there is none: the window then skips the call).
  CUIP2PVideoDisplayWnd::VideoAccess video;
  // The media engine's interface object: speaker volume and the renderer's
  // background picture. May be null in tests (nothing is set then).
  engine::Interface* engine = nullptr;
  // The media engine's wrapper: switching the own video off stops only the
  // own capture through it (the peer's picture keeps coming). May be null:
  // the call's video object then ends the own video.
  engine::EngineWrapper* wrapper = nullptr;
  // The speaker volume the volume pop-up shows and stores. May be null.
  ClientConfig* config = nullptr;
  // The skin folder (with a trailing separator or not): "p2p_video_bg.bmp",
  // "p2p_video_bg.png", "tool/video.png", "tool/audio.png".
  std::string skin_dir;
  // The main window: while it is minimized the incoming-call pop-up goes to
  // the work area's corner. Null counts as shown.
  std::function<ui::HWND()> main_window;
  // Whole seconds of the calendar clock, read by the once-a-second guard of
  // the video and microphone buttons; time(nullptr) when empty.
  std::function<int64_t()> now_seconds;
};

// The path of a file in the skin folder.
std::string SkinFile(const std::string& skin_dir, const std::string& name);

}  // namespace callui
