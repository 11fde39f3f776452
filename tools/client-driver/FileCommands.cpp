/*
 * Turns text commands into file manager calls and file manager callbacks into event lines. Run
 * answers with the immediate result of a call, while the outcome of a transfer arrives later
 * through Events and the sink. The feature query is the exception: it blocks Run until the other
 * client answers or the wait ends.
 */
#include "FileCommands.h"

#include <optional>

#include "CommandText.h"
#include "FeatureQuery.h"
#include "crypto/Encoding.h"
#include "im/Services.h"

namespace {

using driver::Hex;
using driver::Result;

constexpr int kWaitMs = 15000;  // bounds a hang only
constexpr const char* kNsFileShare = "quorvane:iq:fileshare";

// A kind or format number, or nullopt when `text` is not one.
std::optional<int> Number(const std::string& text) {
  // Nine digits at most keeps std::stoi within int: 999999999 fits, while a ten-digit number might
  // not and would throw. Signs and spaces are refused too.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(text);
}

}  // namespace

// Fires on the file manager's threads: OnFileReady on an "AlmightyThread"
// worker, progress and failures on the transfer tasks' threads.
class FileCommands::Events : public im::FileManagerHandler {
 public:
  explicit Events(EventSink sink) : sink_(std::move(sink)) {}

  void OnFileReady(const std::string& fileId) override { sink_("file-ready " + fileId); }
  void OnFileSendProgress(const std::string& fileId, uint32_t total, uint32_t sent) override {
    if (sent == total) sink_("file-sent " + fileId);
  }
  void OnFileRecvProgress(const std::string& fileId, uint32_t total, uint32_t received,
                          const char* bytes) override {
    // The bytes are read only once the count reaches the total. The explicit length keeps zero
    // bytes inside the file from ending the string early.
    if (received == total) sink_("file-received " + fileId + " " + Hex(std::string(bytes, total)));
  }
  void OnFileSendFailed(const std::string& fileId) override {
    sink_("file-send-failed " + fileId);
  }
  void OnFileRecvFailed(const std::string& fileId) override {
    sink_("file-receive-failed " + fileId);
  }

 private:
  // Called from several threads, so the target must tolerate concurrent calls.
  EventSink sink_;
};

FileCommands::FileCommands(im::FileManager* manager, im::IMClient* client, EventSink sink)
    : manager_(manager),
      events_(std::make_unique<Events>(std::move(sink))),
      features_(std::make_unique<FeatureQuery>(client)) {
  if (manager_ != nullptr) manager_->AddHandler(events_.get());
}

FileCommands::~FileCommands() {
  // The manager holds a plain pointer to events_, so it must be withdrawn before the members are
  // destroyed.
  if (manager_ != nullptr) manager_->RemoveHandler(events_.get());
}

bool FileCommands::Run(const std::vector<std::string>& words, std::string* reply) {
  const std::string& command = words[0];
  if (command.rfind("file-", 0) != 0) return false;
  // Handled ahead of the manager check because it needs only the client connection.
  if (command == "file-share-feature" && words.size() == 2) {
    const auto features = features_->Features(words[1], kWaitMs);
    *reply = !features ? "error no answer" : features->count(kNsFileShare) ? "ok yes" : "ok no";
    return true;
  }
  if (manager_ == nullptr) {
    *reply = "error no file manager";
    return true;
  }
  const size_t n = words.size();
  if (command == "file-send" && n == 6) {
    const std::optional<int> type = Number(words[2]);
    const std::optional<int> format = Number(words[3]);
    // A lone "-" stands for an empty file; anything else must decode as hexadecimal, or the
    // command is refused before any upload.
    std::optional<std::string> data =
        words[5] == "-" ? std::optional<std::string>("") : crypto::HexDecode(words[5]);
    if (!type || !format || !data) {
      *reply = "error malformed file-send";
      return true;
    }
    *reply = Result(manager_->SendFile(words[1], *type, *format, words[4], data->data(),
                                       static_cast<int>(data->size())));
  } else if (command == "file-download" && n == 3) {
    const std::optional<int> type = Number(words[1]);
    *reply = type ? Result(manager_->DownloadFile(*type, words[2])) : "error malformed type";
  } else {
    *reply = "error unknown command: " + command;
  }
  return true;
}
