// The chat window's message view over the platform's HTML view.
#include "chat/WebBrowser.h"

#include <system_error>

#include "chat/ChatPageHtml.h"
#include "os/Shell.h"
#include "ui/Clipboard.h"
#include "web/HtmlViewWindow.h"
#include "web/PageResources.h"

namespace {
constexpr int kChatPageResource = 130;
}  // namespace

CWebBrowser2::CWebBrowser2() = default;

CWebBrowser2::~CWebBrowser2() {
  // The window may already be gone, for instance destroyed along with its parent, hence the
  // IsWindow check.
  if (hwnd_ && ui::IsWindow(hwnd_)) ui::DestroyWindow(hwnd_);
}

// Swaps a dialog's placeholder control for the HTML view at the same spot. The window rectangle is
// in screen coordinates, so its corner is converted to the parent's: a left edge at 110 in a
// parent whose client area starts at 100 becomes 10, and a width of 200 puts the right edge at
// 210.
bool CWebBrowser2::CreateFromPlaceholder(HWND parent) {
  HWND placeholder = ui::GetDlgItem(parent, kPlaceholderId);
  if (!placeholder) return false;
  ui::EnableWindow(placeholder, true);
  gdi::RECT r{};
  ui::GetWindowRect(placeholder, &r);
  gdi::POINT tl{r.left, r.top};
  ui::ScreenToClient(parent, &tl);
  // The view takes the placeholder's place and id.
  ui::ShowWindow(placeholder, ui::SW_HIDE);
  // Frees the id for the view; otherwise two children would share it and GetDlgItem could return
  // the hidden placeholder.
  ui::SetWindowLongPtr(placeholder, ui::GWLP_ID, 0);
  return Create(parent, gdi::RECT{tl.x, tl.y, tl.x + r.Width(), tl.y + r.Height()}, kPlaceholderId);
}

bool CWebBrowser2::Create(HWND parent, const gdi::RECT& rect, UINT id) {
  web::HtmlViewOptions options;
  options.screenHeight = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  // Fallback for a system that reports no usable screen height.
  if (options.screenHeight <= 0) options.screenHeight = 1080;
  hwnd_ = web::CreateHtmlViewWindow(parent, rect, id, this, options);
  return hwnd_ != nullptr;
}

// Null until Create has succeeded, so callers check the result before using it.
web::HtmlView* CWebBrowser2::View() const { return hwnd_ ? web::HtmlViewOf(hwnd_) : nullptr; }

bool CWebBrowser2::NavigateChatPage(std::function<void()> onComplete) {
  web::HtmlView* view = View();
  if (!view) return false;
  // Stored before Navigate, so that it is in place even if the page completes during that call.
  onComplete_ = std::move(onComplete);
  return view->Navigate(web::PageResource(kChatPageResource));
}

bool CWebBrowser2::HasDocument() const {
  web::HtmlView* view = View();
  return view && view->HasDocument();
}

// Fails when no document is loaded. The view is repainted even if the script fails, as it may have
// changed part of the page before that.
bool CWebBrowser2::ExecScript(std::string_view call) {
  web::HtmlView* view = View();
  if (!view || !view->HasDocument()) return false;
  bool ok = view->ExecScript(call);
  ui::InvalidateRect(hwnd_, nullptr, false);
  return ok;
}

bool CWebBrowser2::HasElement(const std::string& id) const {
  web::HtmlView* view = View();
  return view && view->HasDocument() && view->HasElement(id);
}

void CWebBrowser2::ScrollTo(int y) {
  web::HtmlView* view = View();
  if (!view || !view->HasDocument()) return;
  view->ScrollTo(y);
  ui::InvalidateRect(hwnd_, nullptr, false);
}

bool CWebBrowser2::CopySelection() {
  web::HtmlView* view = View();
  if (!view || !view->HasDocument() || !view->HasSelection()) return false;
  std::string text = view->SelectedText();
  // Both checks come before EmptyClipboard, so a copy that cannot go ahead leaves the clipboard's
  // present content alone.
  if (text.empty() || !ui::OpenClipboard(hwnd_)) return false;
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
  ui::CloseClipboard();
  return true;
}

void CWebBrowser2::SelectAll() {
  web::HtmlView* view = View();
  if (!view || !view->HasDocument()) return;
  view->SelectAll();
  ui::InvalidateRect(hwnd_, nullptr, false);
}

bool CWebBrowser2::HasSelection() const {
  web::HtmlView* view = View();
  return view && view->HasSelection();
}

// The path is remembered only once the view has accepted the picture; OnDbClickImage later looks
// it up by element id. A second call for the same id replaces the path.
bool CWebBrowser2::SetImage(const std::string& id, const std::filesystem::path& path) {
  web::HtmlView* view = View();
  if (!view || !view->HasDocument() || !view->SetImage(id, path)) return false;
  {
    std::lock_guard<std::mutex> hold(picturesLock_);
    pictures_[id] = path;
  }
  ui::InvalidateRect(hwnd_, nullptr, false);
  return true;
}

void CWebBrowser2::FitImages(int width, bool force) {
  web::HtmlView* view = View();
  if (!view || !view->HasDocument()) return;
  view->FitImages(width, force);
  ui::InvalidateRect(hwnd_, nullptr, false);
}

// Once the paths are forgotten, a double click on an old picture opens nothing.
void CWebBrowser2::ClearImages() {
  {
    std::lock_guard<std::mutex> hold(picturesLock_);
    pictures_.clear();
  }
  if (web::HtmlView* view = View()) view->ClearImages();
}

// The markup is turned into HTML and wrapped in its style, then handed to the page as a script
// call with a new row id made from the sender. The result tells whether that call ran; a failed
// scroll does not change it.
bool CWebBrowser2::AppendChatMessage(const std::string& senderId, const std::string& displayName,
                                     const std::string& avatarPath, const std::string& dateTime,
                                     const std::string& markup, const std::string& css,
                                     bool scroll) {
  if (!HasDocument()) return false;
  // The view escapes the display name itself when it fills its template.
  const std::string content = WrapContentStyle(css, ChatMarkupToHtml(markup));
  bool ok = ExecScript(FormatChatCall(NextChatRowId(senderId), senderId, displayName, content,
                                      dateTime, avatarPath));
  if (scroll) ExecScript("WinCall_ScrollToBottom()");
  return ok;
}

// Scrolls to the bottom without being asked, unlike AppendChatMessage, where the caller decides.
bool CWebBrowser2::AppendNotice(const std::string& dateTime, const std::string& text) {
  if (!HasDocument()) return false;
  bool ok = ExecScript(FormatNoticeCall(dateTime, text));
  ExecScript("WinCall_ScrollToBottom()");
  return ok;
}

// The callback is kept after it runs, so a further completion calls it again until
// NavigateChatPage replaces it.
void CWebBrowser2::OnDocumentComplete() {
  if (onComplete_) onComplete_();
}

void CWebBrowser2::OnDbClickImage(const std::string& id, const std::string& /*src*/) {
  // The page's src is not trusted: only a picture this view was given for
  // the element, and only a regular file, is opened.
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> hold(picturesLock_);
    auto it = pictures_.find(id);
    if (it == pictures_.end()) return;
    // Copied out so that the lock is not held during the file checks and the launch of the desktop
    // handler.
    path = it->second;
  }
  std::error_code ec;
  // An absolute path does not depend on the handler's working directory. The error_code forms
  // report failure without throwing, and a failure opens nothing.
  path = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec)) return;
  os::OpenWithDesktopHandler(path.string());
}

void CWebBrowser2::OnScrollToTop() {
  if (callback_) callback_->OnScrollToTop();
}

// With no callback set the answer is false, the same as a refused playback.
bool CWebBrowser2::OnAudioPlay(const std::string& id) {
  return callback_ && callback_->OnAudioPlay(id);
}

bool CWebBrowser2::OnAudioStop(const std::string& id) {
  return callback_ && callback_->OnAudioStop(id);
}

// Passes on the kind alone; the position is dropped.
void CWebBrowser2::OnContextMenu(int kind, int /*x*/, int /*y*/) {
  if (callback_) callback_->OnContextMenu(kind);
}
