/*
 * Keeps a tree of keys with typed values in one text file per root under the configuration folder,
 * and serves the current user's Run key as desktop autostart entries instead. Ordinary calls open
 * a StoreFile, which holds an exclusive file lock for its lifetime and loads the complete store;
 * nothing is cached between calls. A call that changes the store must end with Save, or the change
 * is lost with the StoreFile. Keys and value names are compared through Lower, while the spelling
 * first written is kept for listing.
 */
#include "os/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "crypto/Encoding.h"
#include "os/CodePage.h"
#include "os/Paths.h"

namespace fs = std::filesystem;

namespace os {
namespace {

// Must match the first line of a store file exactly; ParseStore refuses a file with another
// header, and calls on that root then return kErrorInvalidData.
constexpr std::string_view kStoreHeader = "QuorvaneKeyStore 1";

// The data is held as raw bytes for all types: text without a terminator, a dword as its 4 bytes
// in host order, binary as it is.
struct Value {
  std::string name;
  RegistryType type;
  std::string data;
};

// Values stay in the order they were added. SetValue looks a name up before adding it, so it makes
// no second value whose name differs only in case.
struct Key {
  std::string path;  // as first written
  std::vector<Value> values;
};

// Keys by lower-case path.
using Store = std::map<std::string, Key>;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which
  // plain char can give for bytes from 0x80 up.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Drops empty components: "\a\\b\" is "a\b".
std::string NormalizePath(std::string_view path) {
  // An empty path, or one of backslashes alone, gives an empty string, which the callers take as
  // the root itself.
  std::string normal;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!normal.empty()) normal.push_back('\\');
      normal.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return normal;
}

// Guards the characters the line format uses itself, so that "a=b" is written as "a\=b" and a name
// starting with '[' is not read back as a key line. Control characters become hex, a line feed
// "\x0A", which keeps each value on one line. Bytes from 0x80 up pass unchanged.
std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '=' || c == '[' || c == ']') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads an escaped text from `in` up to (not including) the first unescaped
// `stop` character; nullopt on a malformed escape.
std::optional<std::string> Unescape(std::string_view in, char stop, std::size_t& consumed) {
  std::string out;
  std::size_t i = 0;
  for (; i < in.size() && in[i] != stop; ++i) {
    if (in[i] != '\\') {
      out.push_back(in[i]);
      continue;
    }
    if (++i >= in.size()) return std::nullopt;
    if (in[i] == 'x') {
      // Here i stands on the 'x', so both digits at i + 1 and i + 2 must still lie inside the
      // text.
      if (i + 2 >= in.size()) return std::nullopt;
      int high = HexDigit(in[i + 1]);
      int low = HexDigit(in[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  // Equals in.size() when `stop` did not occur; ParseStore notices a missing ']' or '=' through
  // its length checks.
  consumed = i;
  return out;
}

// Strict on purpose of keeping data: one bad line makes the whole result nullopt, so a damaged
// file is reported and not saved back with parts missing.
std::optional<Store> ParseStore(const std::string& content) {
  Store store;
  std::istringstream lines(content);
  std::string line;
  if (!std::getline(lines, line) || line != kStoreHeader) return std::nullopt;
  Key* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::size_t used = 0;
    if (line.front() == '[') {
      auto path = Unescape(std::string_view(line).substr(1), ']', used);
      // The closing bracket must be the last character: "[abc]" has 5 characters, `used` is 3, and
      // 3 + 2 is 5. Without a bracket `used` is 4 and the sum no longer fits.
      if (!path || used + 2 != line.size()) return std::nullopt;
      std::string normal = NormalizePath(*path);
      // Map nodes do not move, so the pointer stays valid while later keys are inserted. A
      // repeated header continues the same key.
      current = &store[Lower(normal)];
      current->path = normal;
      continue;
    }
    if (current == nullptr) return std::nullopt;
    auto name = Unescape(line, '=', used);
    // For "n=d:7" `used` is 1, the type letter stands at 2, the colon at 3 and the data starts at
    // 4. The data may be empty, as in "n=s:".
    if (!name || used + 3 > line.size() || line[used + 2] != ':') return std::nullopt;
    char kind = line[used + 1];
    std::string_view rest = std::string_view(line).substr(used + 3);
    Value value{*name, RegistryType::kString, {}};
    if (kind == 's') {
      std::size_t dataUsed = 0;
      // getline has removed the line feed, so this stop character cannot occur and the rest of the
      // line is taken whole.
      auto data = Unescape(rest, '\n', dataUsed);
      if (!data) return std::nullopt;
      value.data = *data;
    } else if (kind == 'd') {
      value.type = RegistryType::kDword;
      // Ten digits are enough for 4294967295 and cannot overflow stoull; the digit test also keeps
      // out signs and spaces. A ten-digit number such as 4294967296 is caught by the range check
      // below.
      if (rest.empty() || rest.size() > 10 ||
          rest.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
      }
      unsigned long long number = std::stoull(std::string(rest));
      if (number > 0xFFFFFFFFull) return std::nullopt;
      uint32_t word = static_cast<uint32_t>(number);
      value.data.assign(reinterpret_cast<const char*>(&word), sizeof word);
    } else if (kind == 'b') {
      value.type = RegistryType::kBinary;
      auto bytes = crypto::HexDecode(rest);
      if (!bytes) return std::nullopt;
      value.data = *bytes;
    } else {
      return std::nullopt;
    }
    current->values.push_back(std::move(value));
  }
  return store;
}

std::string FormatStore(const Store& store) {
  std::string out(kStoreHeader);
  out.push_back('\n');
  // The map order writes keys sorted by lower-case path, so a parent comes before its subkeys and
  // the same store gives the same text.
  for (const auto& [lower, key] : store) {
    out.push_back('[');
    out += Escape(key.path);
    out += "]\n";
    for (const auto& value : key.values) {
      out += Escape(value.name);
      out.push_back('=');
      switch (value.type) {
        case RegistryType::kString:
          out += "s:";
          out += Escape(value.data);
          break;
        case RegistryType::kDword: {
          // Starts at zero so that data shorter than 4 bytes leaves the remaining bytes defined.
          // The file holds the number in decimal, which keeps the host's byte order out of it.
          uint32_t word = 0;
          std::copy_n(value.data.data(), std::min<std::size_t>(4, value.data.size()),
                      reinterpret_cast<char*>(&word));
          out += "d:";
          out += std::to_string(word);
          break;
        }
        case RegistryType::kBinary:
          out += "b:";
          out += crypto::HexEncode(value.data);
          break;
      }
      out.push_back('\n');
    }
  }
  return out;
}

// One locked session on a root's store file: loads it, lets the caller change
// it and writes it back atomically.
class StoreFile {
 public:
  // Each early return leaves `store_` empty, which callers see as a null store(). A file that does
  // not exist yet is different: it counts as an empty store and the session goes on.
  explicit StoreFile(RegistryRoot root) {
    try {
      dir_ = ConfigDir() / "quorvane" / "registry";
    } catch (const std::exception&) {
      return;
    }
    std::error_code error;
    // create_directories returns true only when it made a folder, so the permissions of one that
    // already existed are left alone.
    if (fs::create_directories(dir_, error)) {
      // The store is the user's own: nobody else reads it.
      fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    std::string base = root == RegistryRoot::kCurrentUser ? "current-user" : "local-machine";
    file_ = dir_ / (base + ".reg");
    // The lock sits on a file of its own because Save replaces the data file by rename; a lock on
    // the data file would stay with the replaced one, and the next process would lock the new one
    // at the same time.
    lockFd_ = open((dir_ / (base + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return;
    int rc;
    do {
      rc = flock(lockFd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return;
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
      // Taking such a file for an empty store would let the next Save replace its contents.
      if (fs::exists(file_, error)) return;  // present but unreadable
      store_ = Store{};
      return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    store_ = ParseStore(content);
  }
  // Closing the descriptor releases the lock. Opening a second StoreFile on the same root in the
  // same thread while this one lives would wait forever, since each open gets its own flock
  // ownership.
  ~StoreFile() {
    if (lockFd_ >= 0) close(lockFd_);
  }
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // Null means the store could not be locked or loaded, not that it is empty. The pointer is valid
  // only as long as this object.
  Store* store() { return store_ ? &*store_ : nullptr; }

  // Call only when store() is not null, and while the object still holds the lock. The temporary
  // file lies in the same folder, so the rename stays within one file system and a failed write
  // leaves the old store in place.
  long Save() {
    fs::path temporary = file_;
    temporary += ".tmp." + std::to_string(getpid());
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << FormatStore(*store_);
      out.flush();
      if (!out) return kErrorAccessDenied;
    }
    std::error_code error;
    fs::rename(temporary, file_, error);
    return error ? kErrorAccessDenied : kErrorSuccess;
  }

 private:
  fs::path dir_;
  fs::path file_;
  int lockFd_ = -1;
  std::optional<Store> store_;
};

// The result points into the key's vector, so adding or erasing values makes it invalid.
Value* FindValue(Key& key, std::string_view name) {
  std::string lower = Lower(name);
  for (auto& value : key.values) {
    if (Lower(value.name) == lower) return &value;
  }
  return nullptr;
}

// Adds the key and its missing parents: "a\b\c" makes "a", "a\b" and "a\b\c". Parents need entries
// of their own because OpenKey and ListSubKeys look them up directly. The path must be normalized
// and not empty, and a key that exists keeps its first spelling.
void CreateKeyIn(Store& store, const std::string& normal) {
  for (std::size_t end = normal.find('\\');; end = normal.find('\\', end + 1)) {
    std::string prefix = end == std::string::npos ? normal : normal.substr(0, end);
    auto& key = store[Lower(prefix)];
    if (key.path.empty()) key.path = prefix;
    if (end == std::string::npos) break;
  }
}

// Creates the key when it is missing and replaces an existing value together with its type. The
// root itself holds no values, so an empty path is refused.
long SetValue(RegistryRoot root, std::string_view path, std::string_view name, RegistryType type,
              std::string data) {
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  std::string normal = NormalizePath(path);
  if (normal.empty()) return kErrorAccessDenied;
  CreateKeyIn(*store, normal);
  Key& key = (*store)[Lower(normal)];
  if (Value* value = FindValue(key, name)) {
    value->type = type;
    value->data = std::move(data);
  } else {
    key.values.push_back({std::string(name), type, std::move(data)});
  }
  return file.Save();
}

long GetValue(RegistryRoot root, std::string_view path, std::string_view name, Value& out) {
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  auto it = store->find(Lower(NormalizePath(path)));
  if (it == store->end()) return kErrorFileNotFound;
  Value* value = FindValue(it->second, name);
  if (value == nullptr) return kErrorFileNotFound;
  // Copied out because `value` points into the store, which ends with `file` on return.
  out = *value;
  return kErrorSuccess;
}

// ---- The Run key as XDG autostart entries ----

bool IsRunKey(RegistryRoot root, std::string_view path) {
  // Only the given path is normalized, so kRunKeyPath itself must have no doubled, leading or
  // trailing backslashes. The same path under the other root is an ordinary key.
  return root == RegistryRoot::kCurrentUser && Lower(NormalizePath(path)) == Lower(kRunKeyPath);
}

// The name becomes both a file name and a line of the entry, so path separators, line breaks and a
// leading dot are kept out.
bool IsValidRunName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

fs::path AutostartDir() { return ConfigDir() / "autostart"; }

fs::path AutostartFile(std::string_view name) {
  // The lower-case file name lets "App" and "app" reach the same entry, as value names do in the
  // store.
  return AutostartDir() / (Lower(name) + ".desktop");
}

// Reading back uses these two fields alone, so Exec= never has to be unquoted. The first one also
// marks an entry as written by this code and keeps the name's spelling.
constexpr std::string_view kRunValueField = "X-Quorvane-Run-Value=";
constexpr std::string_view kRunDataField = "X-Quorvane-Run-Data=";

// Desktop entry string escapes.
std::string EscapeDesktopString(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == ' ' && i == 0) {
      // A space right after '=' would be dropped by desktop entry readers, so a leading one is
      // escaped; later spaces can stand as they are. Line breaks need no case because SetRunValue
      // refuses them.
      out += "\\s";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UnescapeDesktopString(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is; an unknown escape below gives the character
    // after the backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char c = text[++i];
    out.push_back(c == 's' ? ' ' : c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
  }
  return out;
}

// The program path as one quoted argument of Exec=: quoting first, then the
// string escapes, and '%' doubled so it is no field code.
std::string ExecValue(std::string_view program) {
  // The two passes add up: a$b is quoted as "a\$b" and written as "a\\$b", and one backslash in
  // the path ends up as four.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
    if (c == '%') quoted.push_back('%');
  }
  quoted.push_back('"');
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

struct RunEntry {
  std::string name;
  std::string data;
};

std::optional<RunEntry> ReadRunEntry(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  RunEntry entry;
  bool ours = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(kRunValueField, 0) == 0) {
      entry.name = line.substr(kRunValueField.size());
      ours = true;
    } else if (line.rfind(kRunDataField, 0) == 0) {
      entry.data = UnescapeDesktopString(std::string_view(line).substr(kRunDataField.size()));
    }
  }
  // An autostart entry without the name field belongs to something else, so reading, listing and
  // deleting pass over it.
  if (!ours) return std::nullopt;
  return entry;
}

long SetRunValue(std::string_view name, std::string_view data) {
  // The data has to fit on single lines of a text file, hence no line breaks or NUL, and it must
  // be valid UTF-8.
  if (!IsValidRunName(name) || data.empty() || data.find_first_of("\r\n") != std::string::npos ||
      data.find('\0') != std::string::npos || !IsValidUtf8(data)) {
    return kErrorInvalidData;
  }
  std::error_code error;
  fs::path dir;
  try {
    dir = AutostartDir();
  } catch (const std::exception&) {
    return kErrorAccessDenied;
  }
  // The error is not checked here: without the folder, opening the temporary file fails and is
  // reported below.
  fs::create_directories(dir, error);
  fs::path file = AutostartFile(name);
  fs::path temporary = file;
  // With this ending the extension is no longer ".desktop", so ListRunValues skips a file that is
  // still being written.
  temporary += ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name << "\n"
        << "Exec=" << ExecValue(data) << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n"
        << kRunValueField << name << "\n"
        << kRunDataField << EscapeDesktopString(data) << "\n";
    out.flush();
    if (!out) return kErrorAccessDenied;
  }
  fs::rename(temporary, file, error);
  return error ? kErrorAccessDenied : kErrorSuccess;
}

long GetRunValue(std::string_view name, std::string& data) {
  // SetRunValue accepts no such name, so it is reported as not found before a path is built from
  // it.
  if (!IsValidRunName(name)) return kErrorFileNotFound;
  auto entry = ReadRunEntry(AutostartFile(name));
  // The name inside must agree with the file name, so a copied or renamed entry does not answer
  // for another value.
  if (!entry || Lower(entry->name) != Lower(name)) return kErrorFileNotFound;
  data = entry->data;
  return kErrorSuccess;
}

long DeleteRunValue(std::string_view name) {
  std::string data;
  // Reading first makes sure the file is an entry of this code under this name; another program's
  // file is reported as not found and stays.
  if (GetRunValue(name, data) != kErrorSuccess) return kErrorFileNotFound;
  std::error_code error;
  return fs::remove(AutostartFile(name), error) ? kErrorSuccess : kErrorAccessDenied;
}

long ListRunValues(std::vector<std::string>& names) {
  names.clear();
  std::error_code error;
  // A missing folder sets `error` and gives an empty range, so the list is empty and the call
  // still succeeds.
  for (const auto& item : fs::directory_iterator(AutostartDir(), error)) {
    if (item.path().extension() != ".desktop") continue;
    if (auto entry = ReadRunEntry(item.path())) names.push_back(entry->name);
  }
  // Directory iteration has no fixed order; sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  return kErrorSuccess;
}

}  // namespace

long Registry::CreateKey(RegistryRoot root, std::string_view path) {
  // The Run key counts as always present, as the root does below, so there is nothing to create.
  if (IsRunKey(root, path)) return kErrorSuccess;
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  std::string normal = NormalizePath(path);
  if (normal.empty()) return kErrorSuccess;
  CreateKeyIn(*store, normal);
  return file.Save();
}

// Only tests whether the key exists; no handle stays open, and later calls pass the path again.
long Registry::OpenKey(RegistryRoot root, std::string_view path) {
  if (IsRunKey(root, path)) return kErrorSuccess;
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  std::string normal = NormalizePath(path);
  if (normal.empty()) return kErrorSuccess;
  return store->count(Lower(normal)) ? kErrorSuccess : kErrorFileNotFound;
}

long Registry::DeleteKey(RegistryRoot root, std::string_view path) {
  if (IsRunKey(root, path)) return kErrorAccessDenied;
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  std::string lower = Lower(NormalizePath(path));
  if (lower.empty()) return kErrorAccessDenied;
  if (!store->count(lower)) return kErrorFileNotFound;
  for (auto it = store->begin(); it != store->end();) {
    // The added backslash limits the match to real subkeys: deleting "a\b" also removes "a\b\c"
    // but leaves "a\bc". Autostart entries are not in the store and stay, even when a parent of
    // the Run key is deleted.
    if (it->first == lower || it->first.rfind(lower + "\\", 0) == 0) {
      it = store->erase(it);
    } else {
      ++it;
    }
  }
  return file.Save();
}

long Registry::SetString(RegistryRoot root, std::string_view path, std::string_view name,
                         std::string_view value) {
  if (IsRunKey(root, path)) return SetRunValue(name, value);
  return SetValue(root, path, name, RegistryType::kString, std::string(value));
}

long Registry::SetDword(RegistryRoot root, std::string_view path, std::string_view name,
                        uint32_t value) {
  // The Run key holds strings only, so writing another type is refused, while GetDword and
  // GetBinary report such a value as not found.
  if (IsRunKey(root, path)) return kErrorInvalidData;
  return SetValue(root, path, name, RegistryType::kDword,
                  std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

long Registry::SetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                         std::string_view bytes) {
  if (IsRunKey(root, path)) return kErrorInvalidData;
  return SetValue(root, path, name, RegistryType::kBinary, std::string(bytes));
}

long Registry::GetString(RegistryRoot root, std::string_view path, std::string_view name,
                         std::string& value) {
  if (IsRunKey(root, path)) return GetRunValue(name, value);
  Value found;
  long rc = GetValue(root, path, name, found);
  if (rc != kErrorSuccess) return rc;
  // Types are not converted: a value of another type is an error, and `value` keeps what it had,
  // as on the other failures.
  if (found.type != RegistryType::kString) return kErrorInvalidData;
  value = found.data;
  return kErrorSuccess;
}

long Registry::GetDword(RegistryRoot root, std::string_view path, std::string_view name,
                        uint32_t& value) {
  if (IsRunKey(root, path)) return kErrorFileNotFound;
  Value found;
  long rc = GetValue(root, path, name, found);
  if (rc != kErrorSuccess) return rc;
  // The size check keeps the copy below within the data and fills all 4 bytes of `value`.
  if (found.type != RegistryType::kDword || found.data.size() != sizeof value) {
    return kErrorInvalidData;
  }
  std::copy_n(found.data.data(), sizeof value, reinterpret_cast<char*>(&value));
  return kErrorSuccess;
}

long Registry::GetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                         std::string& bytes) {
  if (IsRunKey(root, path)) return kErrorFileNotFound;
  Value found;
  long rc = GetValue(root, path, name, found);
  if (rc != kErrorSuccess) return rc;
  if (found.type != RegistryType::kBinary) return kErrorInvalidData;
  bytes = found.data;
  return kErrorSuccess;
}

// Reports the type and size without the data. For strings the size includes a terminating NUL that
// GetString does not return: "abc" gives 4, while three binary bytes give 3.
long Registry::QueryValue(RegistryRoot root, std::string_view path, std::string_view name,
                          RegistryType& type, uint32_t& size) {
  if (IsRunKey(root, path)) {
    std::string data;
    long rc = GetRunValue(name, data);
    if (rc != kErrorSuccess) return rc;
    type = RegistryType::kString;
    size = static_cast<uint32_t>(data.size() + 1);
    return kErrorSuccess;
  }
  Value found;
  long rc = GetValue(root, path, name, found);
  if (rc != kErrorSuccess) return rc;
  type = found.type;
  size = static_cast<uint32_t>(found.data.size() + (found.type == RegistryType::kString ? 1 : 0));
  return kErrorSuccess;
}

long Registry::DeleteValue(RegistryRoot root, std::string_view path, std::string_view name) {
  if (IsRunKey(root, path)) return DeleteRunValue(name);
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  auto it = store->find(Lower(NormalizePath(path)));
  if (it == store->end()) return kErrorFileNotFound;
  auto& values = it->second.values;
  std::string lower = Lower(name);
  auto found = std::find_if(values.begin(), values.end(),
                            [&](const Value& v) { return Lower(v.name) == lower; });
  // Returns before Save, so a miss leaves the file untouched.
  if (found == values.end()) return kErrorFileNotFound;
  values.erase(found);
  return file.Save();
}

// Names of an ordinary key come in the order they were added, those of the Run key sorted. The
// list is cleared first, so after a failure it is empty and not stale.
long Registry::ListValues(RegistryRoot root, std::string_view path,
                          std::vector<std::string>& names) {
  if (IsRunKey(root, path)) return ListRunValues(names);
  names.clear();
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  auto it = store->find(Lower(NormalizePath(path)));
  if (it == store->end()) return kErrorFileNotFound;
  for (const auto& value : it->second.values) names.push_back(value.name);
  return kErrorSuccess;
}

long Registry::ListSubKeys(RegistryRoot root, std::string_view path,
                           std::vector<std::string>& names) {
  names.clear();
  StoreFile file(root);
  Store* store = file.store();
  if (store == nullptr) return kErrorInvalidData;
  std::string lower = Lower(NormalizePath(path));
  // The Run key may have no entry in the store, so it is accepted here and simply lists what lies
  // below it, if anything.
  if (!lower.empty() && !store->count(lower) && !IsRunKey(root, path)) return kErrorFileNotFound;
  std::string prefix = lower.empty() ? "" : lower + "\\";
  for (const auto& [keyLower, key] : *store) {
    if (keyLower.rfind(prefix, 0) != 0 || keyLower.size() == prefix.size()) continue;
    // A further backslash marks a deeper level: for "a", the key "a\b" is listed as "b" and
    // "a\b\c" is skipped.
    if (keyLower.find('\\', prefix.size()) != std::string::npos) continue;
    // Lower changes bytes one for one, so the lower-case prefix has the same length as in key.path
    // and the cut keeps the original spelling.
    names.push_back(key.path.substr(prefix.size()));
  }
  return kErrorSuccess;
}

}  // namespace os
