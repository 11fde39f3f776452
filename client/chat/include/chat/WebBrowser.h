// The message view of a chat window: the HTML view (platform/web) as a child
// window over the window's placeholder, loaded with the chat page, with the
// page operations the chat window and its send side use, and the page's
// callbacks handed to the window through IWebBrowserCallback.
//
// Threads: a view lives on the UI thread of its window; every operation is
// made there and every callback fires there. Only the picture sizes are kept
// under their own lock.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "mfc/Wnd.h"
#include "web/HtmlView.h"

// Implemented by the view's host (the chat window). UI thread.
class IWebBrowserCallback {
 public:
  // Right click: kind 1 when text is selected, else 0.
  virtual void OnContextMenu(int kind) = 0;
  // The page reached its top for the first time since the last message.
  virtual void OnScrollToTop() = 0;
  // A voice element was clicked: start playing it; false cancels the click.
  virtual bool OnAudioPlay(const std::string& id) = 0;
  virtual bool OnAudioStop(const std::string& id) = 0;

 protected:
  ~IWebBrowserCallback() = default;
};

class CWebBrowser2 : private web::HtmlViewHost {
 public:
  // Control id of the view's placeholder in the chat window's skin.
  static constexpr int kPlaceholderId = 1226;

  CWebBrowser2();
  ~CWebBrowser2() override;

  // Creates the view over the parent's control kPlaceholderId (false when
  // the parent has none) or over a rectangle.
  bool CreateFromPlaceholder(HWND parent);
  bool Create(HWND parent, const gdi::RECT& rect, UINT id);
  HWND GetSafeHwnd() const { return hwnd_; }
  // Set once, before the page loads; the callback outlives the view.
  void SetCallback(IWebBrowserCallback* callback) { callback_ = callback; }
  // Loads the chat page (resource 130). The document-complete notice comes
  // through `onComplete` before Navigate returns.
  bool NavigateChatPage(std::function<void()> onComplete);
  bool HasDocument() const;

  // Page operations; without a document they do nothing and return false.
  bool ExecScript(std::string_view call);
  bool HasElement(const std::string& id) const;
  // y < 0 scrolls to the bottom.
  void ScrollTo(int y);
  // The selection as plain text on the clipboard.
  bool CopySelection();
  void SelectAll();
  bool HasSelection() const;
  bool SetImage(const std::string& id, const std::filesystem::path& path);
  void FitImages(int width, bool force);
  void ClearImages();

  // One chat message: the markup turned into the page's HTML (every text
  // escaped), wrapped in the style, and handed to the page with the sender
  // id, display name, avatar and "date time" text; then scrolled to the
  // bottom when asked.
  bool AppendChatMessage(const std::string& senderId, const std::string& displayName,
                         const std::string& avatarPath, const std::string& dateTime,
                         const std::string& markup, const std::string& css, bool scroll);
  // One notice line, then scrolled to the bottom.
  bool AppendNotice(const std::string& dateTime, const std::string& text);

  // The HTML view itself (null before creation), for tests and the send
  // side's picture work.
  web::HtmlView* View() const;

 private:
  // web::HtmlViewHost
  void OnDocumentComplete() override;
  void OnDbClickImage(const std::string& id, const std::string& src) override;
  void OnScrollToTop() override;
  bool OnAudioPlay(const std::string& id) override;
  bool OnAudioStop(const std::string& id) override;
  void OnContextMenu(int kind, int x, int y) override;

  HWND hwnd_ = nullptr;
  IWebBrowserCallback* callback_ = nullptr;
  std::function<void()> onComplete_;
  std::mutex picturesLock_;
  std::map<std::string, std::filesystem::path> pictures_;  // element id → file shown
};
