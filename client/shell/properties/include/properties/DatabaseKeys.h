// Key texts of the encrypted local databases.
//
// Shared key: "login.db" and the shared "profile.db". Per-account key: the
// account's "profile.db", "avatar.db" and history databases; it is a fixed
// part followed by "-" and the account name. Both fixed texts have the form of
// a GUID text (groups of 8, 4, 4, 4 and 12 hexadecimal digits, the fourth
// group in lower case) and are settings: the built-in defaults are replaced
// by the public properties file's "app_security_shared_db_key" and
// "app_security_account_db_key" when it holds them (ClientConfig::LoadShared
// applies them before the first store is opened).
//
// Thread-safe. A key text is fixed at its first use for the rest of the run.
#pragma once

#include <string>

std::string GetSharedDatabaseKey();
std::string GetAccountDatabaseKey(const std::string& account);

// Replaces the key texts before their first use; an empty text keeps that
// key's default. Returns false, changing nothing, once a key has been used.
bool SetDatabaseKeySettings(const std::string& sharedKey, const std::string& accountKeyPart);
