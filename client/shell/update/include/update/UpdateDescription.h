// The update description: one XML document on the update server that names
// the newest stable version, the oldest version still usable, the installer
// and the changes, plus the history of earlier versions.
//
//   <update>
//     <latest>
//       <stable version="2.0.1.5" compatible="1.9.0.0">
//         <installer>
//           <url>https://updates.example/Setup-2.0.1.5.exe</url>
//           <size>48213504</size>                      <!-- bytes, optional -->
//           <sha256>9f86d081884c7d65…</sha256>          <!-- 64 hex digits, optional -->
//         </installer>
//         <changes><item type="add">…</item><item type="fix">…</item></changes>
//       </stable>
//     </latest>
//     <history><changes version="1.9.0.0"><item type="mod">…</item></changes></history>
//   </update>
//
// The installer's size and SHA-256 are not part of the published format; when
// a description gives them, a downloaded installer is checked against them,
// and without them it is taken only over verified https (InstallerCheck.h).
// A size or digest that is there but cannot be read makes the whole
// description unusable: nothing is fetched on the strength of a damaged one.
//
// A description must be well-formed XML of at most kMaxDescriptionBytes; a
// real one is a few kilobytes, so anything larger is refused unread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "update/Version.h"

namespace update {

// Kinds of change, from the "type" attribute (compared exactly).
enum ChangeType : int32_t {
  kChangeUnknown = -1,
  kChangeAdd = 0,
  kChangeMod = 1,
  kChangeDel = 2,
  kChangeFix = 3,
};

struct ChangeItem {
  int32_t type = kChangeUnknown;
  std::u16string text;
};

struct HistoryEntry {
  Version version{};
  std::vector<ChangeItem> changes;
};

// What check handlers receive.
struct UpdateInfo {
  Version current{};  // from the update record
  Version latest{};
  Version compatible{};  // 0.0.0.0 when the description names none
  Version latestAgain{};
  std::vector<ChangeItem> changes;  // of the latest version
  std::u16string text;              // left empty
  std::vector<HistoryEntry> history;
};

// The parsed description as the update manager keeps it.
struct UpdateDescription {
  Version latest{};
  Version compatible{};
  std::string installerUrl;  // UTF-8
  Version latestAgain{};
  std::vector<ChangeItem> changes;
  Version current{};  // filled by the check
  std::vector<HistoryEntry> history;
  int64_t installerSize = -1;   // -1 when the description gives none
  std::string installerSha256;  // lower-case hex; empty when none
};

// The largest description accepted, in bytes.
inline constexpr int64_t kMaxDescriptionBytes = 256 * 1024;

// Parses the description file (path as UTF-8). 0 on success; -1 when the file
// cannot be read, is larger than kMaxDescriptionBytes, is not well-formed,
// lacks the version or the installer URL, or has a size or digest that cannot
// be read (fields set before the failure keep their values). Items whose text
// is not valid UTF-8 are skipped. Safe to call from several threads at once.
int ParseUpdateDescription(const std::string& utf8Path, UpdateDescription& out);

// Sets up libxml2 for the process once (idempotent, thread-safe). The library
// is never torn down while the process runs, since other threads may parse.
void EnsureXmlInitialized();

}  // namespace update
