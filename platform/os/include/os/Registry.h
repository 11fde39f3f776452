// The key store that stands in for the per-user and machine registry: keys
// are backslash-separated paths compared without regard to case, each holding
// named values (text, 32-bit number or bytes). Every call reads and writes the
// store's file under a file lock, so several processes share one store and it
// survives a restart.
//
// Files: <ConfigDir()>/quorvane/registry/current-user.reg and
// local-machine.reg. A store file that cannot be read as a store is never
// overwritten: every call on that root then fails with kErrorInvalidData.
//
// The per-user key "Software\Microsoft\Windows\CurrentVersion\Run" is not kept
// in the file: each of its text values is the XDG autostart entry
// <ConfigDir()>/autostart/<lower-case value name>.desktop, so the desktop
// starts the program at log-on. Its value names are limited to letters,
// digits, '_', '-' and '.' (not first), and its data to one program path.
//
// Results are the original platform's error numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidData = 13;
constexpr long kErrorMoreData = 234;

enum class RegistryRoot { kCurrentUser, kLocalMachine };

// Value types, numbered as the original platform numbers them.
enum class RegistryType : uint32_t { kString = 1, kBinary = 3, kDword = 4 };

// The per-user key whose values start programs at log-on.
inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class Registry {
 public:
  // Creates the key and its parents when missing.
  static long CreateKey(RegistryRoot root, std::string_view path);
  // kErrorSuccess when the key exists, else kErrorFileNotFound.
  static long OpenKey(RegistryRoot root, std::string_view path);
  // Deletes the key with its values and sub-keys.
  static long DeleteKey(RegistryRoot root, std::string_view path);

  // The setters create the key when it is missing.
  static long SetString(RegistryRoot root, std::string_view path, std::string_view name,
                        std::string_view value);
  static long SetDword(RegistryRoot root, std::string_view path, std::string_view name,
                       uint32_t value);
  static long SetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                        std::string_view bytes);

  // kErrorFileNotFound when the key or value is missing; kErrorInvalidData
  // when the value has another type.
  static long GetString(RegistryRoot root, std::string_view path, std::string_view name,
                        std::string& value);
  static long GetDword(RegistryRoot root, std::string_view path, std::string_view name,
                       uint32_t& value);
  static long GetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                        std::string& bytes);
  // Type and size of a value: its data length in bytes, a text counted with a
  // terminating zero as the original platform counts it.
  static long QueryValue(RegistryRoot root, std::string_view path, std::string_view name,
                         RegistryType& type, uint32_t& size);

  static long DeleteValue(RegistryRoot root, std::string_view path, std::string_view name);
  static long ListValues(RegistryRoot root, std::string_view path, std::vector<std::string>& names);
  static long ListSubKeys(RegistryRoot root, std::string_view path,
                          std::vector<std::string>& names);
};

}  // namespace os
