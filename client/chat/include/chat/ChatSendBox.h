// The lower part of a chat window: the chat box in which the user writes,
// the tool buttons around it (pictures, screen capture, voice recording with
// its stop and cancel buttons and progress strip), the send keys, and the
// top edge by which the user drags the split between the message view and
// the input. A skinned window (layout 1415) whose buttons come from the
// skin.
//
//   CUIChatSendBox box(host, &tools, &files, GetEngineWrapper());
//   box.Create(chatWindow, placeRect);
//
// Threads: everything runs on the chat window's UI thread, except the
// recorder's end report (VoiceRecorder), which reaches the controls through
// the host's PostToUi.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "chat/ChatTools.h"
#include "chat/ChatTypes.h"
#include "chat/FileMgr.h"
#include "chat/RichEditEx.h"
#include "chat/VoiceRecording.h"
#include "shell/MainFrameParts.h"
#include "skin/UIWnd.h"
#include "widgets/FontSettingWnd.h"

// The top of the send box after a drag of its edge to `proposedTop` (client
// coordinates of the chat window): the send box keeps at least
// `minSendBoxHeight` above its bottom, the message view at least
// `minViewHeight` below `viewTop`. The view's minimum wins when both cannot
// hold.
int ClampSplitTop(int proposedTop, int viewTop, int sendBoxBottom, int minViewHeight, int minSendBoxHeight);

// Whether a key-down of Enter sends, for the per-user setting
// "user_send_msg_type" (0: Enter sends, 1: Ctrl+Enter sends; -1: settings
// not loaded, nothing sends).
bool EnterSends(int sendMessageType, bool ctrlHeld);

// The send-key menu (command 1229): "Enter键发送" (command 1, checked for
// setting 0) and "Ctrl + Enter键发送" (command 2, checked for 1); the setting
// a chosen command leaves (unchanged for 0 or an unknown command).
struct SendModeItem {
  int command;
  std::string text;
  bool checked;
};
std::vector<SendModeItem> SendModeMenuItems(int sendMessageType);
int ApplySendModeChoice(int sendMessageType, int command);

// The rich-edit character format of a text style (size × 15 twips).
richedit::CHARFORMAT2A CharFormatOfStyle(const ChatFontStyle& style);

// What the send box needs of its chat window and the main window.
struct ChatSendBoxHost {
  std::function<void()> send;           // the chat window's send operation
  std::function<int()> sendMessageType;  // see EnterSends
  std::function<int()> minViewHeight;   // of the chat window's message view
  std::function<int()> viewTop;         // the view's top, chat window client coordinates
  std::function<void()> relayout;       // the send box moved: lay the window out again
  std::function<void(const std::string&)> showMessage;
  // The open-file dialog for pictures; "" when cancelled.
  std::function<std::string(HWND owner, const std::string& filter)> choosePicture;
  // The main window: enabled and shown around a screen capture.
  std::function<void(bool)> enableMainWindow;
  std::function<void(bool)> showMainWindow;
  std::function<void()> exitFullScreen;
  // The chat window plays a voice message (recording is refused then).
  std::function<bool()> isPlayingVoice;
  // The recorder wrote a voice file (recorder's thread).
  std::function<void(const std::string&, const std::string&, int32_t)> onVoiceRecorded;
  // Any thread: runs the task later on the UI thread (dropped once the
  // window has gone).
  std::function<void(std::function<void()>)> postToUi;
  // The user's text style, shared by every send box and changed through the
  // font bar; null: the default style, unchanged.
  ChatFontStyle* style = nullptr;
};

// The recording strip: the seconds counted up to the limit while a voice
// message records, drawn over a highlighted bar.
// The recording strip: the skin's "audio_record_progress_n.bmp" stretched
// over it, the left part of "audio_record_progress_h.bmp" as far as the
// elapsed time has come, and the whole seconds written in the middle (plain
// colours stand in for a missing picture).
class CUIAudioRecordProgress : public CWnd {
 public:
  void Start();
  void Stop();
  bool Running() const { return running_; }
  int ElapsedMs() const;
  // Draws the strip as it looks after elapsedMs (the paint's work).
  void Draw(gdi::DC& dc, const gdi::RECT& client, int elapsedMs) const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }

 private:
  bool running_ = false;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<gdi::Bitmap> normal_;
  std::unique_ptr<gdi::Bitmap> highlight_;
};

class CUIChatSendBox : public LibUIDK::CUIWnd,
                       public IGrabmoorEvent,
                       public IEmotionEventListener,
                       public IHotKey {
 public:
  enum : int {
    kLayout = 1415,
    kInputPlace = 1419,
    kEmotionButton = 1417,
    kPictureButton = 1420,
    kCaptureButton = 1416,
    kFontButton = 1418,
    kRecordButton = 1421,
    kStopRecordButton = 1172,
    kCancelRecordButton = 1169,
    kInputBox = 1422,
  };
  static constexpr int kMinHeight = 100;
  static constexpr int kDragHandle = 5;  // pixels at the top that drag the split
  static constexpr int kDragLineHeight = 2;
  static constexpr int kCaptureHotKey = 10001;
  static constexpr UINT_PTR kFontBarTimer = 1;
  static constexpr UINT kFontBarTickMs = 100;
  static constexpr char kPictureFilter[] =
      "Image Files (*.jpg;*.jpeg;*.png;*.bmp;*.gif)|*.jpg;*.jpeg;*.png;*.bmp;*.gif|JPEG Files "
      "(*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG Files (*.png)|*.png|BMP Files (*.bmp)|*.bmp|GIF Files (*.gif)|*.gif||";

  // `tools`, `files` and `engine` may be null: their buttons do nothing.
  CUIChatSendBox(ChatSendBoxHost host, ChatTools* tools, CFileMgr* files, engine::EngineWrapper* engine,
                 std::string audiosFolder);
  ~CUIChatSendBox() override;

  UINT WindowID() override { return kLayout; }
  bool Create(HWND parent, const gdi::RECT& rect);

  CRichEditEx& Input() { return *input_; }
  VoiceRecorder& Recorder() { return *recorder_; }
  CUIAudioRecordProgress& Progress() { return progress_; }
  // Screen rectangle of the line that shows the split while it is dragged;
  // empty while nothing is dragged.
  gdi::RECT DragLineRect() const;

  void ClearInput();
  // The font bar: shown above the box while button 1418 is checked.
  void OnFontButton();
  // Shown: the bar stays only while its button is checked; hidden: it goes.
  void SyncFontBar(bool shown);
  bool FontBarShown() const;
  CUIFontSettingWnd* FontBar() { return fontBar_.get(); }
  // The user's style becomes the input box's format (on focus and after
  // the font bar changed it).
  void ApplyStyle();
  void OnPictureButton();
  // The shared picker, just above button 1417 and centred on its left edge.
  void OnEmotionButton();
  void StartCapture();
  // IHotKey: Ctrl+Alt+X starts a capture while the box is visible.
  bool OnHotKey(int id) override;
  void CancelRecording() { recorder_->CancelRecording(); }

  // IEmotionEventListener / IGrabmoorEvent: act only on this box's requests.
  void OnEmotionSelected(const char* group, const char* name, const char* path, bool isSystem,
                         void* user) override;
  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user) override;
  void OnCaptureCanceled(void* user) override;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnDestroy() override;
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnSetFocus(HWND old) override;
  void OnTimer(UINT_PTR id) override;
  void OnMouseMove(UINT flags, gdi::POINT pt) override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  void OnLButtonUp(UINT flags, gdi::POINT pt) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;

 private:
  void SetButtonCheck(int id, bool checked);
  void ShowControl(int id, bool shown);
  int DraggedTop(gdi::POINT clientPoint) const;
  void ShowDragLine(bool shown);

  const ChatSendBoxHost host_;
  ChatTools* const tools_;
  CFileMgr* const files_;
  std::unique_ptr<CRichEditEx> input_;
  std::unique_ptr<VoiceRecorder> recorder_;
  CUIAudioRecordProgress progress_;
  std::unique_ptr<CUIFontSettingWnd> fontBar_;
  ChatFontStyle defaultStyle_;
  CWnd dragLine_;
  bool dragging_ = false;
  int dragTop_ = 0;
};
