// The HTML a chat message and a notice become on the chat page, and the page
// calls that carry them. Pure text work: tests read the results without a
// view.
//
// Every text that came from a peer is escaped before it reaches the page:
// text runs with HtmlEscape, tag fields and the style as attribute values.
// Picture and voice tags are shown only when their media name is a file id
// (36 characters of hexadecimal digits and hyphens), so a peer cannot choose
// the page's own element ids.
//
// Threads: the emoticon look-up and the skin folder are process-wide and may
// be set from any thread; the builders may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The picture file of an emoticon of the default group, or "" when there is
// no such emoticon. Installed by the program (the emoticon library); without
// one, emoticon tags show nothing.
using ChatEmoticonLookup = std::function<std::string(const std::string& name)>;
void SetChatEmoticonLookup(ChatEmoticonLookup lookup);

// The folder the page's pictures are taken from (the skin folder, with a
// trailing slash); the skin kit's folder when never set.
void SetChatSkinFolder(const std::string& folder);
std::string ChatSkinPicture(std::string_view name);

// True for a media name of the file service's form.
bool IsChatFileId(std::string_view id);

// The page HTML of a chat markup (text runs, pictures, emoticons, voice
// elements; video, map and unknown tags show nothing), not yet wrapped.
std::string ChatMarkupToHtml(std::string_view markup);
// "<div style='CSS' >" + html + "</div>", the CSS as an attribute value.
std::string WrapContentStyle(std::string_view css, std::string_view html);

// The row id of the next message: the sender id and a counter shared by all
// chat views of the process.
std::string NextChatRowId(const std::string& senderId);

// WinCall_Chat("row", "sender", "name", "content", "date time", "avatar",
// "icon", false) with every argument quoted for the page.
std::string FormatChatCall(const std::string& rowId, const std::string& senderId,
                           const std::string& displayName, const std::string& contentHtml,
                           const std::string& dateTime, const std::string& avatarPath);
// WinCall_Notify("icon", "text", "date time").
std::string FormatNoticeCall(const std::string& dateTime, const std::string& text);
