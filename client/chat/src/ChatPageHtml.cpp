// Chat markup as the chat page's HTML, and the page calls that carry it.
#include "chat/ChatPageHtml.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "chat/ChatMarkup.h"
#include "chat/FileMgr.h"
#include "skin/SkinFile.h"
#include "web/HtmlEscape.h"
#include "web/PageCall.h"

namespace {

// A voice message is shown with at least one and at most this many seconds,
// whatever duration its sender wrote.
constexpr int32_t kMaxVoiceSeconds = 600;

std::mutex g_lock;
ChatEmoticonLookup g_emoticons;  // guarded by g_lock
std::string g_skinFolder;        // guarded by g_lock; empty: the skin kit's
std::atomic<uint32_t> g_rowCounter{0};

std::string Attr(std::string_view text) { return web::HtmlEscapeAttribute(text); }

std::string EmoticonHtml(const std::string& name) {
  ChatEmoticonLookup lookup;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // The lookup is copied and then called without the lock, so a slow lookup blocks no one and
    // one that calls back into these functions cannot deadlock.
    lookup = g_emoticons;
  }
  if (!lookup) return {};
  std::string path = lookup(name);
  if (path.empty()) return {};
  return "<img src='" + Attr(path) + "' />";
}

// "qva&3200" gives (3200 + 500) / 1000 = 3 seconds; 400 ms rounds to 0 and is raised to 1, and
// 700000 ms is cut to 600.
int32_t VoiceSeconds(const std::string& detail) {
  std::string extension;
  int32_t ms = 0;
  if (!ParseVoiceDetail(detail, extension, ms)) {
    // No "&": the number its leading digits make, normally none.
    ms = 0;
    for (char c : detail) {
      // Stopping above 100000000 keeps the next step within 32 bits: at most 100000000 * 10 + 9 =
      // 1000000009.
      if (!std::isdigit(static_cast<unsigned char>(c)) || ms > 100000000) break;
      ms = ms * 10 + (c - '0');
    }
  }
  return std::clamp(VoiceDurationSeconds(ms), 1, kMaxVoiceSeconds);
}

// Builds the voice element with its length and both states of each picture as attributes, next to
// handlers that receive the element itself. Attributes are in single quotes, so the id and paths
// go through Attr; the seconds are digits only.
std::string VoiceHtml(const std::string& id, const std::string& detail) {
  const std::string s = std::to_string(VoiceSeconds(detail));
  const std::string bgN = Attr(ChatSkinPicture("html/audio_bg_n.png"));
  const std::string bgH = Attr(ChatSkinPicture("html/audio_bg_h.png"));
  const std::string play = Attr(ChatSkinPicture("html/audio_play.png"));
  const std::string stop = Attr(ChatSkinPicture("html/audio_stop.png"));
  return "<div id='" + Attr(id) + "' class='audio' style='background:url(" + bgN +
         ");' background_img_n='" + bgN + "' background_img_h='" + bgH + "' seconds='" + s +
         "' onclick='audio_play(this)' onmouseover='audio_mouse_over(this)' "
         "onmouseout='audio_mouse_out(this)'><div class='audio_play_status'><img src='" +
         play + "' play_img='" + play + "' stop_img='" + stop +
         "' /></div><div class='audio_play_progress_holder'></div><div "
         "class='audio_play_progress_bar'></div><div class='audio_label'>" +
         s + "\u2033</div></div>";
}

}  // namespace

void SetChatEmoticonLookup(ChatEmoticonLookup lookup) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_emoticons = std::move(lookup);
}

void SetChatSkinFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_skinFolder = folder;
}

std::string ChatSkinPicture(std::string_view name) {
  std::string folder;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    folder = g_skinFolder;
  }
  // The name is appended without a separator, so the folder has to end with one.
  if (folder.empty()) folder = LibUIDK::CUIMgr::GetUIResourcePath();
  return folder + std::string(name);
}

bool IsChatFileId(std::string_view id) {
  // The file service's keys; an all-digit key would share the page's table
  // ids, so it is not taken.
  const std::string key(id);
  // "12345" is refused for being all digits, while "12a45" passes this second test. An empty id
  // fails it too, because all_of is true for an empty range.
  return CFileMgr::IsValidFileKey(key) &&
         !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string ChatMarkupToHtml(std::string_view markup) {
  std::string html;
  const ChatMarkup parsed = ChatMarkup::Parse(markup);
  for (const ChatMarkupPart& part : parsed.Parts()) {
    if (!part.isTag) {
      // Parse has already turned the markup's entities back into plain characters, so the text
      // must be escaped again for HTML.
      html += web::HtmlEscape(part.text);
      continue;
    }
    const ChatMarkupTag& tag = part.tag;
    if (tag.kind == MarkupKindImage) {
      // The file key becomes the element's id, the same key ChatMediaFetch passes to its view with
      // the picture's path. A key that fails the check drops the whole element.
      if (!IsChatFileId(tag.name)) continue;
      html += "<img id='" + Attr(tag.name) + "' src='" +
              Attr(ChatSkinPicture("tool/html_img_preload.gif")) +
              "' ondblclick='OnDbClickImage(this)' />";
    } else if (tag.kind == MarkupKindEmotion) {
      html += EmoticonHtml(tag.name);
    } else if (tag.kind == MarkupKindAudio) {
      if (!IsChatFileId(tag.name)) continue;
      html += VoiceHtml(tag.name, tag.detail);
    }
    // Videos, map locations and unknown kinds show nothing.
  }
  return html;
}

// The css is escaped as an attribute value but the html goes in unchanged, so it must already be
// finished HTML such as ChatMarkupToHtml returns.
std::string WrapContentStyle(std::string_view css, std::string_view html) {
  return "<div style='" + Attr(css) + "' >" + std::string(html) + "</div>";
}

std::string NextChatRowId(const std::string& senderId) {
  // The atomic increment gives concurrent callers different numbers: sender "u" gets "u0" if first
  // and "u1" if next. Past 2147483647 the cast makes the numbers negative, but they repeat only
  // after the counter's full 32-bit range.
  return senderId + std::to_string(static_cast<int32_t>(g_rowCounter.fetch_add(1)));
}

std::string FormatChatCall(const std::string& rowId, const std::string& senderId,
                           const std::string& displayName, const std::string& contentHtml,
                           const std::string& dateTime, const std::string& avatarPath) {
  using web::QuoteCallArg;
  // Each argument is quoted as a script string, which does not escape HTML; contentHtml must
  // therefore arrive as HTML already.
  return "WinCall_Chat(" + QuoteCallArg(rowId) + ", " + QuoteCallArg(senderId) + ", " +
         QuoteCallArg(displayName) + ", " + QuoteCallArg(contentHtml) + ", " +
         QuoteCallArg(dateTime) + ", " + QuoteCallArg(avatarPath) + ", " +
         QuoteCallArg(ChatSkinPicture("tool/msg_wait.png")) + ", false)";
}

std::string FormatNoticeCall(const std::string& dateTime, const std::string& text) {
  using web::QuoteCallArg;
  // The notice is plain text, so it is escaped for HTML first and quoted for the call last, the
  // reverse of the order in which the page undoes them.
  return "WinCall_Notify(" + QuoteCallArg(ChatSkinPicture("tool/notify.png")) + ", " +
         QuoteCallArg(web::HtmlEscape(text)) + ", " + QuoteCallArg(dateTime) + ")";
}
