#include "emotion/Emotion.h"

#include <cstring>
#include <string>
#include <vector>

#include "emotion/EmotionCatalogue.h"
#include "os/Paths.h"

struct CEmotion::Picker {
  ui::HWND owner = nullptr;
  ui::HWND focusOwner = nullptr;
  emotion::EmotionCatalogue catalogue;
  std::vector<IEmotionEventListener*> listeners;
  std::string currentGroup{emotion::kDefaultGroup};
  std::string selected;
};

namespace {

// Copies `text` into a caller buffer of `capacity` bytes, always terminated.
void CopyOut(const std::string& text, char* out, std::size_t capacity) {
  std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

CEmotion::CEmotion() = default;
CEmotion::~CEmotion() { UnInit(); }

CEmotion& CEmotion::operator=(const CEmotion& other) {
  picker_ = other.picker_;
  return *this;
}

bool CEmotion::Init(ui::HWND owner, const char* cataloguePath) {
  if (!cataloguePath) return false;
  picker_ = std::make_shared<Picker>();
  picker_->owner = owner;
  const auto defaults = os::ExecutableDir() / "Resource" / "Emotion" / "emotions.xml";
  return picker_->catalogue.Load(cataloguePath, defaults);
}

bool CEmotion::UnInit() {
  if (picker_) picker_->catalogue.Clear();
  picker_.reset();
  return true;
}

void CEmotion::AddEventListener(IEmotionEventListener* listener) {
  if (picker_) picker_->listeners.push_back(listener);
}

void CEmotion::RemoveEventListener(IEmotionEventListener* listener) {
  if (picker_) std::erase(picker_->listeners, listener);
}

bool CEmotion::GetSelectedEmotion(char* group, char* name) const {
  if (!picker_ || !group || !name || picker_->currentGroup.empty() || picker_->selected.empty())
    return false;
  CopyOut(picker_->currentGroup, group, kNameBytes);
  CopyOut(picker_->selected, name, kNameBytes);
  return true;
}

bool CEmotion::GetEmotionTooltip(const char* group, const char* name, char* tip) const {
  std::string found;
  if (!picker_ || !group || !name || !tip || !picker_->catalogue.FindTooltip(group, name, found))
    return false;
  CopyOut(found, tip, kNameBytes);
  return true;
}

bool CEmotion::GetEmotionFilePath(const char* group, const char* name, char* path) const {
  std::string found;
  if (!picker_ || !group || !name || !path || !picker_->catalogue.FindFilePath(group, name, found))
    return false;
  // A path that does not fit the caller's buffer would name another file.
  if (found.size() >= kPathBytes) return false;
  CopyOut(found, path, kPathBytes);
  return true;
}

bool CEmotion::GetSysEmotionTooltip(const char* name, char* tip) const {
  return GetEmotionTooltip(std::string(emotion::kDefaultGroup).c_str(), name, tip);
}

bool CEmotion::GetSysEmotionFilePath(const char* name, char* path) const {
  return GetEmotionFilePath(std::string(emotion::kDefaultGroup).c_str(), name, path);
}

void CEmotion::SetParent(ui::HWND focusOwner) {
  if (picker_) picker_->focusOwner = focusOwner;
}

ui::HWND CEmotion::GetParent() const { return picker_ ? picker_->focusOwner : nullptr; }
