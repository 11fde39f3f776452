// The emoticon library's exported interface: one CEmotion per main window,
// shared by every chat input box, and the listener interface those boxes
// implement. Every call comes on the thread that called Init; notifications
// are made on that thread.
//
// Names, tip texts and paths are 8-bit texts of the platform's code page.
// Output buffers hold at least 256 bytes for names and tip texts and 260
// bytes for paths; the library writes a terminated string that fits.
#pragma once

#include <memory>

#include "gdi/Types.h"
#include "ui/Types.h"

#define EMOTION_API __attribute__((visibility("default")))

class CEmotionDlg;

class IEmotionEventListener {
 public:
  // The user picked an emoticon. `group` and `name` identify it, `path` is its
  // picture file (empty when not found), `isSystem` is true for the default
  // group "默认", `user` the pointer of the latest request to show the picker.
  virtual void OnEmotionSelected(const char* group, const char* name, const char* path,
                                 bool isSystem, void* user) = 0;

 protected:
  ~IEmotionEventListener() = default;
};

class EMOTION_API CEmotion {
 public:
  static constexpr std::size_t kNameBytes = 256;
  static constexpr std::size_t kPathBytes = 260;

  CEmotion();
  ~CEmotion();
  // Copies share one set of groups; only one of them may UnInit while the
  // other is still used.
  CEmotion& operator=(const CEmotion& other);

  // Loads the catalogue (created when missing or unreadable) and the default
  // group installed beside the program ("Resource/Emotion/emotions.xml"),
  // then creates the hidden picker owned by `owner`.
  bool Init(ui::HWND owner, const char* cataloguePath);
  bool UnInit();

  // Appends a listener (duplicates allowed); the library never owns it.
  void AddEventListener(IEmotionEventListener* listener);
  // Removes every entry of the listener; it is not called afterwards (a
  // chat input box that goes removes itself).
  void RemoveEventListener(IEmotionEventListener* listener);

  // Shows the picker with its top-left corner at the screen position; the
  // next selection is reported with `user`. Nonzero when it was shown
  // already; 0 without picker.
  int DoSelectEmotion(const gdi::POINT& position, void* user);
  // The picker's screen rectangle; untouched without picker.
  void GetWindowRect(gdi::RECT* rect) const;
  // Adds a picture to a custom group through the add-emoticon dialog; true
  // when it was stored.
  bool AddEmotionToGroup(const char* path);
  bool AddEmotionToGroup(const char* bytes, unsigned long count, const char* extension);

  bool GetSelectedEmotion(char* group, char* name) const;
  bool GetEmotionTooltip(const char* group, const char* name, char* tip) const;
  bool GetEmotionFilePath(const char* group, const char* name, char* path) const;
  bool GetSysEmotionTooltip(const char* name, char* tip) const;
  bool GetSysEmotionFilePath(const char* name, char* path) const;

  // The window that gets the keyboard focus whenever the picker hides.
  void SetParent(ui::HWND focusOwner);
  ui::HWND GetParent() const;

  // The picker itself (null without one), for hosts that set its desktop
  // and for tests.
  CEmotionDlg* GetPicker() const { return picker_.get(); }

 private:
  std::shared_ptr<CEmotionDlg> picker_;
};
