// The input method's side of the window layer: per-window composition
// contexts, the composition messages, and where the candidate window goes.
#include "ui/Ime.h"

#include <map>
#include <mutex>
#include <optional>

#include "CodePoints.h"
#include "Internal.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {
using namespace detail;

namespace {

// One window's composition, its texts in UTF-8. composing is true from just before the start
// message until just before the end message.
struct ImeContext {
  bool composing = false;
  std::string composition;
  int caret = 0;
  std::string result;  // readable while WM_IME_COMPOSITION announces it
  std::optional<COMPOSITIONFORM> compositionForm;
  std::optional<CANDIDATEFORM> candidateForm;
};

std::mutex gImeMutex;
std::map<HWND, ImeContext> gContexts;  // guarded by gImeMutex

// The context handle is the window handle itself, so there is nothing to allocate or free.
HWND WindowOf(HIMC himc) { return reinterpret_cast<HWND>(himc); }

// Forgets the contexts of windows that are gone (handles are not reused).
void ForgetDeadContextsLocked() {
  // Needs gImeMutex held. Below 64 contexts the sweep is skipped.
  if (gContexts.size() < 64) return;
  for (auto it = gContexts.begin(); it != gContexts.end();)
    it = IsWindow(it->first) ? std::next(it) : gContexts.erase(it);
}

WPARAM LastCharOf(const std::string& utf8) {
  std::u32string cps = CodePointsOf(utf8);
  return cps.empty() ? 0 : static_cast<WPARAM>(cps.back());
}

// The owner thread of h shows the composition.
void DeliverComposition(HWND h, const std::string& preedit, int caret) {
  // The context changes under the lock, but the messages go out after it, because their handlers
  // read the text through ImmGetCompositionString, which takes the same mutex.
  bool start = false, end = false;
  {
    std::lock_guard<std::mutex> lock(gImeMutex);
    ForgetDeadContextsLocked();
    ImeContext& c = gContexts[h];
    if (preedit.empty()) {
      // An empty preedit ends a composition; with none open there is nothing to end.
      if (!c.composing) return;
      c.composing = false;
      end = true;
    } else if (!c.composing) {
      c.composing = true;
      start = true;
    }
    c.composition = preedit;
    c.caret = caret;
    c.result.clear();
  }
  if (start) SendMessage(h, WM_IME_STARTCOMPOSITION, 0, 0);
  SendMessage(h, WM_IME_COMPOSITION, LastCharOf(preedit),
              preedit.empty() ? 0 : LPARAM(GCS_COMPSTR | GCS_CURSORPOS));
  if (end) SendMessage(h, WM_IME_ENDCOMPOSITION, 0, 0);
}

// The owner thread of h takes the finished text.
void DeliverResult(HWND h, const std::string& text) {
  // Text that comes without a composition opens one, so the window still sees start, result and
  // end in that order.
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(gImeMutex);
    ImeContext& c = gContexts[h];
    start = !c.composing;
    c.composing = true;
    c.composition.clear();
    c.caret = 0;
    c.result = text;
  }
  if (start) SendMessage(h, WM_IME_STARTCOMPOSITION, 0, 0);
  SendMessage(h, WM_IME_COMPOSITION, LastCharOf(text), GCS_RESULTSTR);
  {
    std::lock_guard<std::mutex> lock(gImeMutex);
    // Looked up again, since the lock was released while the handlers ran and a sweep may have
    // erased the entry.
    ImeContext& c = gContexts[h];
    c.composing = false;
    c.result.clear();
  }
  SendMessage(h, WM_IME_ENDCOMPOSITION, 0, 0);
}

// Stores a placement form in the context and moves the input method's spot.
template <class Form>
BOOL SetForm(HIMC himc, const Form* form, std::optional<Form> ImeContext::*slot) {
  HWND h = WindowOf(himc);
  if (!form || !IsWindow(h)) return 0;
  {
    std::lock_guard<std::mutex> lock(gImeMutex);
    gContexts[h].*slot = *form;
  }
  // Must follow the unlock: it reads the form back through ImmGetCandidatePos, which locks
  // gImeMutex.
  InputSpotChanged(h);
  return 1;
}

}  // namespace

HIMC ImmGetContext(HWND hwnd) {
  return IsWindow(hwnd) ? reinterpret_cast<HIMC>(hwnd) : nullptr;
}

BOOL ImmReleaseContext(HWND hwnd, HIMC himc) { return IsWindow(hwnd) && WindowOf(himc) == hwnd; }

// Lengths are in bytes, so "é" gives 2, and a null text asks for the length alone. A live window
// with no context yet counts as empty; a dead one gives -1. index is one GCS_ value: a combination
// falls to the default and gives -1.
int ImmGetCompositionString(HIMC himc, DWORD index, std::string* text) {
  std::lock_guard<std::mutex> lock(gImeMutex);
  auto it = gContexts.find(WindowOf(himc));
  if (it == gContexts.end()) {
    if (!IsWindow(WindowOf(himc))) return -1;
    if (text) text->clear();
    return 0;
  }
  const ImeContext& c = it->second;
  switch (index) {
    case GCS_COMPSTR:
      if (text) *text = c.composition;
      return static_cast<int>(c.composition.size());
    case GCS_RESULTSTR:
      if (text) *text = c.result;
      return static_cast<int>(c.result.size());
    case GCS_CURSORPOS:
      return c.caret;
    default:
      return -1;
  }
}

BOOL ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form) {
  return SetForm(himc, form, &ImeContext::compositionForm);
}

BOOL ImmSetCandidateWindow(HIMC himc, const CANDIDATEFORM* form) {
  return SetForm(himc, form, &ImeContext::candidateForm);
}

// The candidate form wins over the composition form, and one set to CFS_DEFAULT is passed over.
// Failing both, the spot is the caret's lower left corner: a caret with left 10 and bottom 36
// gives (10, 36) in client coordinates.
BOOL ImmGetCandidatePos(HWND hwnd, POINT* screen) {
  if (!screen || !IsWindow(hwnd)) return 0;
  std::optional<POINT> client;
  {
    std::lock_guard<std::mutex> lock(gImeMutex);
    auto it = gContexts.find(hwnd);
    if (it != gContexts.end()) {
      const ImeContext& c = it->second;
      if (c.candidateForm && c.candidateForm->dwStyle != CFS_DEFAULT)
        client = c.candidateForm->ptCurrentPos;
      else if (c.compositionForm && c.compositionForm->dwStyle != CFS_DEFAULT)
        client = c.compositionForm->ptCurrentPos;
    }
  }
  if (!client) {
    std::optional<RECT> caret = CaretRectOf(hwnd);
    if (!caret) return 0;
    client = POINT{caret->left, caret->bottom};
  }
  *screen = *client;
  return ClientToScreen(hwnd, screen);
}

void InjectImeComposition(const std::string& preedit, int caret) {
  HWND target = KeyboardTarget();
  if (!target) return;
  // The target is chosen now but the task runs later, so the window may be gone by then and is
  // checked again.
  PostToOwnerThread(target, [target, preedit, caret] {
    if (IsWindow(target)) DeliverComposition(target, preedit, caret);
  });
}

void InjectImeResult(const std::string& text) {
  HWND target = KeyboardTarget();
  // Empty text is ignored here; an open composition is ended by an empty InjectImeComposition.
  if (!target || text.empty()) return;
  PostToOwnerThread(target, [target, text] {
    if (IsWindow(target)) DeliverResult(target, text);
  });
}

namespace detail {

void InputSpotChanged(HWND hwnd) {
  POINT screen;
  if (!ImmGetCandidatePos(hwnd, &screen)) return;
  HWND top = GetAncestorRoot(hwnd);
  if (top) GetBackend().InputSpotMoved(top, screen);
}

// Turns a result into typed characters: one WM_IME_CHAR per code point, each of which posts a
// WM_CHAR. A window that handles either message without passing it on here stops that chain.
LRESULT DefImeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_IME_COMPOSITION: {
      if (!(lParam & GCS_RESULTSTR)) return 0;
      std::string result;
      ImmGetCompositionString(ImmGetContext(hwnd), GCS_RESULTSTR, &result);
      // Sent one by one, so the posted WM_CHARs keep the text's order: "né" gives 0x6E, then 0xE9.
      // The result is copied first, as it lasts only while DeliverResult is sending this message.
      for (char32_t c : CodePointsOf(result)) SendMessage(hwnd, WM_IME_CHAR, c, 1);
      return 0;
    }
    case WM_IME_CHAR:
      PostMessage(hwnd, WM_CHAR, wParam, 1);
      return 0;
    default:
      (void)lParam;
      return 0;
  }
}

}  // namespace detail

}  // namespace ui
