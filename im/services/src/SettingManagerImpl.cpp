/*
 * Reads and writes the user's switches as named "true" or "false" fields, all through one
 * FieldRequests object. The setters pass the text on and return the result. The getters parse the
 * answer into a local value and copy it out only on success, so a failed call leaves the caller's
 * variable as it was.
 */
#include "SettingManagerImpl.h"

#include "im/ResultCodes.h"

namespace im {
namespace {

const char* BoolText(bool value) { return value ? "true" : "false"; }

// A switch the answer lacks, or whose text is not "false", reads as true.
bool SwitchOf(const gloox::Tag* query, const char* name) {
  std::string text;
  return !FieldRequests::FindField(query, name, text) || text != "false";
}

}  // namespace

SettingManagerImpl::SettingManagerImpl(IMClient* client)
    : requests_(client, "quorvane:iq:usersetting") {}

int SettingManagerImpl::SetPushMessage(bool enabled, int ms) {
  return requests_.Set(0, "pushmessage", BoolText(enabled), ms);
}

int SettingManagerImpl::GetPushMessage(bool& enabled, int ms) {
  bool value = true;
  const int result = requests_.Get(
      1, "pushmessage",
      [&value](const gloox::Tag* query) {
        std::string text;
        // Stricter than SwitchOf: a missing field is reported as kResultSettingAbsent instead of
        // being taken as true.
        if (!FieldRequests::FindField(query, "pushmessage", text)) return kResultSettingAbsent;
        value = text != "false";
        return kResultSuccess;
      },
      ms);
  if (result == kResultSuccess) enabled = value;
  return result;
}

int SettingManagerImpl::SetMsgSoundRemind(bool enabled, int ms) {
  return requests_.Set(2, "msgsoundremind", BoolText(enabled), ms);
}

int SettingManagerImpl::SetUixSound(bool enabled, int ms) {
  return requests_.Set(3, "uixsound", BoolText(enabled), ms);
}

int SettingManagerImpl::GetAllSettings(UserSettings& settings, int ms) {
  UserSettings read;
  const int result = requests_.Get(
      4, "",
      [&read](const gloox::Tag* query) {
        // A missing switch reads as on, so this parser has no failure of its own to report.
        read.pushMessage = SwitchOf(query, "pushmessage");
        read.msgSoundRemind = SwitchOf(query, "msgsoundremind");
        read.uixSound = SwitchOf(query, "uixsound");
        return kResultSuccess;
      },
      ms);
  if (result == kResultSuccess) settings = read;
  return result;
}

}  // namespace im
