/*
 * Gives the host program a plain C-style interface to one emoticon picker, passing each call on to
 * it. Init creates the picker, and until then, or after UnInit, the calls do nothing and return
 * zero, false or null. Strings go out by copy into caller buffers, which must hold kNameBytes, or
 * kPathBytes for paths.
 */
#include "emotion/Emotion.h"

#include <cstring>
#include <string>

#include "emotion/EmotionDlg.h"
#include "ui/Window.h"

namespace {

// Copies `text` into a caller buffer of `capacity` bytes, always terminated.
void CopyOut(const std::string& text, char* out, std::size_t capacity) {
  // The capacity must be at least 1, since one byte is kept for the terminator: 10 characters into
  // 8 bytes copies 7.
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

CEmotion::CEmotion() = default;
CEmotion::~CEmotion() { UnInit(); }

// Copies share one picker: both objects then act on the same window, catalogue and listeners.
CEmotion& CEmotion::operator=(const CEmotion& other) {
  picker_ = other.picker_;
  return *this;
}

// A null path is refused before the current picker is replaced. Listeners belong to a picker, so
// they are added after Init.
bool CEmotion::Init(ui::HWND owner, const char* cataloguePath) {
  if (!cataloguePath) return false;
  picker_ = std::make_shared<CEmotionDlg>(owner);
  return picker_->LoadCatalogue(cataloguePath) && picker_->Create();
}

bool CEmotion::UnInit() {
  if (picker_) picker_->ClearAll();
  picker_.reset();
  return true;
}

void CEmotion::AddEventListener(IEmotionEventListener* listener) {
  if (picker_) picker_->AddListener(listener);
}

void CEmotion::RemoveEventListener(IEmotionEventListener* listener) {
  if (picker_) picker_->RemoveListener(listener);
}

int CEmotion::DoSelectEmotion(const gdi::POINT& position, void* user) {
  return picker_ ? picker_->DoSelect(position, user) : 0;
}

void CEmotion::GetWindowRect(gdi::RECT* rect) const {
  if (!picker_ || !rect || !picker_->Window()) return;
  ui::GetWindowRect(picker_->Window(), rect);
}

bool CEmotion::AddEmotionToGroup(const char* path) {
  return picker_ && path && picker_->AddEmotionFromFile(path);
}

bool CEmotion::AddEmotionToGroup(const char* bytes, unsigned long count, const char* extension) {
  if (!picker_ || !bytes) return false;
  // A null extension becomes an empty one, which makes the picker detect the type from the bytes.
  return picker_->AddEmotionFromMemory(std::string_view(bytes, count), extension ? extension : "");
}

// Needs both a current group and a selected emoticon; on false the buffers stay untouched.
bool CEmotion::GetSelectedEmotion(char* group, char* name) const {
  if (!picker_ || !group || !name || picker_->CurrentGroup().empty() ||
      picker_->SelectedName().empty())
    return false;
  CopyOut(picker_->CurrentGroup(), group, kNameBytes);
  CopyOut(picker_->SelectedName(), name, kNameBytes);
  return true;
}

bool CEmotion::GetEmotionTooltip(const char* group, const char* name, char* tip) const {
  std::string found;
  if (!picker_ || !group || !name || !tip || !picker_->Catalogue().FindTooltip(group, name, found))
    return false;
  CopyOut(found, tip, kNameBytes);
  return true;
}

bool CEmotion::GetEmotionFilePath(const char* group, const char* name, char* path) const {
  std::string found;
  if (!picker_ || !group || !name || !path ||
      !picker_->Catalogue().FindFilePath(group, name, found))
    return false;
  // A path that does not fit the caller's buffer would name another file.
  if (found.size() >= kPathBytes) return false;
  CopyOut(found, path, kPathBytes);
  return true;
}

bool CEmotion::GetSysEmotionTooltip(const char* name, char* tip) const {
  // The temporary string supplies the null-terminated name and lives until the call returns.
  return GetEmotionTooltip(std::string(emotion::kDefaultGroup).c_str(), name, tip);
}

bool CEmotion::GetSysEmotionFilePath(const char* name, char* path) const {
  return GetEmotionFilePath(std::string(emotion::kDefaultGroup).c_str(), name, path);
}

void CEmotion::SetParent(ui::HWND focusOwner) {
  if (picker_) picker_->SetFocusOwner(focusOwner);
}

ui::HWND CEmotion::GetParent() const { return picker_ ? picker_->FocusOwner() : nullptr; }
