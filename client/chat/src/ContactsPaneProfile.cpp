// The contacts pane's profile side: the personal information dialog of a
// contact (read only, a friend's remark editable), the remark command and
// the user's own new avatar. The remark goes to the server as the name of
// the contact's roster item; requests run on workers, never on the window
// thread.
#include <functional>
#include <memory>
#include <optional>

#include "PaneManagers.h"
#include "chat/MainMemberListPane.h"
#include "shell/TextConvert.h"
#include "widgets/UserInfoDlg.h"

namespace {

// Passes the contact cache's changes on to an open personal information
// dialog, from whichever thread changed the record.
class ContactChangeRelay : public IContactMgr {
 public:
  explicit ContactChangeRelay(std::function<void(const std::string&)> changed)
      : changed_(std::move(changed)) {}
  void OnContactInfoChanged(ContactInfo* record) override {
    if (record) changed_(record->key);
  }

 private:
  std::function<void(const std::string&)> changed_;
};

}  // namespace

int CUIMainMemberListPane::StoreRemark(const std::string& account, const std::string& remark) {
  ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(),
                                         &im::ManagerBase::GetContactManager);
  if (!manager) return -1;
  im::WideRoster* roster = manager->GetRoster();
  if (!roster) return -1;
  bool found = false;
  std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
  roster->GetGroups(groups);
  for (auto& [group, items] : groups)
    for (im::WideRosterItem* item : items)
      if (item->jid() == account) {
        item->setName(AnsiToWide(remark));
        found = true;
      }
  manager->ReleaseRoster(roster);
  return found ? manager->Synchronize() : -1;
}

void CUIMainMemberListPane::ApplyRemark(const std::string& account, const std::string& remark) {
  contacts_.SetContactName(account, remark);
  const ContactInfo record = contacts_.GetContactOrAdd(account);
  UpdateContactDisplay(remark.empty() ? GetContactDisplayName(record, "") : remark, account,
                       !remark.empty());
}

void CUIMainMemberListPane::ChangeRemark(const std::string& account, const std::string& shownName) {
  std::string remark = contacts_.GetContactOrAdd(account).nickname;
  if (!AskText("请输入备注名称:", remark) || remark.empty() || remark == shownName) return;
  RunRequest([this, account, remark] { return StoreRemark(account, remark); },
             [this, account, remark](int result) {
               if (result == 0)
                 ApplyRemark(account, remark);
               else if (result != -1)  // -1: the roster has no such contact
                 host_.ShowMainWindowText("修改备注名失败.", false);
             });
}

void CUIMainMemberListPane::ShowUserInfo(const std::string& account) {
  if (!m_hWnd || account.empty()) return;
  RequestVCard(account);
  UserInfoServices services;
  services.ownAccount = host_.GetSelfAccount();
  services.profile = [this](const std::string& who) -> std::optional<UserProfile> {
    const ContactInfo record = contacts_.GetContactOrAdd(who);
    UserProfile profile;
    profile.account = who;
    profile.remark = record.remark;
    profile.avatarFile = record.avatarPath;
    profile.friendOfUser = IsFriend(who);
    profile.vcard = record.vCard;
    return profile;
  };
  // The dialog's worker stores the remark; the trees change on this thread
  // once the dialog has closed after the success.
  auto stored = std::make_shared<std::optional<std::string>>();
  services.storeRemark = [this, stored](const std::string& who, const std::string& remark) {
    const int result = StoreRemark(who, remark);
    if (result == 0) *stored = remark;
    return result;
  };
  // The vCard asked for above may come after the dialog has filled its
  // fields from the cache: the dialog fills them again.
  services.watchContacts = [this](std::function<void(const std::string&)> changed) {
    auto relay = std::make_shared<ContactChangeRelay>(std::move(changed));
    contacts_.AddListener(relay.get());
    return std::function<void()>([this, relay] { contacts_.RemoveListener(relay.get()); });
  };
  CUIUpdateUserInfoDlg dialog(account, m_hWnd, std::move(services),
                              CUIUpdateUserInfoDlg::ThisYear());
  if (dialog.DoModal() == 1 && *stored) ApplyRemark(account, **stored);
  host_.BringMainWindowToFront();
}

void CUIMainMemberListPane::ApplyOwnVCard(const im::WideVCard& vcard) {
  const std::string self = host_.GetSelfAccount();
  if (!self.empty()) contacts_.SetContact(self, vcard);
}

std::string CUIMainMemberListPane::OwnAvatarFile() {
  const std::string self = host_.GetSelfAccount();
  // The stored picture, or the skin's default one, as a contact's shows.
  return self.empty() ? std::string() : contacts_.GetContactOrAdd(self).avatarPath;
}

void CUIMainMemberListPane::OnOwnAvatarUploaded(const std::vector<uint8_t>& picture) {
  const std::string self = host_.GetSelfAccount();
  if (self.empty()) return;
  // The avatar service's stamp of the new picture (0 when it cannot be
  // asked), so the cache does not fetch the same picture again.
  auto stamp = std::make_shared<int64_t>(0);
  RunRequest(
      [this, self, stamp] {
        std::map<im::UID, int64_t> stamps;
        if (QueryAvatarInfo({self}, &stamps, kOwnAvatarStampTimeoutMs) == 0)
          if (auto found = stamps.find(im::UID(self)); found != stamps.end())
            *stamp = found->second;
        return 0;
      },
      [this, picture, stamp](int) {
        RefreshSelfInfo(picture.data(), static_cast<int>(picture.size()), *stamp);
      });
}
