// The skin file: window layouts found by id and by name, each a size, a
// look and a list of controls. The format is described in FORMAT.md beside
// this library.
//
// Threads: the loaded skin is process-wide and read-only after SetUIPath;
// SetUIPath and ReleaseSkin belong to the application thread at start and
// exit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/Font.h"
#include "gdi/Types.h"

namespace LibUIDK {

enum TEXT_ALIGN_HOR { TAH_LEFT = 0, TAH_CENTER = 1, TAH_RIGHT = 2 };
enum TEXT_ALIGN_VER { TAV_TOP = 0, TAV_CENTER = 1, TAV_BOTTOM = 2 };

struct ControlLayout {
  std::string
      kind;  // button, check, radio, label, edit, placeholder, slider, progress, list, picture
  std::string name;
  int id = 0;
  gdi::RECT rect{};
  std::string text;
  std::string image;  // picture file, relative to the skin folder
  std::string group;  // radio buttons of one group uncheck each other
  bool visible = true;
  bool password = false;
  bool pushLike = false;  // a check drawn as a button that stays pressed
  bool tab = false;       // a check drawn as a tab of a row of tabs
  // The window edges the control keeps its distance to when the window is
  // sized away from the layout's size: left and right both stretch it, right
  // alone moves it; the same for top and bottom.
  bool anchorLeft = true;
  bool anchorTop = true;
  bool anchorRight = false;
  bool anchorBottom = false;
  TEXT_ALIGN_HOR alignHor = TAH_LEFT;
  TEXT_ALIGN_VER alignVer = TAV_TOP;
  gdi::COLORREF textColor = gdi::RGB(0, 0, 0);
  std::optional<gdi::COLORREF> background;  // none: the window's
  gdi::COLORREF border = gdi::RGB(160, 160, 160);
  gdi::LOGFONT font;

  // Where the control goes in a window of that client size (the layout's
  // own size gives rect).
  gdi::RECT PlacedIn(int layoutWidth, int layoutHeight, int width, int height) const;
  bool FollowsSize() const { return anchorRight || anchorBottom; }
};

struct WindowLayout {
  int id = 0;
  std::string name;
  int width = 0;
  int height = 0;
  gdi::COLORREF background = gdi::RGB(255, 255, 255);
  std::optional<gdi::COLORREF> border;
  std::string image;  // background picture, relative to the skin folder
  std::vector<ControlLayout> controls;

  const ControlLayout* FindControl(int controlId) const;
  const ControlLayout* FindControl(std::string_view controlName) const;
};

// Parses skin text; on failure gives nothing and says why in *error.
std::optional<std::vector<WindowLayout>> ParseSkin(std::string_view xml, std::string* error);

class CUIMgr {
 public:
  // Loads the skin file; false (and the previous skin kept) when the file is
  // missing or not a valid skin.
  static bool SetUIPath(const std::string& path);
  static std::string GetUIPath();
  // The skin file's folder with a trailing "/" (empty without a skin).
  static std::string GetUIResourcePath();
  // Layouts stay valid until the next SetUIPath or ReleaseSkin; windows
  // copy what they need when they are created.
  static const WindowLayout* FindWindowLayout(int id);
  static const WindowLayout* FindWindowLayout(std::string_view name);
  // Drops the loaded skin (program exit).
  static void ReleaseSkin();
  // Why the last SetUIPath failed.
  static std::string LastError();
};

}  // namespace LibUIDK
