// The HTML view as a child window: it paints the page, scrolls with the
// wheel and the keys, selects with the mouse, copies with Ctrl+C, and
// ignores files dropped on it. The window owns its view.
#pragma once

#include "ui/Window.h"
#include "web/HtmlView.h"

namespace web {

// Window class of the view ("QuorvaneHtmlView"), registered on first use.
inline constexpr char kHtmlViewClass[] = "QuorvaneHtmlView";

// A WS_CHILD | WS_VISIBLE view over `rect` of `parent`, with control id
// `id`. The host's callbacks fire on the calling thread (the window's).
ui::HWND CreateHtmlViewWindow(ui::HWND parent, const ui::RECT& rect, ui::UINT_PTR id,
                              HtmlViewHost* host, HtmlViewOptions options = {});

// The view of a window made by CreateHtmlViewWindow, or null. Valid until
// the window is destroyed.
HtmlView* HtmlViewOf(ui::HWND hwnd);

}  // namespace web
