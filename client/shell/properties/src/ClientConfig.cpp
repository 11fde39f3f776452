/*
 * Keeps the client's settings in memory and moves them between a public file beside the program, a
 * shared store and one store per account. LoadShared reads the public file first, because that
 * file may supply the texts that open the other stores. A save copies the fields into a value
 * struct and writes that copy, either on the calling thread or on a worker thread. Workers run one
 * after another in the order they were started, and the destructor waits for them. m_lock keeps
 * load and write passes apart, while m_workersLock guards the worker list and the chain between
 * workers.
 */
#include "properties/ClientConfig.h"

#include <algorithm>

#include "os/CodePage.h"
#include "properties/AccountFolder.h"
#include "properties/DatabaseKeys.h"
#include "properties/PrivatePropertiesFile.h"
#include "properties/PublicPropertiesFile.h"
#include "properties/SavedLogins.h"
#include "properties/SettingsKeys.h"
#include "shell/Common.h"
#include "storage/SQLite3DB.h"

#ifndef QUORVANE_DEFAULT_XMPP_HOST
#define QUORVANE_DEFAULT_XMPP_HOST "localhost"
#endif

namespace {

// Holds the configuration's lock exclusively for one store pass.
using PassLock = SimpleMutexLock;

constexpr int kDefaultXmppPort = 5222;
constexpr int kDefaultVolume = 255;

// The values are copied before the worker starts, so the worker never reads fields that the
// starting thread may be changing. The config pointer is not owned; ClientConfig outlives the job
// because its destructor waits.
struct SharedSaveJob {
  ClientConfig* config;
  ClientConfig::SharedValues values;
};

struct UserSaveJob {
  ClientConfig* config;
  ClientConfig::UserValues values;
};

// Wide store texts to the client's 8-bit (UTF-8) texts and back.
std::string FromWide(const std::u16string& text) { return os::Utf16ToUtf8Lossy(text); }
std::u16string ToWide(const std::string& text) { return os::Utf8ToUtf16Lossy(text); }

// The field keeps its present value unless the read succeeds, unlike the number and flag readers
// below, which return their default.
void ReadWide(data::PropertiesFile& store, const char* key, std::string& field) {
  std::u16string value;
  if (store.GetWString(key, value, u"") == data::kPropertiesOk) field = FromWide(value);
}

// The result code is ignored on purpose: value starts as the default, so a read that fails without
// touching it still gives the default.
int64_t ReadInt64(data::PropertiesFile& store, const char* key, int64_t defaultValue) {
  int64_t value = defaultValue;
  store.GetInt64(key, value, defaultValue);
  return value;
}

int ReadInt(data::PropertiesFile& store, const char* key, int defaultValue) {
  int32_t value = defaultValue;
  store.GetInt(key, value, defaultValue);
  return value;
}

bool ReadBool(data::PropertiesFile& store, const char* key, bool defaultValue) {
  bool value = defaultValue;
  store.GetBool(key, value, defaultValue);
  return value;
}

// Gathers the results of a pass's writes.
struct WriteResults {
  bool allOk = true;
  // A failure sticks: once allOk is false, later successes cannot turn it back.
  void Add(int result) { allOk = allOk && result == data::kPropertiesOk; }
};

}  // namespace

// Left goes into the low 16 bits and top into the high 16, with negative coordinates raised to 0.
// Left 100 and top 50 give 50 * 65536 + 100 = 3276900. A top of 32768 or more makes the 32-bit
// result negative; UnpackWindowPlacement masks that sign away again.
int64_t PackWindowPosition(const WindowRect& rect) {
  uint32_t left = static_cast<uint32_t>(std::max(rect.left, 0)) & 0xFFFF;
  uint32_t top = static_cast<uint32_t>(std::max(rect.top, 0)) & 0xFFFF;
  return static_cast<int32_t>((top << 16) | left);
}

// Packed like the position, width low and height high: 800 by 600 gives 600 * 65536 + 800 =
// 39322400.
int64_t PackWindowSize(const WindowRect& rect) {
  uint32_t width = static_cast<uint32_t>(rect.right - rect.left) & 0xFFFF;
  uint32_t height = static_cast<uint32_t>(rect.bottom - rect.top) & 0xFFFF;
  return static_cast<int32_t>((height << 16) | width);
}

// Undoes the two packers: position 3276900 with size 39322400 gives left 100, top 50, right 900
// and bottom 650. A window never placed, or one with size 0, yields a default WindowRect, so
// callers must be ready for that.
WindowRect UnpackWindowPlacement(int64_t position, int64_t size) {
  WindowRect rect;
  if (position == kWindowNeverPlaced || size == 0) return rect;
  rect.left = static_cast<int>(position & 0xFFFF);
  rect.top = static_cast<int>((position >> 16) & 0xFFFF);
  rect.right = rect.left + static_cast<int>(size & 0xFFFF);
  rect.bottom = rect.top + static_cast<int>((size >> 16) & 0xFFFF);
  return rect;
}

void UnpackWindowRect(const ClientConfig* config, WindowRect& rect) {
  rect = UnpackWindowPlacement(config->m_loginWndPt, config->m_loginWndSize);
}

// Fills the main window's fields, whereas UnpackWindowRect reads the login window's, so the two do
// not form a round trip.
void PackWindowRect(const WindowRect& rect, ClientConfig* config) {
  config->m_mainWndPt = PackWindowPosition(rect);
  config->m_mainWndSize = PackWindowSize(rect);
}

// Uses the real program and user data folders; the other constructor lets the caller choose both
// places.
ClientConfig::ClientConfig()
    : ClientConfig(Folders{CommonUI::CCommon::GetModuleDir(""), [](const std::string& folderName) {
                             return AccountDataFolder(folderName);
                           }}) {}

// LoadShared and LoadUser repeat these numbers as defaults for missing keys, so a default changed
// here has to change there too.
ClientConfig::ClientConfig(Folders folders)
    : m_resolutions{{1, "320x240", 1, true},   {2, "480x360", 2, true},  {3, "640x480", 3, true},
                    {4, "720x576", 4, false},  {5, "800x600", 5, false}, {6, "1280x720", 6, false},
                    {7, "1920x1080", 7, false}},
      m_loginServerHost(QUORVANE_DEFAULT_XMPP_HOST),
      m_loginServerPort(kDefaultXmppPort),
      m_dispatchServerPort(0),
      m_autoLogin(false),
      m_autoInstallUpdate(false),
      m_enableAec(true),
      m_enableAgc(true),
      m_enableDenoising(true),
      m_sendMsgType(0),
      m_loginWndPt(kWindowNeverPlaced),
      m_loginWndSize(0),
      m_mainWndPt(kWindowNeverPlaced),
      m_mainWndSize(0),
      m_mainWndMaximize(false),
      m_mainWndSimple(false),
      m_notifySoundMute(false),
      m_closeAction(-1),
      m_meetingSelfFlag(false),
      m_videoResolution(-1),
      m_audioInputVolume(kDefaultVolume),
      m_audioOutputVolume(kDefaultVolume),
      m_folders(std::move(folders)) {}

// Workers hold a plain pointer to this object, so they must end before its members are destroyed.
ClientConfig::~ClientConfig() { WaitForSaves(); }

std::u16string ClientConfig::SharedDatabasePath() const {
  return (m_folders.accountFolder(kSharedAccountFolder) / kPreferencesFileName).u16string();
}

std::u16string ClientConfig::AccountDatabasePath(const std::string& account) const {
  return (m_folders.accountFolder(account) / kPreferencesFileName).u16string();
}

void ClientConfig::LoadPublic() {
  PassLock lock(m_lock);
  LoadPublicLocked();
}

// The caller holds m_lock; the split from LoadPublic lets LoadShared run this step inside the lock
// it already has.
void ClientConfig::LoadPublicLocked() {
  if (m_publicLoaded) return;
  // Set before the file is read, so the load is tried once per object even when the file cannot be
  // opened.
  m_publicLoaded = true;

  data::PublicPropertiesFile publicFile;
  if (publicFile.Open((m_folders.programDir / kPublicPropertiesFileName).u16string()) ==
      data::kPropertiesOk) {
    std::string text;
    int32_t number = 0;
    // A default from the constructor is replaced only when the file really has the key.
    if (publicFile.GetString(app_net_primary_dispatchserver_ip, text, "") == data::kPropertiesOk) {
      m_dispatchServerHost = text;
    }
    if (publicFile.GetInt(app_net_primary_dispatchserver_port, number, 0) == data::kPropertiesOk) {
      m_dispatchServerPort = number;
    }
    if (publicFile.GetString(app_net_primary_loginserver_ip, text, "") == data::kPropertiesOk) {
      m_loginServerHost = text;
    }
    // This port is kept as text, unlike the dispatch server's port, and therefore has to be
    // parsed.
    if (publicFile.GetString(app_net_primary_loginserver_port, text, "") == data::kPropertiesOk) {
      m_loginServerPort = data::ParseLeadingInt32(text);
    }
    std::string sharedKey;
    std::string accountKey;
    publicFile.GetString(app_security_shared_db_key, sharedKey, "");
    publicFile.GetString(app_security_account_db_key, accountKey, "");
    // This has to come before the key preparation below: once a key text has been handed out,
    // SetDatabaseKeySettings refuses changes. A key missing from the file arrives empty and leaves
    // the built-in one in force.
    SetDatabaseKeySettings(sharedKey, accountKey);
    publicFile.Close();
  }
  // Both shared stores are opened before the login window shows: their keys
  // are derived beside the rest of the start-up.
  CSQLite3DB::prepareKey(SharedDatabasePath().c_str(), GetSharedDatabaseKey().c_str());
  PrepareLoginRecordsKey();
}

// The public settings are loaded first under the same lock, since they can decide the key used to
// open the store. When the store does not open, the fields read from it keep their present values.
bool ClientConfig::LoadShared() {
  PassLock lock(m_lock);
  LoadPublicLocked();

  data::PrivatePropertiesFile shared(GetSharedDatabaseKey());
  if (shared.Open(SharedDatabasePath()) != data::kPropertiesOk) return false;
  ReadWide(shared, app_status_lastactiveuser, m_lastActiveUser);
  m_loginWndPt = ReadInt64(shared, user_login_wnd_pt, kWindowNeverPlaced);
  m_loginWndSize = ReadInt64(shared, user_login_wnd_size, 0);
  m_autoInstallUpdate = ReadBool(shared, app_update_autoinstall, false);
  m_enableAec = ReadBool(shared, app_device_enable_aec, true);
  m_enableAgc = ReadBool(shared, app_device_enable_agc, true);
  m_enableDenoising = ReadBool(shared, app_device_enable_denoising, true);
  shared.Close();
  return true;
}

// Initialised by position, so the order must follow the declaration of SharedValues. The last
// active user is left out because SaveLastActiveUser writes it separately.
ClientConfig::SharedValues ClientConfig::CopySharedValues() const {
  return SharedValues{m_loginWndPt, m_loginWndSize, m_autoInstallUpdate,
                      m_enableAec,  m_enableAgc,    m_enableDenoising};
}

// The account name travels with the values, so a save started before m_account changes still goes
// to the store it was meant for. The order here must follow the declaration of UserValues.
ClientConfig::UserValues ClientConfig::CopyUserValues() const {
  return UserValues{m_account,           m_fontStyle,        m_mainWndPt,
                    m_mainWndSize,       m_mainWndSimple,    m_mainWndMaximize,
                    m_sendMsgType,       m_notifySoundMute,  m_closeAction,
                    m_audioInputDevice,  m_audioInputVolume, m_audioOutputDevice,
                    m_audioOutputVolume, m_videoResolution,  m_videoCaptureDevice};
}

// Works from the passed values alone and not from the live fields, which is what lets a worker
// thread run it. Holding m_lock for the whole pass keeps two passes from mixing.
bool ClientConfig::WriteShared(const SharedValues& values) {
  PassLock lock(m_lock);
  data::PrivatePropertiesFile shared(GetSharedDatabaseKey());
  if (shared.Open(SharedDatabasePath()) != data::kPropertiesOk) return false;
  // One batch, so that a crash mid-pass never leaves values of two passes.
  // Every value is written even after one is refused, so one bad value loses
  // nothing else; the pass fails when any write did.
  WriteResults results;
  data::PropertiesBatch batch(shared);
  results.Add(batch.begun());
  results.Add(shared.SetInt64(user_login_wnd_pt, values.loginWndPt));
  results.Add(shared.SetInt64(user_login_wnd_size, values.loginWndSize));
  results.Add(shared.SetBool(app_update_autoinstall, values.autoInstallUpdate));
  results.Add(shared.SetBool(app_device_enable_aec, values.enableAec));
  results.Add(shared.SetBool(app_device_enable_agc, values.enableAgc));
  results.Add(shared.SetBool(app_device_enable_denoising, values.enableDenoising));
  // The commit counts as well: each single write can succeed and the commit still fail, and then
  // nothing of the pass is stored.
  results.Add(batch.Commit());
  shared.Close();
  return results.allOk;
}

// Runs on the calling thread and does not join the worker queue. m_lock keeps it from overlapping
// a worker's pass but sets no order between the two.
bool ClientConfig::SaveShared() { return WriteShared(CopySharedValues()); }

// Writes a single value outside any batch, so it is committed on its own and leaves the other
// shared settings alone. If the store does not open, the saved name stays as it was.
void ClientConfig::SaveLastActiveUser() {
  data::PrivatePropertiesFile shared(GetSharedDatabaseKey());
  if (shared.Open(SharedDatabasePath()) != data::kPropertiesOk) return;
  shared.SetWString(app_status_lastactiveuser, ToWide(m_lastActiveUser));
  shared.Close();
}

// m_account must be set beforehand. An empty or refused name, or a store that does not open,
// returns false before any field is changed.
bool ClientConfig::LoadUser() {
  if (m_account.empty()) return false;
  // The account name names a folder: only a checked name becomes a path.
  if (!IsValidAccountFolderName(m_account)) return false;
  PassLock lock(m_lock);
  data::PrivatePropertiesFile store(GetAccountDatabaseKey(m_account));
  if (store.Open(AccountDatabasePath(m_account)) != data::kPropertiesOk) return false;
  ReadWide(store, user_font_style, m_fontStyle);
  m_mainWndPt = ReadInt64(store, user_main_wnd_pt, kWindowNeverPlaced);
  m_mainWndSize = ReadInt64(store, user_main_wnd_size, 0);
  m_mainWndSimple = ReadBool(store, user_main_wnd_simple, false);
  m_mainWndMaximize = ReadBool(store, user_main_wnd_maximize, false);
  m_sendMsgType = ReadInt(store, user_send_msg_type, 0);
  m_notifySoundMute = ReadBool(store, user_notify_sound_mute, false);
  m_closeAction = ReadInt(store, user_close_action, -1);
  m_audioInputVolume = ReadInt(store, user_audio_input_volume, kDefaultVolume);
  m_audioOutputVolume = ReadInt(store, user_audio_output_volume, kDefaultVolume);
  m_videoResolution = ReadInt(store, user_video_resolution, -1);
  ReadWide(store, user_audio_input_device, m_audioInputDevice);
  ReadWide(store, user_audio_output_device, m_audioOutputDevice);
  ReadWide(store, user_video_capture_device, m_videoCaptureDevice);
  store.Close();
  return true;
}

bool ClientConfig::WriteUser(const UserValues& values) {
  // The name is checked again because this pass uses the copied account, which need not equal the
  // present m_account.
  if (values.account.empty() || !IsValidAccountFolderName(values.account)) return false;
  PassLock lock(m_lock);
  data::PrivatePropertiesFile store(GetAccountDatabaseKey(values.account));
  if (store.Open(AccountDatabasePath(values.account)) != data::kPropertiesOk) return false;
  // As WriteShared: one batch, every value is written, and any failed write
  // fails the pass.
  WriteResults results;
  data::PropertiesBatch batch(store);
  results.Add(batch.begun());
  results.Add(store.SetWString(user_font_style, ToWide(values.fontStyle)));
  results.Add(store.SetInt64(user_main_wnd_pt, values.mainWndPt));
  results.Add(store.SetInt64(user_main_wnd_size, values.mainWndSize));
  results.Add(store.SetBool(user_main_wnd_simple, values.mainWndSimple));
  results.Add(store.SetBool(user_main_wnd_maximize, values.mainWndMaximize));
  results.Add(store.SetInt(user_send_msg_type, values.sendMsgType));
  results.Add(store.SetBool(user_notify_sound_mute, values.notifySoundMute));
  results.Add(store.SetInt(user_close_action, values.closeAction));
  results.Add(store.SetWString(user_audio_input_device, ToWide(values.audioInputDevice)));
  results.Add(store.SetInt(user_audio_input_volume, values.audioInputVolume));
  results.Add(store.SetWString(user_audio_output_device, ToWide(values.audioOutputDevice)));
  results.Add(store.SetInt(user_audio_output_volume, values.audioOutputVolume));
  results.Add(store.SetInt(user_video_resolution, values.videoResolution));
  results.Add(store.SetWString(user_video_capture_device, ToWide(values.videoCaptureDevice)));
  results.Add(batch.Commit());
  store.Close();
  return results.allOk;
}

bool ClientConfig::SaveUser() { return WriteUser(CopyUserValues()); }

// Runs body on a new thread once the bodies of all workers started earlier are done, without
// making the caller wait for them. The order comes from a chain of futures: of three saves A, B
// and C, B waits for A's promise and C for B's.
void ClientConfig::StartWorker(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(m_workersLock);
  // Join the workers that have finished, so their threads do not pile up.
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    // Only finished workers are joined, so a save still running does not hold up the caller. A
    // worker that has set this flag needs no lock of ours to end, so joining it under
    // m_workersLock cannot deadlock.
    if (it->done->load()) {
      it->thread.join();
      // erase already returns the next worker, so only the other branch advances the iterator.
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Each worker waits for the one started before it, so the stores end up
  // with the values of the last save started, not of whichever ran last.
  auto finished = std::make_shared<std::promise<void>>();
  // The old link is taken and the new one stored under the same lock, so no two workers can follow
  // the same predecessor.
  std::shared_future<void> previous = m_lastWorker;
  m_lastWorker = finished->get_future().share();
  std::thread thread([body = std::move(body), done, previous, finished] {
    // The first worker has no predecessor: its future is not valid, and waiting on it would be
    // undefined.
    if (previous.valid()) previous.wait();
    body();
    done->store(true);
    finished->set_value();
  });
  // The thread has its own copy of the flag pointer, so this one can be moved into the list.
  m_workers.push_back(Worker{std::move(thread), std::move(done)});
}

// Changes made to the fields after this call are not part of the save. True means that the save
// was started, not that it was stored: the worker drops the result of SharedSaveProc.
bool ClientConfig::StartSharedSave() {
  // SharedSaveProc takes ownership of the job and frees it.
  auto* job = new SharedSaveJob{this, CopySharedValues()};
  StartWorker([job] { SharedSaveProc(job); });
  return true;
}

// Only an empty account is refused here. A name that is not a valid folder name is found later by
// WriteUser on the worker, and the caller still gets true.
bool ClientConfig::StartUserSave() {
  if (m_account.empty()) return false;
  auto* job = new UserSaveJob{this, CopyUserValues()};
  StartWorker([job] { UserSaveProc(job); });
  return true;
}

// The list is swapped out so that the joins happen without m_workersLock, and StartWorker stays
// usable meanwhile. A save started after the swap is not waited for.
void ClientConfig::WaitForSaves() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(m_workersLock);
    workers.swap(m_workers);
  }
  for (auto& worker : workers) worker.thread.join();
}

// An id that is not in the table, such as the -1 that m_videoResolution starts with, gives 1, the
// engine code of the 320x240 row.
int ClientConfig::FindResolution(int resolutionId) const {
  for (const auto& record : m_resolutions) {
    if (record.resolutionId == resolutionId) return record.engineCode;
  }
  return 1;
}

// Takes ownership of the job at once, so it is freed on success and on failure alike. Returns 0
// when the values were stored, and -1 as unsigned for a null job or a failed pass.
unsigned SharedSaveProc(void* job) {
  if (!job) return static_cast<unsigned>(-1);
  std::unique_ptr<SharedSaveJob> owned(static_cast<SharedSaveJob*>(job));
  return owned->config->WriteShared(owned->values) ? 0 : static_cast<unsigned>(-1);
}

// Has the same ownership and results as SharedSaveProc, with WriteUser also refusing a bad account
// name.
unsigned UserSaveProc(void* job) {
  if (!job) return static_cast<unsigned>(-1);
  std::unique_ptr<UserSaveJob> owned(static_cast<UserSaveJob*>(job));
  return owned->config->WriteUser(owned->values) ? 0 : static_cast<unsigned>(-1);
}
