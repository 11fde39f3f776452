// An HTML view: lays out and paints a page of HTML and CSS (litehtml over
// Cairo and Pango), with the operations a host needs of its chat page and
// notice pop-up. The view runs no script: the page functions are native
// operations, and the handlers the page names reach the host's callbacks.
// It reads pictures and style sheets only from local files and never opens
// a network connection; links are reported to the host, never opened.
//
// Not thread-safe: one thread (the owner window's) uses a view. Every host
// callback fires on that thread, from inside the call that caused it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct _cairo cairo_t;

namespace gdi {
class Bitmap;
}

namespace web {

// What the page reaches of its host (the page's external object).
class HtmlViewHost {
 public:
  virtual ~HtmlViewHost() = default;
  virtual void OnDocumentComplete() {}
  virtual void OnTrace(const std::string& /*text*/) {}
  virtual void OnDbClickImage(const std::string& /*id*/, const std::string& /*src*/) {}
  // The page reached its top for the first time since the last message.
  virtual void OnScrollToTop() {}
  // A voice element was clicked; false cancels the click's effect.
  virtual bool OnAudioPlay(const std::string& /*id*/) { return true; }
  virtual bool OnAudioStop(const std::string& /*id*/) { return true; }
  // A link was clicked. The view never opens it.
  virtual void OnLink(const std::string& /*url*/) {}
  // Right click at (x, y) in view coordinates: kind 1 with a non-empty
  // selection, 0 otherwise.
  virtual void OnContextMenu(int /*kind*/, int /*x*/, int /*y*/) {}
};

struct HtmlViewOptions {
  // Background behind and between the page's blocks (0xRRGGBB).
  uint32_t background = 0xE1E1E1;
  // Height of the screen, the limit of a picture's height (0: no limit).
  int screenHeight = 1080;
  // Largest picture file read, in bytes.
  size_t maxPictureFileBytes = 32u << 20;
};

enum class ViewKey { Other, A, C, V, X, P, F, N, Enter, F5, Up, Down, PageUp, PageDown, Home, End };

class HtmlView {
 public:
  static std::unique_ptr<HtmlView> Create(HtmlViewHost* host, HtmlViewOptions options = {});
  virtual ~HtmlView() = default;

  // Loads a page file. Style sheets it links are found beside it, by name
  // without regard to case. Fires OnDocumentComplete; false when the file
  // cannot be read (no document then).
  virtual bool Navigate(const std::filesystem::path& page) = 0;
  virtual bool HasDocument() const = 0;
  virtual std::string Title() const = 0;

  // Runs one page call (WinCall_Chat, WinCall_Notify, WinCall_ScrollToBottom,
  // Clear, WinCall_Clear). False without a document, for an unknown name,
  // a wrong argument list or a call that does not parse.
  virtual bool ExecScript(std::string_view call) = 0;
  // Replaces the body's content. False without a document.
  virtual bool SetBodyHtml(std::string_view html) = 0;

  virtual void Resize(int width, int height) = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The page's height: its laid-out rows plus an estimate for each row of
  // a long page not shown yet (measured once it comes into view).
  virtual int ContentHeight() const = 0;
  virtual int ScrollY() const = 0;
  // y < 0 scrolls to the bottom.
  virtual void ScrollTo(int y) = 0;

  // Draws the visible part of the page with its top-left corner at (0, 0).
  virtual void Paint(cairo_t* cr) = 0;
  virtual void PaintTo(gdi::Bitmap& target) = 0;

  // Pictures sized by the program: natural size read from the file, shown
  // size from FitPicture. False when the view has no width, the element is
  // missing or the file is not a picture.
  virtual bool SetImage(const std::string& id, const std::filesystem::path& path) = 0;
  virtual void FitImages(int width, bool force) = 0;
  virtual void ClearImages() = 0;
  // An attribute of the first element whose id or name is `id` ("" when
  // there is none).
  virtual std::string ElementAttribute(const std::string& id, const std::string& name) const = 0;
  virtual bool HasElement(const std::string& id) const = 0;

  // Selection (by mouse in view coordinates, or all) and its plain text.
  virtual void MouseDown(int x, int y) = 0;
  virtual void MouseMove(int x, int y) = 0;
  virtual void MouseUp(int x, int y) = 0;
  virtual void DoubleClick(int x, int y) = 0;
  virtual void RightClick(int x, int y) = 0;
  virtual void SelectAll() = 0;
  virtual bool HasSelection() const = 0;
  virtual std::string SelectedText() const = 0;
  // The whole page as plain text.
  virtual std::string Text() const = 0;

  // A key: true when the view used or swallowed it. F5 and every key with
  // Ctrl are swallowed except Ctrl+A (select all) and Ctrl+C (copy, through
  // `copied`); keys without Ctrl scroll.
  virtual bool KeyDown(ViewKey key, bool ctrl, std::string* copied) = 0;

  // Number of blocks the page is made of (one per page call), laid out or
  // not yet.
  virtual size_t BlockCount() const = 0;
};

}  // namespace web
