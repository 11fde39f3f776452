// The system settings dialog (skin layout 1494): a list of four pages on
// the left (general, sound, hot keys, update), each page a skinned child
// window that loads its controls from the client configuration when the
// dialog opens and writes them back only on apply or OK. Applying always
// starts the configuration's save workers, so the choices survive a restart.
//
//   CUISettingWnd dlg(mainWnd, &config, services);
//   dlg.DoModal();  // 1 after OK (or a confirmed close), 2 otherwise
//
// Threads: created, run and destroyed on the UI thread that owns the
// configuration's fields; the save workers are the configuration's own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "properties/ClientConfig.h"
#include "skin/SkinTreeCtrl.h"
#include "widgets/ModalBaseWnd.h"

struct SettingServices {
  // Stores the automatic-login flag in the own account's saved login; empty
  // when there is no login pane to store it through.
  std::function<void(bool autoLogin)> storeAutoLogin;
  // The main window's notification-sound switch follows the sound page.
  std::function<void(bool mute)> notifySoundMuted;
  // The question before a close with changes; IDOK or IDCANCEL. Empty: the
  // program's message box.
  std::function<int(const std::string& text)> ask;
  // The start-at-log-on value; empty members use shell/RunAtLogon.h.
  std::function<bool()> queryRunAtLogon;
  std::function<void(bool run)> setRunAtLogon;
};

class CUISettingWnd;

// A page of the dialog: Load, IsChanged and Save do nothing (IsChanged
// gives false) while the page has no window.
class CUISettingPage : public LibUIDK::CUIWnd {
 public:
  CUISettingPage(HWND parent, ClientConfig* config) : CUIWnd(parent), config_(config) {}
  virtual void Load() = 0;
  virtual bool IsChanged() = 0;
  virtual void Save() = 0;

 protected:
  bool Checked(int id) const;
  void Check(int id, bool on);
  ClientConfig* config_;
};

class CUISettingNormal : public CUISettingPage {
 public:
  static constexpr int kAutoLogin = 1510, kRunAtLogon = 1511, kHideToTray = 1514, kExit = 1515;
  CUISettingNormal(HWND parent, ClientConfig* config, const SettingServices* services)
      : CUISettingPage(parent, config), services_(services) {}
  UINT WindowID() override { return 1509; }
  void Load() override;
  bool IsChanged() override;
  void Save() override;

  bool m_runAtLogon = false;
  int m_pendingCloseAction = -1;  // -1 no choice, 0 exit, 1 hide to the tray

 protected:
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ChooseCloseAction(int action);
  const SettingServices* services_;
};

class CUISettingVoice : public CUISettingPage {
 public:
  static constexpr int kMute = 1520;
  CUISettingVoice(HWND parent, ClientConfig* config, const SettingServices* services)
      : CUISettingPage(parent, config), services_(services) {}
  UINT WindowID() override { return 1519; }
  void Load() override;
  bool IsChanged() override;
  void Save() override;

 private:
  const SettingServices* services_;
};

class CUISettingHotkey : public CUISettingPage {
 public:
  static constexpr int kEnter = 1524, kCtrlEnter = 1526;
  using CUISettingPage::CUISettingPage;
  UINT WindowID() override { return 1522; }
  void Load() override;
  bool IsChanged() override;
  void Save() override;
};

class CUISettingUpdate : public CUISettingPage {
 public:
  static constexpr int kAuto = 1517, kManual = 1518;
  using CUISettingPage::CUISettingPage;
  UINT WindowID() override { return 1516; }
  void Load() override;
  bool IsChanged() override;
  void Save() override;
};

// The owner-drawn page list.
class CSettingList : public LibUIDK::CSkinTreeCtrl {
 public:
  explicit CSettingList(CUISettingWnd* owner);
  // The click handling of the list (client point): shows the item's page.
  void ClickAt(gdi::POINT pt);

 protected:
  void BeginPaintPass(gdi::DC& dc, const gdi::RECT& client) override;
  void DrawItem(gdi::DC& dc, LibUIDK::HTREEITEM item) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  CUISettingWnd* m_owner;
  std::unique_ptr<gdi::Bitmap> m_background;
  std::unique_ptr<gdi::Bitmap> m_hoverImage;
  std::unique_ptr<gdi::Bitmap> m_selectedImage;
  bool m_backgroundDirty = true;
  LibUIDK::HTREEITEM hover_ = nullptr;
};

class CUISettingWnd : public CUIModalBaseWnd {
 public:
  static constexpr UINT kWindowId = 1494;
  static constexpr int kList = 1111, kListPlace = 1099, kPagePlace = 1352;
  static constexpr int kOk = 1172, kApply = 1495, kCancel = 1016, kClose = 1169;
  static constexpr const char* kQuestion = "您的设置已改变，需要保存吗？";

  CUISettingWnd(HWND parent, ClientConfig* config, SettingServices services);
  ~CUISettingWnd() override;
  UINT WindowID() override { return kWindowId; }

  // Shows the page whose list text is name; another name changes nothing.
  void ShowPage(const std::string& name);
  // Saves every page, then starts the save workers.
  void Apply();

  CSettingList& List() { return *list_; }
  CUISettingNormal& Normal() { return *normal_; }
  CUISettingVoice& Voice() { return *voice_; }
  CUISettingHotkey& Hotkey() { return *hotkey_; }
  CUISettingUpdate& Update() { return *update_; }
  // The page shown now, or null.
  CUISettingPage* ShownPage() const;

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void CloseAsked();

  ClientConfig* config_;
  SettingServices services_;
  std::unique_ptr<CSettingList> list_;
  std::unique_ptr<CUISettingNormal> normal_;
  std::unique_ptr<CUISettingUpdate> update_;
  std::unique_ptr<CUISettingVoice> voice_;
  std::unique_ptr<CUISettingHotkey> hotkey_;
};
