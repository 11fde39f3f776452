// The windowless form of the rich-edit control and a sizable editor window
// over it (the whiteboard's in-place text editor).
//
// CRichEditWindowless keeps the text services of one editor: the document
// (plain multi-line text under a limit, one font and colour), a text
// rectangle inside its owner window, caret and focus, the messages routed to
// it, natural-size measurement and grow requests (EN_REQUESTRESIZE). It has
// no window of its own: the owner window paints it, routes its messages and
// is invalidated by it.
//
// CWindowWnd is a small window wrapper (one object per window, its
// ProcessMessage the window procedure); CSizedRichEdit is the editor window:
// a white area with a dotted frame, the text inset by a margin, growing with
// the text when asked to, resized by dragging its border.
//
// Owner thread of the window only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gdi/DC.h"
#include "gdi/Font.h"
#include "richedit/RichEdit.h"
#include "richedit/TextDocument.h"
#include "ui/Window.h"

namespace richedit {

// Messages, notices and styles of the control's interface.
enum : ui::UINT {
  WM_GETDLGCODE = 0x0087,
  EM_GETEVENTMASK = 0x0400 + 59,
  EM_SETEVENTMASK = 0x0400 + 69,
  EM_GETTEXTEX = 0x0400 + 94,
  EM_GETTEXTLENGTHEX = 0x0400 + 95,
  EM_SETLANGOPTIONS = 0x0400 + 120,
};
inline constexpr ui::DWORD ENM_REQUESTRESIZE = 0x00040000;
inline constexpr ui::UINT EN_REQUESTRESIZE = 0x0701;
enum : ui::LRESULT {
  DLGC_WANTARROWS = 0x01,
  DLGC_WANTTAB = 0x02,
  DLGC_WANTALLKEYS = 0x04,
  DLGC_WANTCHARS = 0x80,
};
enum : ui::DWORD { ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_AUTOHSCROLL = 0x0080 };

// WM_NOTIFY's record of EN_REQUESTRESIZE: the notice head and the size the
// content asks for (left and top 0).
struct REQRESIZE {
  ui::HWND hwndFrom;
  ui::UINT_PTR idFrom;
  ui::UINT code;
  ui::RECT rc;
};

class CRichEditWindowless {
 public:
  static constexpr int kDefaultLimit = 32767;
  static constexpr ui::DWORD kDefaultStyle = ES_MULTILINE | ES_AUTOVSCROLL;

  CRichEditWindowless();
  virtual ~CRichEditWindowless();
  CRichEditWindowless(const CRichEditWindowless&) = delete;
  CRichEditWindowless& operator=(const CRichEditWindowless&) = delete;

  // Repaint requests to the owner window (none while it does not exist).
  virtual void InvalidateText(bool erase);
  virtual void InvalidateArea(const ui::RECT* rect, bool erase);

  // The owner window the editor draws into and takes focus through.
  void SetWindow(ui::HWND hwnd) { hwnd_ = hwnd; }
  ui::HWND Window() const { return hwnd_; }
  // Makes the text services with the style, limit and plain/rich flag set
  // so far: empty text, "Arial" 20 px in black, left aligned; word wrap
  // unless the style scrolls sideways.
  void CreateServices();
  bool HasServices() const { return services_ != nullptr; }
  void DestroyServices();

  void SetStyle(ui::DWORD style) { style_ = style; }
  ui::DWORD Style() const { return style_; }
  void SetRich(bool rich) { rich_ = rich; }
  void SetEnabled(bool on) { enabled_ = on; }
  // The most characters the text may hold (typing beyond it is refused).
  void SetTextLimit(int limit);
  int TextLimit() const { return limit_; }
  // Which notices the services send (ENM_REQUESTRESIZE).
  void SetEventMask(ui::DWORD mask);
  ui::DWORD EventMask() const;
  // Grow requests never ask for a wider content than this.
  void SetMaxRequestWidth(int width) { maxRequestWidth_ = width; }

  void SetTextRect(const ui::RECT& rect);
  const ui::RECT& TextRect() const { return textRect_; }
  // The font at a zoom (1 = 100 %) and the text colour; the whole text
  // takes them.
  void ApplyFont(const gdi::LOGFONT& font, float zoom);
  void SetTextColor(gdi::COLORREF color);
  void ReplaceAllText(std::string_view utf8);
  // The text (UTF-8, paragraph ends "\r\n"); empty without services.
  std::string ReadText() const;
  // The size the content takes wrapped at the text rectangle's width: the
  // widest line (no wider than the rectangle) and the height.
  ui::SIZE MeasureText() const;
  // Draws the text into dc where update meets the text rectangle.
  void PaintText(const ui::RECT& update, gdi::DC& dc);
  // The text cursor over the text rectangle; true when pt lies in it.
  bool TrackCursor(ui::POINT pt);
  void GainFocus();
  void LoseFocus();
  bool Focused() const;
  // A message of the owner window; true when the editor consumed it, with
  // its result in *result.
  bool RouteMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);

  // The document of the services (null without them), for the owner's
  // checks and tests.
  TextDocument* Document();
  const TextDocument* Document() const;

 private:
  struct Services;
  // Sends what a change of the text asks for: repaint, caret, grow notice.
  void Changed();
  void PlaceCaret();
  // The message as the services handle it; true when used.
  bool ServicesMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
  void RequestResize();
  int TextWidth() const { return textRect_.right - textRect_.left; }

  ui::HWND hwnd_ = nullptr;
  ui::RECT textRect_{100, 100, 300, 300};
  bool rich_ = true;
  int limit_ = kDefaultLimit;
  ui::DWORD style_ = kDefaultStyle;
  bool enabled_ = true;
  int maxRequestWidth_ = 1 << 20;
  std::unique_ptr<Services> services_;
};

// A window owned by one object: messages go to its ProcessMessage while the
// window lives.
class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  ui::HWND GetHWND() const { return hwnd_; }
  // Registers the class (one that exists already counts) and creates the
  // window; null when either fails.
  ui::HWND Create(ui::HWND parent, std::string_view name, ui::DWORD style, ui::DWORD exStyle,
                  const ui::RECT& rect);
  bool RegisterWindowClass();

  virtual const char* ClassName() const = 0;
  virtual ui::UINT ClassStyle() const { return 11; }  // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS
  virtual ui::LRESULT ProcessMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
  virtual void OnWindowGone() {}
  virtual void OnFocusLost() {}
  virtual int MinTrackWidth() const { return 0; }
  virtual int MinTrackHeight() const { return 0; }

 protected:
  // Destroys the window while the object is whole (derived destructors call
  // it first).
  void DestroyOwnWindow();
  ui::HWND hwnd_ = nullptr;

 private:
  ui::LRESULT Dispatch(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
};

class CSizedRichEdit : public CWindowWnd {
 public:
  // Border zones (combinations for corners).
  enum Zone { kNone = 0, kLeft = 1, kRight = 2, kTop = 4, kBottom = 8 };

  explicit CSizedRichEdit(int inset);
  ~CSizedRichEdit() override;

  const char* ClassName() const override { return "CSizedRichEdit"; }
  ui::LRESULT ProcessMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;
  int MinTrackWidth() const override { return contentWidth_ + 2 * inset_; }
  int MinTrackHeight() const override { return contentHeight_ + 2 * inset_; }

  CRichEditWindowless& Text() { return text_; }
  const CRichEditWindowless& Text() const { return text_; }
  int Inset() const { return inset_; }
  bool Growable() const { return growable_; }
  // The zone of a point in client coordinates (tolerance 3 pixels).
  int ZoneAt(ui::POINT pt) const;

 protected:
  void SetGrowableFlag(bool on) { growable_ = on; }
  int contentWidth_ = 0;
  int contentHeight_ = 0;

 private:
  void Paint();
  // Border drag; true when the message was consumed.
  bool DragMessage(ui::UINT msg, ui::POINT pt);
  void ResizeByDrag(ui::POINT pt);
  void SetZoneCursor(int zone);
  void FitMaxRequestWidth();

  CRichEditWindowless text_;
  int inset_;
  bool growable_ = false;
  int dragZone_ = kNone;
};

}  // namespace richedit
