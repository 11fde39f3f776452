/*
 * Takes what the user sends in one conversation, shows it on the page at once and queues it as a
 * record for a worker thread to deliver. Typed text enters through OnSend and recorded voice
 * through SendVoice, and both end in PostChatMessage. Upload results arrive in OnFileSent and
 * change the queued record by file key, so a record with files is held back until its uploads have
 * ended. Start must have run before anything is delivered.
 */
#include "chat/ChatSendPath.h"

#include <string_view>

#include "chat/ChatMarkup.h"
#include "os/Debug.h"

namespace {

constexpr char kVoiceExtension[] = "qva";

// The result is a view into the argument, so the argument must outlive it. " a b " has first 1 and
// last 3, which gives "a b"; a text of blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

// Text runs are copied and media tags become a bracketed word, so "hi" followed by an image tag
// gives "hi[图片]". An emotion needs a tooltip: " smile " becomes "[smile]". An emotion with an
// empty tooltip, or a tag of another kind, adds nothing.
std::string SynthesizePlainText(const std::string& markup,
                                const std::function<std::string(const std::string& name)>& tooltip) {
  std::string plain;
  const ChatMarkup parsed = ChatMarkup::Parse(markup);
  for (const ChatMarkupPart& part : parsed.Parts()) {
    if (!part.isTag) {
      // The run as the user typed it: plain-text readers get no entities.
      plain += part.text;
      continue;
    }
    const std::string& kind = part.tag.kind;
    if (kind == MarkupKindAudio) {
      plain += "[语音]";
    } else if (kind == MarkupKindVideo) {
      plain += "[视频]";
    } else if (kind == MarkupKindImage) {
      plain += "[图片]";
    } else if (kind == MarkupKindMap) {
      plain += "[地图]";
    } else if (kind == MarkupKindEmotion && tooltip) {
      const std::string tip = tooltip(part.tag.name);
      if (!tip.empty()) {
        plain += '[';
        plain += Trim(tip);
        plain += ']';
      }
    }
  }
  return plain;
}

ChatSendPath::ChatSendPath(ChatTargetKind kind, std::string target, IChatSendHost& host, CFileMgr* files,
                           IChatMessageSender& sender, SendRateLimit& limit)
    : kind_(kind),
      target_(std::move(target)),
      host_(host),
      files_(files),
      limit_(limit),
      worker_(queue_, sender, [this, alive = std::weak_ptr<int>(alive_)](const ChatSendRecord&) {
        // The worker thread runs this callback, so the notice is posted instead of added here. The
        // weak pointer is checked when the posted call runs, because the object may be gone by
        // then.
        host_.PostToUi([this, alive] {
          if (alive.lock()) host_.AddNotice(kSendFailedNotice);
        });
      }) {
  if (files_ != nullptr) files_->AddReceiver(this);
}

ChatSendPath::~ChatSendPath() {
  // Upload results still change queued records while the worker drains them.
  worker_.Stop();
  if (files_ != nullptr) files_->RemoveReceiver(this);
}

bool ChatSendPath::Start() { return worker_.Start(); }

ChatSendPath::SendResult ChatSendPath::OnSend(const ChatSendContent& content, uint32_t nowTick) {
  // Emptiness is judged by the markup, not by the plain text.
  if (content.markup.empty()) {
    host_.FocusInput();
    return SendResult::Empty;
  }
  // Checked before the input is cleared, so the refused message stays in the box.
  if (kind_ == ChatTargetTemporary && !content.pictures.empty()) {
    host_.AddNotice(kTemporaryMediaNotice);
    return SendResult::Refused;
  }
  std::string plain = content.plainText;
  if (plain.empty()) {
    plain = SynthesizePlainText(content.markup,
                                [this](const std::string& name) { return host_.EmotionTooltip(name); });
  }
  // Asked last, so an empty or refused message never reaches the limit. A message stopped here
  // also stays in the input for another try.
  if (!limit_.TryAccept(nowTick)) {
    host_.AddNotice(kSendTooFastNotice);
    return SendResult::TooFast;
  }
  host_.ClearInput();
  PostChatMessage(plain, content.pictures, content.markup);
  return SendResult::Posted;
}

void ChatSendPath::PostChatMessage(const std::string& plainText,
                                   const std::map<std::string, std::string>& pictures,
                                   const std::string& markup) {
  const std::string css = host_.CurrentStyleCss();
  const int64_t time = host_.CorrectedTime();
  host_.ShowOwnMessage(markup, css, time);

  // The map is sorted by key, so this is the greatest key and not the file added last. With keys
  // "a" and "b", only "b" is shown with the last argument true.
  if (!pictures.empty()) lastMediaId_ = pictures.rbegin()->first;
  for (const auto& [key, path] : pictures) {
    // UploadFile below gets only the key, so the path has to be registered first.
    if (files_ != nullptr) files_->SetFilePath(key, path);
    // Voice clips come through the same map; the extension set in OnVoiceRecorded keeps them from
    // being shown as pictures.
    const bool voice = files_ != nullptr && files_->GetFileExtension(key) == kVoiceExtension;
    if (!voice && !key.empty() && !path.empty()) host_.ShowPicture(key, path, key == lastMediaId_);
  }

  ChatSendRecord record;
  record.kind = kind_;
  record.target = target_;
  record.plainText = plainText;
  record.styledMarkup = host_.WrapStyledText(css, markup);
  record.time = time;
  const bool upload = kind_ != ChatTargetTemporary && files_ != nullptr;
  // Left empty when nothing is uploaded, which makes the record ready for delivery at once.
  if (upload) record.pendingUploads = pictures;
  os::DebugOutput("send id:" + target_ + ".\r\n");
  // Queued before its uploads start, so no upload result can miss it.
  queue_.Append(std::move(record));
  if (upload) {
    // Walks the caller's map, since the record was moved into the queue and the worker may already
    // own it.
    for (const auto& [key, path] : pictures) files_->UploadFile(kind_, target_, key);
  }
  host_.FocusInput();
}

void ChatSendPath::OnVoiceRecorded(const std::string& fileKey, const std::string& path, int32_t durationMs) {
  // Path and extension are stored before the post, because SendVoice gets only the key and reads
  // the path back by it.
  if (files_ != nullptr) {
    files_->SetFilePath(fileKey, path);
    files_->SetFileExtension(fileKey, kVoiceExtension);
  }
  host_.PostToUi([this, alive = std::weak_ptr<int>(alive_), fileKey, durationMs] {
    if (alive.lock()) SendVoice(fileKey, durationMs);
  });
}

void ChatSendPath::SendVoice(const std::string& fileKey, int32_t durationMs) {
  if (files_ == nullptr) return;
  const std::string path = files_->GetFilePath(fileKey);
  if (path.empty()) return;
  if (kind_ == ChatTargetTemporary) {
    host_.AddNotice(kTemporaryMediaNotice);
    return;
  }
  const ChatMarkupTag tag{MarkupKindAudio, fileKey, FormatVoiceDetail(kVoiceExtension, durationMs)};
  // The one-entry map sends the clip through the same upload and waiting steps as a picture. The
  // plain text is empty; the styled markup carries the audio tag.
  PostChatMessage("", {{fileKey, path}}, ChatMarkup::FormatTag(tag));
}

void ChatSendPath::OnFileReceived(const std::string&, const std::string&) {}

void ChatSendPath::OnFileSent(const std::string& fileKey, bool succeeded) {
  // Success removes the key from the waiting record; failure empties its path, which the queue
  // reads as a failed record.
  queue_.OnUploadEnded(fileKey, succeeded);
}
