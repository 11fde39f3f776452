/*
 * Checks what a user types as account and password, and keeps the login records in a database in
 * the shared account folder. The two checks touch no storage and hand back a message for the user
 * when they refuse. Saving, deleting and loading each open a store of their own with the same path
 * and shared key, so no connection is held between calls.
 */
#include "properties/SavedLogins.h"

#include <pcre.h>

#include <cstdio>

#include "os/CodePage.h"
#include "properties/AccountFolder.h"
#include "properties/DatabaseKeys.h"
#include "properties/SettingsKeys.h"
#include "storage/SQLite3DB.h"

namespace {

constexpr size_t kMinPasswordBytes = 6;
constexpr size_t kMaxPasswordBytes = 16;

class AccountPatterns {
 public:
  AccountPatterns()
      : email_(Compile("^[\\w\\.-]{1,64}?@([\\w\\-]+\\.){1,2}[a-zA-Z]{2,6}$")),
        number_(Compile("^[1-9]\\d{4,10}$")),
        mobile_(Compile("^1\\d{10}$")) {}
  ~AccountPatterns() {
    for (pcre* pattern : {email_, number_, mobile_}) pcre_free(pattern);
  }
  // The object owns three compiled patterns that its destructor frees; a copy would free them a
  // second time.
  AccountPatterns(const AccountPatterns&) = delete;
  AccountPatterns& operator=(const AccountPatterns&) = delete;

  bool IsEmail(const std::string& text) const { return Matches(email_, text); }
  bool IsNumber(const std::string& text) const { return Matches(number_, text); }
  bool IsMobile(const std::string& text) const { return Matches(mobile_, text); }

 private:
  static pcre* Compile(const char* pattern) {
    const char* error = nullptr;
    int offset = 0;
    // "$" matches only at the very end: a trailing newline is no account.
    return pcre_compile(pattern, PCRE_DOLLAR_ENDONLY, &error, &offset, nullptr);
  }
  // A pattern that failed to compile is null and matches nothing. pcre_exec returns 0 when a match
  // has more groups than the vector can hold, so 0 counts as a match too.
  static bool Matches(pcre* pattern, const std::string& text) {
    int vector[30];
    return pattern && pcre_exec(pattern, nullptr, text.data(), static_cast<int>(text.size()), 0, 0,
                                vector, 30) >= 0;
  }

  pcre* email_;
  pcre* number_;
  pcre* mobile_;
};

const AccountPatterns& Patterns() {
  static const AccountPatterns patterns;  // compiled once, on first use
  return patterns;
}

std::u16string SavedLoginsPath() {
  return (AccountDataFolder(kSharedAccountFolder) / kSavedLoginsFileName).u16string();
}

}  // namespace

bool CheckPasswordInput(const std::string& password, std::string& message) {
  if (password.empty()) {
    message = "请输入密码.";
    return false;
  }
  // Lengths count the bytes the digest is made of: the GBK form.
  size_t length = 0;
  try {
    // A Chinese character takes two bytes in GBK, so three of them reach the minimum of 6, and
    // nine exceed the maximum of 16.
    length = os::Utf8ToGbk(password).size();
  } catch (const os::CodePageError&) {
    message = "密码含有不能使用的字符.";
    return false;
  }
  char text[64];
  if (length < kMinPasswordBytes) {
    std::snprintf(text, sizeof text, "密码长度不能小于%d位.", static_cast<int>(kMinPasswordBytes));
    message = text;
    return false;
  }
  if (length > kMaxPasswordBytes) {
    std::snprintf(text, sizeof text, "密码长度不能大于%d位.", static_cast<int>(kMaxPasswordBytes));
    message = text;
    return false;
  }
  return true;
}

bool CheckAccountInput(const std::string& account, std::string& message) {
  const AccountPatterns& patterns = Patterns();
  if (patterns.IsEmail(account)) return true;
  // The number pattern takes 5 to 11 digits without a leading zero, but 11 digits must also form a
  // mobile number. "10001" passes; "23456789012" fits the number pattern but is refused because it
  // does not start with 1.
  if (patterns.IsNumber(account) && (account.size() != 11 || patterns.IsMobile(account))) {
    return true;
  }
  message = "请输入正确的邮箱/手机号/5-10位数字账号.";
  return false;
}

bool SaveLoginRecord(const std::string& account, const std::string& digest, bool savePassword,
                     int state, bool autoLogin) {
  if (account.empty()) return false;
  LoginRecordStore store;
  if (store.Open(SavedLoginsPath(), GetSharedDatabaseKey()) != 0) return false;
  LoginRecordStore::Row row;
  row.userName = account;
  row.savePassword = savePassword;
  // Without the user's consent to save the password, the record is still written, but with an
  // empty digest.
  row.digest = savePassword ? digest : std::string();
  row.autoLogin = autoLogin;
  row.loginState = state;
  return store.SaveRecord(row) == 0;
}

bool DeleteLoginRecord(const std::string& account) {
  LoginRecordStore store;
  if (store.Open(SavedLoginsPath(), GetSharedDatabaseKey()) != 0) return false;
  return store.DeleteRecord(account) == 0;
}

void PrepareLoginRecordsKey() {
  CSQLite3DB::prepareKey(SavedLoginsPath().c_str(), GetSharedDatabaseKey().c_str());
}

std::map<std::string, LoginRecord> LoadLoginRecords() {
  std::map<std::string, LoginRecord> records;
  LoginRecordStore store;
  // A store that cannot be opened gives an empty map, which the caller cannot tell from a store
  // without records.
  if (store.Open(SavedLoginsPath(), GetSharedDatabaseKey()) != 0) return records;
  std::vector<LoginRecordStore::Row> rows;
  if (store.LoadAll(rows) == 0) {
    for (const auto& row : rows) {
      // Keyed by user name, so if two rows had the same name the later one would win.
      records[row.userName] = LoginRecord{row.userName, row.digest, row.loginState, row.autoLogin};
    }
  }
  return records;
}
