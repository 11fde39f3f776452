// The four ways into the add dialogs: the picker's links "添加表情" and
// "添加分组", and adding a picture file or picture bytes from the program.
#include <fstream>
#include <utility>

#include "emotion/EmotionDialogs.h"
#include "emotion/EmotionDlg.h"

namespace {

constexpr const char* kNotToDefault = "不允许添加到系统表情，请添加到自定义分组.";

// The whole file, or nothing when it cannot be read or exceeds the cap.
bool ReadWholeFile(const std::string& path, std::string& out) {
  // Opened at the end to learn the size before allocating. An empty file succeeds with empty
  // output.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const auto size = static_cast<std::size_t>(in.tellg());
  if (size > emotion::kMaxPictureBytes) return false;
  out.assign(size, '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(size));
  // A short read counts as failure, so a partly filled buffer is never used.
  return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

int CEmotionDlg::RunAddGroup(CAddGroupDlg& dialog) {
  // The earlier value is restored rather than true: a ChooseFile call nested in RunAddEmotion puts
  // back false, and the picker stays open until the outer dialog ends.
  const bool was = std::exchange(hideOnDeactivate_, false);
  const int result = desktop_.runAddGroup(dialog);
  hideOnDeactivate_ = was;
  return result;
}

int CEmotionDlg::RunAddEmotion(CAddEmotionDlg& dialog) {
  const bool was = std::exchange(hideOnDeactivate_, false);
  const int result = desktop_.runAddEmotion(dialog);
  hideOnDeactivate_ = was;
  return result;
}

std::string CEmotionDlg::ChooseFile(ui::HWND owner, const std::string& filter) {
  const bool was = std::exchange(hideOnDeactivate_, false);
  std::string chosen = desktop_.chooseFile(owner, filter);
  hideOnDeactivate_ = was;
  return chosen;
}

void CEmotionDlg::AddGroupFromPicker() {
  CAddGroupDlg dialog(this, hwnd_);
  // Cancel and an empty name both end here without a change.
  if (RunAddGroup(dialog) == CEmotionDialogBase::kOk && !dialog.groupName.empty())
    AddGroup(dialog.groupName);
}

void CEmotionDlg::AddEmotionFromPicker() {
  CAddEmotionDlg dialog(this, hwnd_);
  dialog.groups = catalogue_.GroupNames();
  dialog.preselected = currentGroup_;
  if (RunAddEmotion(dialog) != CEmotionDialogBase::kOk) return;
  std::string bytes;
  if (!ReadWholeFile(dialog.filePath, bytes)) return;
  // The digest of the content becomes the emoticon's name, so equal bytes get equal names.
  StoreEmotion(emotion::Md5Hex(bytes), dialog.extension, bytes, dialog.name, dialog.chosenGroup);
}

bool CEmotionDlg::AddEmotionFromFile(const std::string& path) {
  if (currentGroup_ == emotion::kDefaultGroup) {
    Ask(kNotToDefault, "Quorvane", 0);
    return false;
  }
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  const auto slash = path.find_last_of("\\/");
  const auto dot = path.find_last_of('.');
  // A dot counts only after the last separator: "a.b/pic" has no extension, while "a.b/pic.gif"
  // yields "gif".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return AddEmotionFromMemory(bytes, hasExtension ? path.substr(dot + 1) : std::string());
}

// The current group decides whether adding is allowed, but the picture goes to the group chosen in
// the dialog. The caller's bytes must stay valid while the modal dialog runs, because they are
// read again afterwards.
bool CEmotionDlg::AddEmotionFromMemory(std::string_view bytes, const std::string& extension) {
  if (currentGroup_ == emotion::kDefaultGroup) {
    Ask(kNotToDefault, "Quorvane", 0);
    return false;
  }
  if (bytes.size() > emotion::kMaxPictureBytes) return false;
  CAddEmotionDlg dialog(this, hwnd_);
  dialog.groups = catalogue_.GroupNames();
  dialog.preselected = currentGroup_;
  dialog.bytes.assign(bytes);
  if (RunAddEmotion(dialog) != CEmotionDialogBase::kOk) return false;
  std::string type = extension;
  // A given extension is taken as it is; only an empty one leads to detection, and unknown content
  // then ends with a message.
  if (type.empty()) {
    type = emotion::DetectPictureExtension(bytes);
    if (type.empty()) {
      Ask("未识别的图片格式", "错误", 0);
      return false;
    }
  }
  return StoreEmotion(emotion::Md5Hex(bytes), type, bytes, dialog.name, dialog.chosenGroup);
}
