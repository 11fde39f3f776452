// Names of every setting of the client and of the update record, and the
// layouts of the settings and saved-login databases.
//
// Prefixes: "app_" keys belong to the whole installation, "user_" keys to one
// account (the login window's two "user_" keys nevertheless live in the
// shared store), "update_" keys to the update record.
//
// Stores:
//   public file "quorvane.xml" beside the program (PublicPropertiesFile, read
//     only): app_net_primary_*;
//   shared "profile.db" in the "All Users" folder (PrivatePropertiesFile,
//     shared database key): user_login_wnd_*, app_update_autoinstall,
//     app_device_enable_*, app_status_lastactiveuser;
//   per-account "profile.db" in the account's folder (PrivatePropertiesFile,
//     per-account key): the other user_* keys;
//   update record "updater.xml" (PublicPropertiesFile): update_*.
#pragma once

// clang-format off

// Public properties file (kind: string, int, string, string-held port).
inline constexpr char app_net_primary_dispatchserver_ip[] = "app_net_primary_dispatchserver_ip";
inline constexpr char app_net_primary_dispatchserver_port[] = "app_net_primary_dispatchserver_port";
inline constexpr char app_net_primary_loginserver_ip[] = "app_net_primary_loginserver_ip";
inline constexpr char app_net_primary_loginserver_port[] = "app_net_primary_loginserver_port";

// Shared preferences.
inline constexpr char user_login_wnd_pt[] = "user_login_wnd_pt";                  // int64, -100
inline constexpr char user_login_wnd_size[] = "user_login_wnd_size";              // int64, 0
inline constexpr char app_update_autoinstall[] = "app_update_autoinstall";        // bool, false
inline constexpr char app_device_enable_aec[] = "app_device_enable_aec";          // bool, true
inline constexpr char app_device_enable_agc[] = "app_device_enable_agc";          // bool, true
inline constexpr char app_device_enable_denoising[] = "app_device_enable_denoising";  // bool, true
inline constexpr char app_status_lastactiveuser[] = "app_status_lastactiveuser";  // wide, ""

// Account preferences.
inline constexpr char user_font_style[] = "user_font_style";                      // wide, ""
inline constexpr char user_main_wnd_pt[] = "user_main_wnd_pt";                    // int64, -100
inline constexpr char user_main_wnd_size[] = "user_main_wnd_size";                // int64, 0
inline constexpr char user_main_wnd_simple[] = "user_main_wnd_simple";            // bool, false
inline constexpr char user_main_wnd_maximize[] = "user_main_wnd_maximize";        // bool, false
inline constexpr char user_send_msg_type[] = "user_send_msg_type";                // int, 0
inline constexpr char user_notify_sound_mute[] = "user_notify_sound_mute";        // bool, false
inline constexpr char user_close_action[] = "user_close_action";                  // int, -1
inline constexpr char user_audio_input_volume[] = "user_audio_input_volume";      // int, 255
inline constexpr char user_audio_output_volume[] = "user_audio_output_volume";    // int, 255
inline constexpr char user_video_resolution[] = "user_video_resolution";          // int, -1
inline constexpr char user_audio_input_device[] = "user_audio_input_device";      // wide, ""
inline constexpr char user_audio_output_device[] = "user_audio_output_device";    // wide, ""
inline constexpr char user_video_capture_device[] = "user_video_capture_device";  // wide, ""

// Update record.
inline constexpr char update_current_version[] = "update_current_version";        // "%d.%d.%d.%d", required
inline constexpr char update_update_url[] = "update_update_url";                  // required
inline constexpr char update_need_to_install[] = "update_need_to_install";        // bool, required, false
inline constexpr char update_downloaded_version[] = "update_downloaded_version";  // "%d.%d.%d.%d", optional
inline constexpr char update_downloaded_installer[] = "update_downloaded_installer";  // wide, optional, ""
inline constexpr char update_exist_installer[] = "update_exist_installer";        // bool, required, false

// Reserved names: no operation reads or writes them.
inline constexpr char app_common_autorun[] = "app_common_autorun";
inline constexpr char app_common_autohide[] = "app_common_autohide";
inline constexpr char app_update_autocheck[] = "app_update_autocheck";
inline constexpr char app_update_autodownload[] = "app_update_autodownload";
inline constexpr char app_hotkey_sendmsg[] = "app_hotkey_sendmsg";
inline constexpr char app_hotkey_showmsg[] = "app_hotkey_showmsg";
inline constexpr char app_hotkey_screenshot[] = "app_hotkey_screenshot";
inline constexpr char app_sound_enablesoundprompt[] = "app_sound_enablesoundprompt";
inline constexpr char app_sound_recvmsg[] = "app_sound_recvmsg";
inline constexpr char app_sound_recvvideo[] = "app_sound_recvvideo";
inline constexpr char app_sound_recvvoice[] = "app_sound_recvvoice";
inline constexpr char app_sound_meetinginvatation[] = "app_sound_meetinginvatation";
inline constexpr char app_sound_requestvoice[] = "app_sound_requestvoice";
inline constexpr char app_sound_requestvideo[] = "app_sound_requestvideo";
inline constexpr char app_net_loginserver_list[] = "app_net_loginserver_list";

// Settings that replace the built-in database key texts (public file, read
// only; absent keys keep the built-in defaults).
inline constexpr char app_security_shared_db_key[] = "app_security_shared_db_key";
inline constexpr char app_security_account_db_key[] = "app_security_account_db_key";

// Store files.
inline constexpr char kPublicPropertiesFileName[] = "quorvane.xml";
inline constexpr char kPreferencesFileName[] = "profile.db";
inline constexpr char kSavedLoginsFileName[] = "login.db";
inline constexpr char kSharedAccountFolder[] = "All Users";

// Layouts (SQLite 3.15 syntax).
inline constexpr char kSqlCreateTbPrivatePrefs[] =
    "CREATE TABLE IF NOT EXISTS main.TbPrivatePrefs (PKKey TEXT PRIMARY KEY,FValue TEXT);";
inline constexpr char kSqlCreateTbLogin[] =
    "CREATE TABLE IF NOT EXISTS main.TbLogin(PKUserName TEXT PRIMARY KEY,FSavePwd INTEGER NOT NULL,"
    "FPwd TEXT,FAutoLogin INTEGER NOT NULL,FLoginState INTEGER NOT NULL);";
inline constexpr char kSqlCreateTbAppEnv[] =
    "CREATE TABLE IF NOT EXISTS main.TbAppEnv(PKKey TEXT PRIMARY KEY,FValue TEXT);";
// Name of the machine fingerprint row of TbAppEnv.
inline constexpr char kAppEnvRunningEnv[] = "RUNNING_ENV";

// clang-format on
