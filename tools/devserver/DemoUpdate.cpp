/*
 * Serves a demo installer and its XML description over https from a lighttpd on loopback, and
 * writes the XML settings that point a program folder at the stack. UpdateSite starts the server
 * before it publishes, because the description holds a full URL and the port is known only then.
 * The published files and the settings are both written through WriteFile, which puts each in
 * place by a rename. WriteProgramSettings edits the deployment settings entry by entry but
 * replaces the update record whole.
 */
#include "DemoUpdate.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "testsupport/Process.h"

namespace devserver {
namespace {

// The version a freshly built client runs (the update record's current one).
constexpr char kRunningVersion[] = "3.5.1.10227";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Sets `length` to the bytes really produced, 32 for SHA-256, so the result is 64 hex digits
  // although the buffer has room for longer digests.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The output is not scanned again, so an added "&" is not escaped twice: "a<b&c" becomes
// "a&lt;b&amp;c". The result holds no "<", which the [^<]* pattern in WriteProgramSettings relies
// on to find the end of a value.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes a temporary file beside the target and renames it over the target, so that a reader finds
// either the old content or the complete new one. On a failed write it throws before the rename
// and the old file stays.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  const auto temp = path.string() + ".new";
  {
    // The inner scope closes the stream before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + temp);
  }
  std::filesystem::rename(temp, path);
}

// Only the values are escaped; keys must hold no characters special to XML. An empty list gives a
// bare properties element, the starting point for a folder that has no deployment settings yet.
std::string Properties(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<properties>\n";
  for (const auto& [key, value] : entries) {
    text += "  <property key=\"" + key + "\">" + XmlEscaped(value) + "</property>\n";
  }
  return text + "</properties>\n";
}

}  // namespace

// The paths are built from dir_, which is declared before them and so exists already. server_ is
// declared last and therefore destroyed first, before the folder it serves from.
UpdateSite::UpdateSite(const std::filesystem::path& cert, const std::filesystem::path& key,
                       uint16_t port)
    : www_(dir_.path() / "www"), installer_log_(dir_.path() / "installer.log") {
  std::filesystem::create_directories(www_);
  const auto conf = dir_.path() / "lighttpd.conf";
  const auto error_log = dir_.path() / "error.log";
  // The configuration is written inside the callback because it needs the port, which is handed in
  // there as `chosen`. The error log's text serves as the description of a failed start.
  server_ = testsupport::StartServer(
      {.name = "lighttpd", .port = port, .describe = [&] { return ReadAll(error_log); }},
      [&](uint16_t chosen) {
        std::ofstream out(conf, std::ios::trunc);
        out << "server.document-root = \"" << www_.string() << "\"\n"
            << "server.bind = \"127.0.0.1\"\n"
            << "server.port = " << chosen << "\n"
            << "server.errorlog = \"" << error_log.string() << "\"\n"
            << "mimetype.assign = (\".xml\" => \"text/xml\", \"\" => "
               "\"application/octet-stream\")\n"
            << "server.modules += (\"mod_openssl\")\n"
            << "ssl.engine = \"enable\"\n"
            << "ssl.pemfile = \"" << cert.string() << "\"\n"
            << "ssl.privkey = \"" << key.string() << "\"\n";
        // Closing writes out the buffered text, so lighttpd finds a complete configuration when it
        // starts on the next line.
        out.close();
        // -D keeps lighttpd in the foreground, so the guarded process is the server itself and not
        // a parent that exits at once.
        return testsupport::ProcessGuard({"/usr/sbin/lighttpd", "-D", "-f", conf.string()});
      });
  // Must follow the start: Url() takes the port from server_, which is not set before.
  Publish();
}

// `path` needs its leading slash, since it is appended directly to the port.
std::string UpdateSite::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

// The size and SHA-256 in the description are taken from the same string that is written as the
// installer, so a change to the script carries over to both.
void UpdateSite::Publish() const {
  // The demo installer installs nothing: it says what a real one would do.
  const std::string installer = std::string("#!/bin/sh\n") +
                                "# The demo installer of the local server stack.\n"
                                "line=\"demo installer: Quorvane " +
                                kDemoVersion +
                                " would be installed now ($(date))\"\n"
                                "echo \"$line\" >&2\n"
                                "echo \"$line\" >> '" +
                                installer_log_.string() + "'\n";
  const std::string installer_name = std::string("Quorvane_") + kDemoVersion + ".sh";
  // The installer goes first, so that the description does not name a file that is not there yet.
  WriteFile(www_ / installer_name, installer);
  WriteFile(www_ / "latestVersion.xml",
            std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<update>\n  <latest>\n"
                        "    <stable version=\"") +
                kDemoVersion + "\" compatible=\"3.0.0.0\">\n" + "      <installer>\n        <url>" +
                Url("/" + installer_name) + "</url>\n" + "        <size>" +
                std::to_string(installer.size()) + "</size>\n" + "        <sha256>" +
                Sha256Hex(installer) + "</sha256>\n      </installer>\n" +
                "      <changes>\n"
                "        <item type=\"add\">演示更新：本地服务器提供的新版本</item>\n"
                "        <item type=\"fix\">修正会议白板的若干问题</item>\n"
                "        <item type=\"mod\">改进联系人列表的显示</item>\n"
                "      </changes>\n    </stable>\n  </latest>\n</update>\n");
}

void WriteProgramSettings(const std::filesystem::path& program_dir,
                          const ProgramSettings& settings) {
  std::filesystem::create_directories(program_dir);
  // The deployment settings the build put there, with this stack's server,
  // domain, CA file and time server; the other settings stay as they are.
  const std::vector<std::pair<std::string, std::string>> stack = {
      {"app_net_primary_loginserver_ip", "127.0.0.1"},
      {"app_net_primary_loginserver_port", std::to_string(settings.gate_port)},
      {"app_net_im_domain", settings.domain},
      {"app_net_ca_file", settings.ca_file.string()},
      {"app_net_require_tls", "true"},
      {"app_net_time_server_1", "127.0.0.1"},
      {"app_net_time_server_2", "localhost"},
      {"app_net_time_server_port", std::to_string(settings.time_server_port)}};
  const auto deployment = program_dir / "quorvane.xml";
  std::string text = std::filesystem::exists(deployment) ? ReadAll(deployment) : Properties({});
  for (const auto& [key, value] : stack) {
    // The keys go into the pattern as they are, which works because they hold only letters, digits
    // and underscores. An empty value matches too, but the element must be spelled exactly this
    // way, with no further attributes or spaces.
    const std::regex entry("<property key=\"" + key + "\">[^<]*</property>");
    const std::string line = "<property key=\"" + key + "\">" + XmlEscaped(value) + "</property>";
    // Only the first match is replaced, and by position: with std::regex_replace a "$" in a value,
    // say in the CA file's path, could be read as a group reference.
    if (std::smatch found; std::regex_search(text, found, entry)) {
      text.replace(static_cast<size_t>(found.position(0)), static_cast<size_t>(found.length(0)),
                   line);
    } else if (const auto end = text.rfind("</properties>"); end != std::string::npos) {
      // Goes in before the last closing tag, so added entries end up in the order of `stack`.
      text.insert(end, "  " + line + "\n");
    } else {
      // Thrown before anything is written, so a file of another kind keeps its content.
      throw std::runtime_error(deployment.string() + " is not a settings file");
    }
  }
  WriteFile(deployment, text);
  // A fresh record: an installer downloaded against an earlier stack is
  // forgotten.
  WriteFile(program_dir / "updater.xml",
            Properties({{"update_current_version", kRunningVersion},
                        {"update_update_url", settings.description_url},
                        {"update_need_to_install", "0"},
                        {"update_downloaded_version", "0.0.0.0"},
                        {"update_downloaded_installer", ""},
                        {"update_exist_installer", "0"}}));
}

}  // namespace devserver
