// The logins remembered on this computer ("login.db" in the "All Users"
// folder, shared database key) and the checks of the login form.
//
// Rows are bound to the computer and user by a machine fingerprint kept in
// the same database: met under another fingerprint, every remembered password
// digest is wiped before anything is read. Every statement binds its values.
// The free functions may be called from any thread; each opens its own
// connection, and connections wait for each other up to the busy time-out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class CSQLite3DB;

// One saved or current login of the login window.
struct LoginRecord {
  std::string account;
  std::string digest;  // 64 lowercase hex digits; empty when not remembered
  int state = 0;       // presence entry chosen for the login (1-based)
  bool autoLogin = false;
};

// Login form checks. `message` is set only when the check fails.
bool CheckPasswordInput(const std::string& password, std::string& message);
bool CheckAccountInput(const std::string& account, std::string& message);

// "{" CPU "-" HOST "-" USER "}": CPUID leaf 1 (EDX, EAX) and leaf 3 (EDX, ECX)
// as 32 hex digits, then the machine's identity and the user name, each as
// the upper-case hex of its UTF-16LE bytes. An identifier, not a secret.
std::string ComputeMachineFingerprint();

// Writes the account's row; the digest is kept only with `savePassword`.
bool SaveLoginRecord(const std::string& account, const std::string& digest, bool savePassword,
                     int state, bool autoLogin);
// True when a row was deleted.
bool DeleteLoginRecord(const std::string& account);
// Starts deriving the store's key on a worker thread, so that the first
// open (the login window's list) need not derive it itself.
void PrepareLoginRecordsKey();
// Every saved login by account; empty when the store cannot be opened.
std::map<std::string, LoginRecord> LoadLoginRecords();

// One open connection to login.db, made for one operation.
class LoginRecordStore {
 public:
  struct Row {
    std::string userName;
    bool savePassword = false;
    std::string digest;
    bool autoLogin = false;
    int loginState = 0;
  };

  LoginRecordStore();
  ~LoginRecordStore();
  LoginRecordStore(const LoginRecordStore&) = delete;
  LoginRecordStore& operator=(const LoginRecordStore&) = delete;

  // 0; -1 empty path, already open or the fingerprint cannot be stored;
  // 2 database error (a wrong key included, and a wipe that failed).
  int Open(const std::u16string& path, const std::string& key);
  void Close();
  // 0; -1 not open or no row written; 1 empty user name; 2 database error.
  int SaveRecord(const Row& row);
  // 0; 1 not open or empty name; -1 no such row; 2 database error.
  int DeleteRecord(const std::string& userName);
  // 0 when a digest was wiped; -1 none or database error; 5 not open.
  int ClearPasswords();
  // 0; -1 not open or no rows (list untouched); 2 database error.
  int LoadAll(std::vector<Row>& rows);
  bool GetAppEnv(const std::string& name, std::string& value);
  bool SetAppEnv(const std::string& name, const std::string& value);

 private:
  bool IsOpen() const;

  std::u16string m_path;
  std::unique_ptr<CSQLite3DB> m_database;
};
