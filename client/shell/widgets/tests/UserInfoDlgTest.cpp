// The personal information dialog: how a profile fills the fields, the
// day and city lists, the OK rules, the own vCard and remark requests on
// the worker, and the read-only contact mode.
#include <atomic>
#include <mutex>

#include "WidgetTestSupport.h"
#include "widgets/MsgBox.h"
#include "widgets/UserInfoDlg.h"

namespace {

using Dlg = CUIUpdateUserInfoDlg;
// Passed to the dialog as the current year, so the year list and the golden picture do not change
// with the calendar. The list runs from 2026 - 100 = 1926 to 2026, which is 101 entries.
constexpr int kYear = 2026;
const std::string kOwn = "alice@example.org";
const std::string kFriend = "bob@example.org";
const std::string kStranger = "carol@example.org";

// Plays the contact manager behind the dialog. Requests arrive on the worker while the test runs
// on the window thread, so the callbacks take the lock before touching the records. They also
// capture this object, which must therefore outlive each dialog that was given its services.
struct FakeContacts {
  std::mutex m;
  std::map<std::string, UserProfile> profiles;
  int profileCalls = 0;
  std::vector<im::WideVCard> stored;
  std::vector<std::pair<std::string, std::string>> remarks;
  // What the store callbacks return: 0 accepts, another value is the error code the dialog has to
  // report.
  int storeResult = 0;
  int remarkResult = 0;

  FakeContacts() {
    UserProfile own;
    own.account = kOwn;
    own.email = "alice@mail.example.org";
    own.vcard.setNickname(u"爱丽丝");
    // Zero-padded on purpose: the dialog writes dates without padding, so even an unedited profile
    // counts as changed.
    own.vcard.setBday(u"1980-05-06");
    own.vcard.setSex(u"female");
    // Two addresses, because the dialog edits the first and must leave the second alone. The
    // locality holds province and city with a space between them.
    im::WideVCard::Address home, work;
    home.ctry = u"中国";
    home.locality = u"广东省 深圳市";
    home.street = u"一号路";
    work.locality = u"办公室";
    own.vcard.addresses().push_back(home);
    own.vcard.addresses().push_back(work);
    profiles[kOwn] = own;
    UserProfile bob;
    bob.account = kFriend;
    bob.remark = "老鲍";
    bob.friendOfUser = true;
    profiles[kFriend] = bob;
    UserProfile carol;
    carol.account = kStranger;
    profiles[kStranger] = carol;
  }
  UserInfoServices Services() {
    UserInfoServices s;
    s.ownAccount = kOwn;
    // Returns a copy made under the lock, or nothing for an unknown account. The count lets a test
    // see how often the dialog read the profile again.
    s.profile = [this](const std::string& account) -> std::optional<UserProfile> {
      std::lock_guard<std::mutex> lock(m);
      ++profileCalls;
      auto it = profiles.find(account);
      if (it == profiles.end()) return std::nullopt;
      return it->second;
    };
    // Records the vCard even when it is about to answer with an error, so refused requests are
    // counted too.
    s.storeOwnVCard = [this](const im::WideVCard& v, int ms) {
      EXPECT_EQ(ms, 30000);
      std::lock_guard<std::mutex> lock(m);
      stored.push_back(v);
      return storeResult;
    };
    s.storeRemark = [this](const std::string& account, const std::string& remark) {
      std::lock_guard<std::mutex> lock(m);
      remarks.emplace_back(account, remark);
      return remarkResult;
    };
    return s;
  }
  // Adds both kinds of request, so a test that expects none also notices one of the wrong kind.
  size_t Stored() {
    std::lock_guard<std::mutex> lock(m);
    return stored.size() + remarks.size();
  }
};

class UserInfoDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { wtest::LoadSkin(); }
  static std::string Text(Dlg& d, int id) { return d.GetSkinControl(id)->GetWindowText(); }
  static LibUIDK::CSkinCombo* Combo(Dlg& d, int id) {
    return d.GetSkinControl<LibUIDK::CSkinCombo>(id);
  }
  // Chooses the row as a user would, so that the lists depending on it are refilled; setting the
  // text alone is not used for that. A missing entry marks the test as failed but lets it run on,
  // so the dialog can still be closed.
  static void Pick(Dlg& d, int id, const std::string& text) {
    auto* c = Combo(d, id);
    for (int i = 0; i < c->GetCount(); ++i)
      if (c->GetText(i) == text) {
        c->PickRow(i);
        return;
      }
    ADD_FAILURE() << "no entry " << text;
  }
  // Returns once the command is handled. An accepted request is then still on its way, and the
  // dialog closes only when the answer has come.
  static void Ok(Dlg& d) { d.SendMessage(ui::WM_COMMAND, Dlg::kOk, 0); }

  FakeContacts contacts;
};

TEST_F(UserInfoDlgTest, OwnProfileFillsTheFields) {
  Dlg d(kOwn, nullptr, contacts.Services(), kYear);
  // The body is handed over first and runs while DoModal is looping, since the controls exist only
  // then. It has to bring about the end of the dialog, or DoModal would not return.
  wtest::InsideLoop([&] {
    EXPECT_TRUE(d.IsOwn());
    EXPECT_EQ(Text(d, Dlg::kAccountLine), kOwn + " <alice@mail.example.org>");
    EXPECT_EQ(Text(d, Dlg::kNickname), "爱丽丝");
    EXPECT_EQ(Text(d, Dlg::kSex), "女");
    EXPECT_EQ(Text(d, Dlg::kYear), "1980");
    EXPECT_EQ(Text(d, Dlg::kMonth), "5");
    EXPECT_EQ(Text(d, Dlg::kDay), "6");
    EXPECT_EQ(Text(d, Dlg::kCountry), "中国");
    EXPECT_EQ(Text(d, Dlg::kProvince), "广东省");
    EXPECT_EQ(Text(d, Dlg::kCity), "深圳市");
    EXPECT_EQ(Combo(d, Dlg::kCity)->GetCount(), 21);
    EXPECT_EQ(Combo(d, Dlg::kYear)->GetCount(), 101);
    EXPECT_EQ(Combo(d, Dlg::kYear)->GetText(0), "1926");
    EXPECT_FALSE(d.GetSkinControl(Dlg::kRemark)->IsWindowVisible());
    EXPECT_TRUE(d.GetSkinControl(Dlg::kNickname)->IsWindowEnabled());
    d.EndDialog(2);
  });
  EXPECT_EQ(d.DoModal(), 2);
}

TEST_F(UserInfoDlgTest, StoredLocalitiesSelectTheLists) {
  struct Case {
    std::u16string locality;
    std::string province, city;
    int cities;
  };
  // A province alone fills its city list but selects no city: 北京市 gives 18 entries and an empty
  // text. A province without cities is still selected, over an empty list.
  const Case cases[] = {{u"广东省 深圳市", "广东省", "深圳市", 21},
                        {u"北京市", "北京市", "", 18},
                        {u"香港特别行政区", "香港特别行政区", "", 0},
                        {u"火星 基地", "", "", 0}};  // not in the table: lists untouched
  for (const Case& c : cases) {
    // Changed before the dialog opens, because it reads the profile while opening.
    contacts.profiles[kOwn].vcard.addresses().front().locality = c.locality;
    Dlg d(kOwn, nullptr, contacts.Services(), kYear);
    wtest::InsideLoop([&] {
      EXPECT_EQ(Text(d, Dlg::kProvince), c.province) << c.province;
      EXPECT_EQ(Combo(d, Dlg::kCity)->GetCount(), c.cities) << c.province;
      EXPECT_EQ(Text(d, Dlg::kCity), c.city) << c.province;
      d.EndDialog(2);
    });
    d.DoModal();
  }
}

TEST_F(UserInfoDlgTest, DayAndCityListsFollowTheirChoices) {
  Dlg d(kOwn, nullptr, contacts.Services(), kYear);
  wtest::InsideLoop([&] {
    // The year is still the profile's 1980, a leap year, which fits the 29 days of February. Each
    // new month also puts the day back to 1.
    for (auto [month, days] : std::vector<std::pair<std::string, int>>{
             {"2", 29}, {"4", 30}, {"12", 31}, {"7", 31}, {"11", 30}}) {
      Pick(d, Dlg::kMonth, month);
      EXPECT_EQ(Combo(d, Dlg::kDay)->GetCount(), days) << month;
      EXPECT_EQ(Text(d, Dlg::kDay), "1") << month;
    }
    // Another year resets month and day to their first entries.
    Pick(d, Dlg::kMonth, "6");
    Pick(d, Dlg::kYear, "2000");
    EXPECT_EQ(Text(d, Dlg::kMonth), "1");
    EXPECT_EQ(Text(d, Dlg::kDay), "1");
    // Back to 31 entries: the day list was refilled for January and did not keep June's 30.
    EXPECT_EQ(Combo(d, Dlg::kDay)->GetCount(), 31);
    Pick(d, Dlg::kProvince, "海南省");
    EXPECT_EQ(Combo(d, Dlg::kCity)->GetCount(), 3);
    // Choosing a province by hand selects its first city, unlike a stored province without one. A
    // province that has no cities empties the list and the text.
    EXPECT_EQ(Text(d, Dlg::kCity), "海口市");
    Pick(d, Dlg::kProvince, "澳门特别行政区");
    EXPECT_EQ(Combo(d, Dlg::kCity)->GetCount(), 0);
    d.EndDialog(2);
  });
  d.DoModal();
}

TEST_F(UserInfoDlgTest, OkRules) {
  struct Case {
    const char* name;
    std::function<void(Dlg&)> edit;
    int result;  // 0: stays open
    const char* status;
    size_t requests;
  };
  // The nickname's length is counted in bytes: seven Chinese characters of three UTF-8 bytes each
  // make 21, above the limit of 18. A name of blanks counts as empty. A birthday lacking its day
  // is refused without any text.
  const Case cases[] = {
      {"unchanged still sends: 1980-5-6 differs from 1980-05-06", [](Dlg&) {}, 1, "", 1},
      {"nickname of 20 bytes",
       [](Dlg& d) { d.GetSkinControl(Dlg::kNickname)->SetWindowText("一二三四五六七"); }, 0,
       "昵称长度不能超过18.", 0},
      {"empty nickname", [](Dlg& d) { d.GetSkinControl(Dlg::kNickname)->SetWindowText("  "); }, 0,
       "昵称不能为空.", 0},
      {"only a year and a month: nothing visible",
       [](Dlg& d) { Combo(d, Dlg::kDay)->SetWindowText(""); }, 0, "", 0},
  };
  for (const Case& c : cases) {
    // New for each case, so that requests of an earlier case are not counted again.
    FakeContacts fresh;
    Dlg d(kOwn, nullptr, fresh.Services(), kYear);
    int result = -2;
    wtest::InsideLoop([&] {
      c.edit(d);
      Ok(d);
      // A refused OK leaves the dialog open, so the test ends it with 0, the table's mark for
      // that. An accepted one closes by itself with 1 after the answer.
      if (c.requests == 0) {
        EXPECT_EQ(Text(d, Dlg::kStatus), c.status) << c.name;
        EXPECT_FALSE(d.IsRequesting()) << c.name;
        d.EndDialog(0);
      }
    });
    result = d.DoModal();
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(fresh.Stored(), c.requests) << c.name;
  }
}

TEST_F(UserInfoDlgTest, OwnRequestStoresTheEditedVCardAndCloses) {
  Dlg d(kOwn, nullptr, contacts.Services(), kYear);
  wtest::InsideLoop([&] {
    // The blanks around the name are trimmed before it is stored.
    d.GetSkinControl(Dlg::kNickname)->SetWindowText("  新昵称 ");
    Pick(d, Dlg::kSex, "男");
    // No city is picked, so the province's first one, 东城区, ends up in the stored locality.
    Pick(d, Dlg::kProvince, "北京市");
    // Changing the year resets month and day, which makes the stored birthday 1990-1-1, without
    // padding.
    Pick(d, Dlg::kYear, "1990");
    Ok(d);
  });
  EXPECT_EQ(d.DoModal(), 1);
  ASSERT_EQ(contacts.stored.size(), 1u);
  im::WideVCard& v = contacts.stored[0];
  EXPECT_EQ(v.nickname(), u"新昵称");
  EXPECT_EQ(v.sex(), u"male");
  EXPECT_EQ(v.bday(), u"1990-1-1");
  // The first address went to the end, updated; the other stayed.
  ASSERT_EQ(v.addresses().size(), 2u);
  EXPECT_EQ(v.addresses().front().locality, u"办公室");
  EXPECT_EQ(v.addresses().back().locality, u"北京市 东城区");
  EXPECT_EQ(v.addresses().back().ctry, u"中国");
  EXPECT_EQ(v.addresses().back().street, u"一号路");
  // After a successful request the dialog hands over the vCard it stored; after a failed one this
  // gives null.
  auto stored = d.TakeStoredVCard();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->nickname(), u"新昵称");
}

TEST_F(UserInfoDlgTest, FailedRequestsShowTheirTextAndStayOpen) {
  // Code 42 is not in the dialog's list and yields an empty text.
  const std::pair<int, const char*> table[] = {
      {4, "修改失败：连接超时."},          {9, "修改失败：管理器尚未运行."},
      {10, "修改失败：尚未连接到服务器."}, {17, "修改失败：尚未登录."},
      {19, "修改失败：其他错误."},         {42, ""}};
  for (auto [code, text] : table) EXPECT_EQ(Dlg::StoreResultText(code), text) << code;
  contacts.storeResult = 4;
  Dlg d(kOwn, nullptr, contacts.Services(), kYear);
  wtest::InsideLoop([&] {
    Ok(d);
    // The answer comes from the worker, so the test pumps until the text is there and the request
    // is over. Ending the dialog earlier would skip the check that the edits survive a failure.
    ASSERT_TRUE(wtest::PumpUntil(
        [&] { return Text(d, Dlg::kStatus) == "修改失败：连接超时." && !d.IsRequesting(); }));
    EXPECT_EQ(Text(d, Dlg::kNickname), "爱丽丝");  // the edits are kept
    d.EndDialog(2);
  });
  EXPECT_EQ(d.DoModal(), 2);
  EXPECT_EQ(d.TakeStoredVCard(), nullptr);
}

TEST_F(UserInfoDlgTest, ContactModes) {
  // A stranger: read only, no remark row, "关闭", OK does nothing.
  {
    Dlg d(kStranger, nullptr, contacts.Services(), kYear);
    wtest::InsideLoop([&] {
      EXPECT_FALSE(d.IsOwn());
      EXPECT_EQ(Text(d, Dlg::kCloseOne), "关闭");
      EXPECT_FALSE(d.GetSkinControl(Dlg::kRemark)->IsWindowVisible());
      EXPECT_FALSE(d.GetSkinControl(Dlg::kChangeAvatar)->IsWindowVisible());
      EXPECT_FALSE(d.GetSkinControl(Dlg::kNickname)->IsWindowEnabled());
      // The command still arrives although the profile is read only, so the handler itself must
      // ignore it.
      Ok(d);
      EXPECT_FALSE(d.IsRequesting());
      d.SendMessage(ui::WM_COMMAND, Dlg::kCloseOne, 0);
    });
    EXPECT_EQ(d.DoModal(), 1);
  }
  // A friend: the remark; unchanged closes with 2 and sends nothing.
  {
    Dlg d(kFriend, nullptr, contacts.Services(), kYear);
    wtest::InsideLoop([&] {
      EXPECT_TRUE(d.GetSkinControl(Dlg::kRemark)->IsWindowVisible());
      EXPECT_TRUE(d.GetSkinControl(Dlg::kRemark)->IsWindowEnabled());
      EXPECT_EQ(Text(d, Dlg::kRemark), "老鲍");
      Ok(d);
    });
    // 2 tells the caller that nothing was changed; 1 follows an accepted remark.
    EXPECT_EQ(d.DoModal(), 2);
    EXPECT_TRUE(contacts.remarks.empty());
  }
  // A refused remark shows its text; an accepted one closes with 1.
  contacts.remarkResult = 21;
  Dlg d(kFriend, nullptr, contacts.Services(), kYear);
  wtest::InsideLoop([&] {
    d.GetSkinControl(Dlg::kRemark)->SetWindowText("鲍勃");
    Ok(d);
    ASSERT_TRUE(wtest::PumpUntil([&] { return Text(d, Dlg::kStatus) == "修改备注名失败."; }));
    // The refusal's text shows that the worker already has its old answer, so the next one can be
    // set now. The request is then waited out before OK is sent again.
    contacts.remarkResult = 0;
    wtest::PumpUntil([&] { return !d.IsRequesting(); });
    Ok(d);
  });
  EXPECT_EQ(d.DoModal(), 1);
  // The refused attempt is recorded as well, so the accepted one is the second entry.
  ASSERT_EQ(contacts.remarks.size(), 2u);
  EXPECT_EQ(contacts.remarks[1], std::make_pair(kFriend, std::string("鲍勃")));
}

TEST_F(UserInfoDlgTest, ProfileMissingRefusesToOpenAndNotificationsRefillOnce) {
  Dlg missing("nobody@example.org", nullptr, contacts.Services(), kYear);
  // A missing profile brings up a message box that runs its own loop. The body finds it among the
  // top-level windows and confirms it; otherwise DoModal would wait for a user.
  wtest::InsideLoop([&] {
    for (HWND h : ui::GetTopLevelWindows())
      if (auto* box = dynamic_cast<CMsgBox*>(CWnd::FromHandle(h))) box->EndDialog(ui::IDOK);
  });
  EXPECT_EQ(missing.DoModal(), -1);

  Dlg d(kOwn, nullptr, contacts.Services(), kYear);
  int before = 0;
  wtest::InsideLoop([&] {
    // Taken after the dialog has opened, so its first reading of the profile is not counted.
    before = contacts.profileCalls;
    contacts.profiles[kOwn].vcard.setNickname(u"改名了");
    // Five notifications in a row must be merged into one refill, and so into one more profile
    // call.
    for (int i = 0; i < 5; ++i) d.OnContactChanged();
    ASSERT_TRUE(wtest::PumpUntil([&] { return Text(d, Dlg::kNickname) == "改名了"; }));
    // Gives a surplus refill the chance to run and be counted before the dialog ends.
    wtest::PumpAll();
    d.EndDialog(2);
  });
  d.DoModal();
  EXPECT_EQ(contacts.profileCalls, before + 1);
}

TEST_F(UserInfoDlgTest, ScreenshotMatchesGolden) {
  Dlg d(kOwn, nullptr, contacts.Services(), kYear);
  std::optional<gdi::Bitmap> shot = wtest::ShootModal(d);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "user_info.png"));
}

}  // namespace
