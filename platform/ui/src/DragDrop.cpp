// Drop-target registry and the routing of other programs' drags.
#include "ui/DragDrop.h"

#include <map>
#include <mutex>

#include "Internal.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {
using namespace detail;

namespace {

// Guarded by m throughout. The targets are borrowed pointers that nothing here deletes. over is
// the window last entered; a leave, a drop or that window's revocation sets it back to null.
struct DragState {
  std::mutex m;
  std::map<HWND, DropTarget*> targets;
  // The drag in progress: its data and the window whose target it is over.
  std::shared_ptr<const DragData> data;
  HWND over = nullptr;
};

// Created on first use and never destroyed, so a call late in process exit still finds a live
// mutex.
DragState& State() {
  static DragState* s = new DragState;
  return *s;
}

// A window that takes dropped files the old way (DragAcceptFiles) and has
// no target of its own gets one: a drag offering local files is accepted
// as a copy, and its drop arrives as WM_DROPFILES.
class FileDropTarget : public DropTarget {
 public:
  DROPEFFECT DragEnter(HWND, const DragData& data, DWORD, POINT, DROPEFFECT allowed) override {
    files_ = !data.FilePaths().empty();
    return Effect(allowed);
  }
  DROPEFFECT DragOver(HWND, DWORD, POINT, DROPEFFECT allowed) override { return Effect(allowed); }
  void DragLeave(HWND) override { files_ = false; }
  // Reads the paths afresh from the data. files_ is cleared because no DragLeave follows a drop,
  // and a message that cannot be posted is reported as NONE.
  DROPEFFECT Drop(HWND hwnd, const DragData& data, DWORD, POINT screen, DROPEFFECT allowed) override {
    files_ = false;
    const std::vector<std::string> paths = data.FilePaths();
    if (paths.empty() || !(allowed & DROPEFFECT_COPY)) return DROPEFFECT_NONE;
    return PostDropFiles(hwnd, screen, paths) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }

 private:
  DROPEFFECT Effect(DROPEFFECT allowed) const {
    return files_ && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  }
  // The drag over it now offers files; the drags run one at a time and
  // their calls on the window's owner thread.
  bool files_ = false;
};

DropTarget* FileTarget() {
  static FileDropTarget* target = new FileDropTarget;
  return target;
}

// The window under the point, or its nearest ancestor, with a target or
// taking dropped files.
HWND TargetWindowAt(POINT screen) {
  // Takes the state's mutex, which is not recursive, so callers must not hold it yet. The hit test
  // and AcceptsFiles take window locks inside it; taking the two in the opposite order elsewhere
  // could deadlock.
  DragState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  for (HWND h = WindowFromPoint(screen); h; h = GetParent(h))
    if (s.targets.count(h) || AcceptsFiles(h)) return h;
  return nullptr;
}

// Runs fn with the window's target on its owner thread; a target revoked
// meanwhile is skipped (and the answer is NONE).
void OnTargetThread(HWND hwnd, std::function<DROPEFFECT(DropTarget*)> fn, DragAnswer answer) {
  // The target is looked up when the task runs, not when it is posted. Callers hold the state's
  // mutex, which the task takes too, so it has to be queued and not run in place.
  auto run = [hwnd, fn = std::move(fn), answer = std::move(answer)] {
    DropTarget* target = nullptr;
    {
      DragState& s = State();
      std::lock_guard<std::mutex> lock(s.m);
      auto it = s.targets.find(hwnd);
      if (it != s.targets.end()) target = it->second;
    }
    if (!target && AcceptsFiles(hwnd)) target = FileTarget();
    // The mutex is released by now, so a target may register or revoke from its handler.
    DROPEFFECT effect = target ? fn(target) : DROPEFFECT_NONE;
    if (answer) answer(effect);
  };
  const ThreadId owner = GetWindowThreadId(hwnd);
  if (owner == 0 || !PostToThread(owner, run)) {
    if (answer) answer(DROPEFFECT_NONE);
  }
}

// Needs s.m held. The leave is posted here, so a caller that goes on to enter another window posts
// that enter after it. Nobody waits for a leave, hence the null answer.
void LeaveLocked(DragState& s) {
  if (!s.over) return;
  HWND left = s.over;
  s.over = nullptr;
  OnTargetThread(
      left,
      [left](DropTarget* t) {
        t->DragLeave(left);
        return DROPEFFECT_NONE;
      },
      nullptr);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DragData::Has(std::string_view format) const { return Get(format) != nullptr; }

const std::string* DragData::Get(std::string_view format) const {
  for (const auto& [name, bytes] : formats)
    if (name == format) return &bytes;
  return nullptr;
}

std::vector<std::string> DragData::FilePaths() const {
  std::vector<std::string> paths;
  const std::string* list = Get(kUriListFormat);
  if (!list) return paths;
  size_t at = 0;
  while (at < list->size()) {
    size_t end = list->find('\n', at);
    if (end == std::string::npos) end = list->size();
    std::string line = list->substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    constexpr std::string_view kScheme = "file://";
    if (line.compare(0, kScheme.size(), kScheme) != 0) continue;
    std::string rest = line.substr(kScheme.size());
    // "file://host/path": only local files ("" or "localhost").
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) continue;
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;
    std::string path;
    bool bad = false;
    for (size_t i = slash; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
        // A cut-off or non-hex escape, such as "%4" at the end or "%zz", drops this path only; the
        // other lines still count.
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        path.push_back(rest[i]);
      }
    }
    // A path with an embedded NUL is not a file name.
    if (!bad && path.find('\0') == std::string::npos) paths.push_back(std::move(path));
  }
  return paths;
}

DragData DragData::FromPaths(const std::vector<std::string>& paths) {
  static const char* kHex = "0123456789ABCDEF";
  std::string list;
  for (const std::string& p : paths) {
    list += "file://";
    // Unsigned, so that bytes from 0x80 up index kHex correctly: 0xE9 gives 14 and 9, written
    // "%E9".
    for (unsigned char c : p) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                         c == '~';
      if (plain) {
        list.push_back(static_cast<char>(c));
      } else {
        list.push_back('%');
        list.push_back(kHex[c >> 4]);
        list.push_back(kHex[c & 0xF]);
      }
    }
    list += "\r\n";
  }
  DragData d;
  d.formats.emplace_back(kUriListFormat, std::move(list));
  return d;
}

// A second target for the same window is refused, not swapped in. OnTargetThread uses the pointer
// after unlocking, so revoke on the window's owner thread, where its calls run, before deleting
// the target.
bool RegisterDragDrop(HWND hwnd, DropTarget* target) {
  if (!target || !IsWindow(hwnd)) return false;
  DragState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  return s.targets.emplace(hwnd, target).second;
}

bool RevokeDragDrop(HWND hwnd) {
  DragState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  // The revoked target gets no DragLeave, even with the drag over it.
  if (s.over == hwnd) s.over = nullptr;
  return s.targets.erase(hwnd) > 0;
}

void InjectDragMove(POINT screen, std::shared_ptr<const DragData> data, DWORD keyState,
                    DROPEFFECT allowed, DragAnswer answer) {
  HWND at = TargetWindowAt(screen);
  DragState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  // Null data keeps what an earlier move brought.
  if (data) s.data = std::move(data);
  if (at != s.over) LeaveLocked(s);
  // The answer runs with the mutex held here, so it must not call back into the drag functions.
  if (!at || !s.data) {
    if (answer) answer(DROPEFFECT_NONE);
    return;
  }
  if (s.over == at) {
    OnTargetThread(
        at,
        [at, keyState, screen, allowed](DropTarget* t) {
          return t->DragOver(at, keyState, screen, allowed);
        },
        std::move(answer));
    return;
  }
  s.over = at;
  // The task holds its own share of the data, since InjectDragLeave may reset s.data before it
  // runs.
  OnTargetThread(
      at,
      [at, keyState, screen, allowed, d = s.data](DropTarget* t) {
        return t->DragEnter(at, *d, keyState, screen, allowed);
      },
      std::move(answer));
}

void InjectDragLeave() {
  DragState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  LeaveLocked(s);
  s.data.reset();
}

void InjectDragDrop(POINT screen, DWORD keyState, DROPEFFECT allowed, DragAnswer answer) {
  HWND at = TargetWindowAt(screen);
  DragState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  // Moving the data out ends the drag whatever the outcome, so the next drag must bring its own.
  std::shared_ptr<const DragData> data = std::move(s.data);
  if (at != s.over) LeaveLocked(s);
  if (!at || !data) {
    s.over = nullptr;
    if (answer) answer(DROPEFFECT_NONE);
    return;
  }
  // A window the drag has not entered, such as one that appeared since the last move, gets its
  // DragEnter first, within the same task.
  const bool entered = s.over == at;
  s.over = nullptr;
  OnTargetThread(
      at,
      [at, keyState, screen, allowed, data, entered](DropTarget* t) {
        if (!entered) t->DragEnter(at, *data, keyState, screen, allowed);
        return t->Drop(at, *data, keyState, screen, allowed);
      },
      std::move(answer));
}

}  // namespace ui
