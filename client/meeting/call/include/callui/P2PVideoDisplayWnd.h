// CUIP2PVideoDisplayWnd: the picture area of the one-to-one call window.
// While calling and in voice calls it paints both parties itself (avatars,
// names, the status text between them, a frame around whoever speaks). In
// video mode it lays out the peer's picture (large) and the own camera's
// (small, bottom-right) and tells the call's video object where they go;
// the media engine draws them into this window. A click on the small
// picture switches its size.
//
// Threads: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "callui/CallPictureLayout.h"
#include "gdi/Plus.h"
#include "mfc/Wnd.h"

namespace p2p {
class P2PVideo;
}

namespace callui {

// A party of the call as the contact cache shows it.
struct CallParty {
  std::string name;         // UTF-8
  std::string avatar_path;  // empty: none
};

}  // namespace callui

class CUIP2PVideoDisplayWnd : public CWnd {
 public:
  using PartyLookup = std::function<callui::CallParty(const std::string& account)>;
  // The call's video object for one use; null when the IM library has none.
  using VideoAccess = std::function<p2p::P2PVideo*()>;

  // `background`: the picture painted behind the calling layout.
  CUIP2PVideoDisplayWnd(std::string own_account, PartyLookup parties, VideoAccess video,
                        const std::string& background);
  ~CUIP2PVideoDisplayWnd() override;

  bool Create(HWND parent, const gdi::RECT& rect);

  // A new call with `account`: both parties' names and avatars, "正在呼叫",
  // the calling layout, the larger small picture.
  void SetPeer(const std::string& account);
  // The media connected (`video`: in video mode): "正在通话"; the video
  // layout when `video`.
  void SetInCall(bool video);
  // Draws (or erases) the frame around the own or the peer's avatar; only
  // in the calling/voice layout.
  void HighlightAvatar(bool own, bool draw, gdi::COLORREF colour);

  // Another status text between the avatars (the call's host: "正在连接").
  void SetStatusText(const std::string& text);
  void SetFill(bool fill) { fill_ = fill; }
  void SetPaintBackgroundOnce(bool once) { paint_background_once_ = once; }
  // Lays the area out again for its client size.
  void LayOut();

  bool in_video() const { return in_video_; }
  const std::string& status_text() const { return status_; }
  const std::string& own_name() const { return own_name_; }
  const std::string& peer_name() const { return peer_name_; }
  const callui::Fractions& large_fractions() const { return large_; }
  const callui::Fractions& small_fractions() const { return small_; }
  const gdi::RECT& own_rect() const { return own_rect_; }
  const gdi::RECT& peer_rect() const { return peer_rect_; }

  bool PreTranslateMessage(MSG* msg) override;

 protected:
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  void LayOut(int cx, int cy);
  gdi::RECT SmallPixels() const;

  const std::string own_account_;
  const PartyLookup parties_;
  const VideoAccess video_;
  std::unique_ptr<gdi::plus::Image> background_;

  callui::Fractions large_, small_;
  gdi::RECT peer_rect_{}, own_rect_{};
  bool large_small_picture_ = true;
  std::string peer_account_;
  bool in_video_ = false;
  std::unique_ptr<gdi::plus::Image> peer_avatar_, own_avatar_;
  std::string peer_name_, own_name_, status_;
  bool paint_background_once_ = false;
  bool fill_ = false;
  bool small_pressed_ = false;
};
