// Drag and drop from other programs onto the program's windows, as OLE
// offers it: a window registers a drop target, and the drags the desktop
// reports (XDND under x11, injected drags in headless and in tests) reach
// the registered target of the window under the pointer, or of its nearest
// ancestor that has one.
//
// Threads: Register/Revoke on any thread. Every target call and every
// answer run on the target window's owner thread, in the order the drag
// events were reported. The Inject… functions may be called on any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Types.h"

namespace ui {

using DROPEFFECT = DWORD;
enum : DROPEFFECT {
  DROPEFFECT_NONE = 0,
  DROPEFFECT_COPY = 1,
  DROPEFFECT_MOVE = 2,
  DROPEFFECT_LINK = 4,
  DROPEFFECT_SCROLL = 0x80000000,
};

// The MIME type of a list of dropped files ("file://" lines, CRLF between).
inline constexpr const char* kUriListFormat = "text/uri-list";

// What a drag carries: each format it offers (a MIME type) with its bytes
// (empty when the bytes were not fetched).
struct DragData {
  std::vector<std::pair<std::string, std::string>> formats;

  bool Has(std::string_view format) const;
  // The bytes of format, or null when the drag does not offer it.
  const std::string* Get(std::string_view format) const;
  // The local paths of the text/uri-list entries ("file://" URIs, percent
  // escapes decoded); other entries and comment lines are skipped.
  std::vector<std::string> FilePaths() const;
  // A drag of these local files (a text/uri-list).
  static DragData FromPaths(const std::vector<std::string>& paths);
};

// The receiving side, called on the window's owner thread; points are
// screen coordinates.
class DropTarget {
 public:
  virtual ~DropTarget() = default;
  virtual DROPEFFECT DragEnter(HWND hwnd, const DragData& data, DWORD keyState, POINT screen,
                               DROPEFFECT allowed) = 0;
  virtual DROPEFFECT DragOver(HWND hwnd, DWORD keyState, POINT screen, DROPEFFECT allowed) = 0;
  virtual void DragLeave(HWND hwnd) = 0;
  virtual DROPEFFECT Drop(HWND hwnd, const DragData& data, DWORD keyState, POINT screen,
                          DROPEFFECT allowed) = 0;
};

// The target must outlive its registration. False when the window does not
// exist or already has a target.
bool RegisterDragDrop(HWND hwnd, DropTarget* target);
bool RevokeDragDrop(HWND hwnd);

// The effect a target answered, delivered on its window's thread (NONE,
// on the calling thread's behalf, when no registered window is under the
// point).
using DragAnswer = std::function<void(DROPEFFECT)>;

// The drag moved to a screen point: the target under it gets DragEnter
// (after DragLeave to the one it left) or DragOver when it is the same.
void InjectDragMove(POINT screen, std::shared_ptr<const DragData> data, DWORD keyState,
                    DROPEFFECT allowed, DragAnswer answer = nullptr);
// The drag left the program's windows or was cancelled: DragLeave.
void InjectDragLeave();
// The drag was dropped: Drop to the target under the point (entered first
// when the drag was not over it). The drag ends.
void InjectDragDrop(POINT screen, DWORD keyState, DROPEFFECT allowed, DragAnswer answer = nullptr);

}  // namespace ui
