/*
 * Wraps a rich edit control as the chat's send box. Pictures from the clipboard, dropped files or
 * raw bitmap data first go through the file manager, and the stored file's path is then inserted
 * as an object. GetContent walks the document and turns text, emoticons and pictures into markup,
 * together with a map from picture names to files. Create must succeed before the window-based
 * methods have something to work on. Keyboard and menu pastes meet in Paste, which waits until the
 * clipboard can be read and then picks a format.
 */
#include "chat/RichEditEx.h"

#include <algorithm>

#include "chat/ChatMarkup.h"
#include "gdi/Codec.h"
#include "os/CodePage.h"
#include "pictolay/Pictolay.h"
#include "richedit/RichEdit.h"
#include "shell/Common.h"
#include "ui/Clipboard.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

// Styles the send box gives the control; the window layer keeps them as
// given (scroll bars and tab stops are the control's own business here).
constexpr ui::DWORD kStyleVScroll = 0x00200000;
constexpr ui::DWORD kStyleHScroll = 0x00100000;
constexpr ui::DWORD kStyleTabStop = 0x00010000;

// Reads two bytes per unit, low byte first, and stops at the first zero unit; an odd last byte is
// ignored.
std::string Utf16LeToUtf8(const std::vector<uint8_t>& bytes) {
  std::u32string code;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // A surrogate pair makes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The second unit is skipped by the extra step of i.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    code.push_back(unit);
  }
  return richedit::EncodeUtf8(code);
}

std::string ClipboardText(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  // Clipboard text ends at its first zero byte, and the block may be longer than the text. Without
  // a zero the whole block is used.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  return text;
}

// The system's description of a component error.
std::string ComErrorText(com::HRESULT hr) {
  switch (hr) {
    case com::REGDB_E_CLASSNOTREG:
      return "没有注册类";
    case com::E_NOINTERFACE:
      return "不支持此接口";
    case com::E_OUTOFMEMORY:
      return "内存资源不足，无法处理此命令。";
    default:
      return "未指定的错误";
  }
}

// The objects show the pictures their image controls draw.
void UseImageControlPictures() {
  // The static is set once per process, so the picture source is installed a single time however
  // many boxes are created.
  static const bool installed = [] {
    richedit::SetObjectPictureSource([](const richedit::EmbeddedObject& o) {
      return pictolay::RenderControlPicture(o.name, o.path, o.emoticon ? 1 : 0);
    });
    return true;
  }();
  (void)installed;
}

}  // namespace

// The file name without folder and extension: "C:\\pics\\cat.png" gives "cat", and a name whose
// one dot comes first, like ".cat", stays whole. A path with no separator gives an empty title.
std::string GetPathTitle(const std::string& path) {
  size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  if (cut == std::string::npos) return {};
  const std::string name = path.substr(cut + 1);
  if (name.empty()) return {};
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
}

CRichEditEx::CRichEditEx(IFileMgr* files, std::function<void(const std::string&)> showMessage)
    : files_(files), showMessage_(std::move(showMessage)) {}

CRichEditEx::~CRichEditEx() {
  // The window may already be gone, for instance destroyed with its parent, so the handle is
  // checked first.
  if (hwnd_ != nullptr && ui::IsWindow(hwnd_)) ui::DestroyWindow(hwnd_);
}

bool CRichEditEx::Create(ui::HWND parent, int id, const ui::RECT& rect) {
  if (!richedit::RegisterRichEditClass()) return false;
  UseImageControlPictures();
  hwnd_ = ui::CreateWindowEx(0, richedit::kRichEditClass, "",
                             ui::WS_CHILD | ui::WS_VISIBLE | kStyleVScroll | kStyleHScroll | kStyleTabStop |
                                 richedit::ES_WANTRETURN | richedit::ES_MULTILINE,
                             rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, id,
                             nullptr);
  if (hwnd_ == nullptr) return false;
  ui::SendMessage(hwnd_, richedit::EM_SETTARGETDEVICE, 0, 0);  // wrap at the window edge
  // Holds the typed text to 1000 characters.
  ui::SendMessage(hwnd_, richedit::EM_EXLIMITTEXT, 0, 1000);
  ui::SendMessage(hwnd_, richedit::EM_SETTEXTMODE, richedit::TM_PLAINTEXT, 0);
  if (richedit::RichEditHost* host = richedit::HostOf(hwnd_)) {
    // Both handlers keep a plain pointer to this object, so it must stay at the same address and
    // outlive the window, which the destructor destroys.
    host->onDropFiles = [this](const std::vector<std::string>& paths) { OnDropFiles(paths); };
    // The control's own Ctrl+V and WM_PASTE: pictures become stored files.
    host->onPastePicture = [this](const std::vector<uint8_t>& dib) { InsertPictureData(dib); };
  }
  return true;
}

bool CRichEditEx::InsertImage(const std::string& name, const std::string& path, bool system, int64_t user) {
  if (hwnd_ == nullptr) return false;
  // Every object is an image control made by its class id; what it keeps is
  // what the message carries.
  pictolay::IPictolay* control = nullptr;
  const com::HRESULT hr = com::CoCreateInstance(pictolay::CLSID_Pictolay, nullptr, pictolay::IID_IPictolay,
                                                reinterpret_cast<void**>(&control));
  if (com::FAILED(hr) || control == nullptr) {
    if (showMessage_) showMessage_(ComErrorText(hr));
    return false;
  }
  int loaded = 0;  // a picture that does not load is inserted all the same
  control->LoadFromFile(os::Utf8ToUtf16Lossy(name), os::Utf8ToUtf16Lossy(path), system ? 1 : 0, &loaded);
  std::u16string keptName, keptPath;
  int keptSystem = 0;
  // The name, path and system flag are read back from the control, so the object stores what the
  // control kept and not the arguments as given.
  control->GetFileName(&keptName);
  control->GetFilePath(&keptPath);
  control->GetSystem(&keptSystem);
  // The strings are copies by now, so the control can go before the object is inserted.
  control->Release();
  const richedit::EmbeddedObject object{os::Utf16ToUtf8(keptName), os::Utf16ToUtf8(keptPath), keptSystem == 1, user};
  const bool inserted = richedit::InsertObject(hwnd_, object, kMaxObjects);
  if (inserted) ui::SendMessage(hwnd_, richedit::EM_SCROLLCARET, 0, 0);
  return inserted;
}

void CRichEditEx::GetContent(ChatSendContent& content) {
  const richedit::TextDocument* doc = hwnd_ != nullptr ? richedit::DocumentOf(hwnd_) : nullptr;
  // Without a document or with too many pictures just the markup is cleared. An empty markup
  // therefore means there is nothing to send; id and pictures are not touched.
  if (doc == nullptr) {
    content.markup.clear();
    return;
  }
  if (doc->ObjectCount() > kMaxObjectsPerMessage) {
    if (showMessage_) showMessage_(kTooManyPictures);
    content.markup.clear();
    return;
  }
  ChatMarkup markup;
  std::string run;
  // Ends the text gathered so far as one part. It must run before each tag is added, or the text
  // would land behind the picture it stood before.
  auto flush = [&] {
    if (!run.empty()) markup.AddPart(ChatMarkupPart::Text(std::move(run)));
    run.clear();
  };
  for (const richedit::ContentRun& part : doc->Content()) {
    if (!part.object) {
      // A paragraph end is one line feed, as one position of the control.
      for (size_t i = 0; i < part.text.size(); ++i) {
        // Just the '\r' of a "\r\n" pair is dropped: "a\r\nb" becomes "a\nb", while a '\r' on its
        // own stays.
        if (part.text[i] == '\r' && i + 1 < part.text.size() && part.text[i + 1] == '\n') continue;
        run.push_back(part.text[i]);
      }
      continue;
    }
    const richedit::EmbeddedObject& object = *part.object;
    if (object.emoticon) {
      flush();
      // An emoticon travels by name alone and adds no file to content.pictures.
      markup.AddPart(ChatMarkupPart::Tag({MarkupKindEmotion, object.name, ""}));
    } else if (!object.path.empty()) {
      flush();
      const std::string name = GetPathTitle(object.path);
      // The tag carries the title and the map leads from it to the file: "D:\\img\\a1.png" gives
      // the tag name a1 with extension png, and pictures["a1"] holds the path. An object with
      // neither emoticon nor path adds nothing.
      content.pictures[name] = object.path;
      const size_t dot = object.path.rfind('.');
      const std::string extension =
          dot != std::string::npos && dot > 0 ? object.path.substr(dot + 1) : std::string();
      markup.AddPart(ChatMarkupPart::Tag({MarkupKindImage, name, extension}));
    }
  }
  // Text after the last object is still waiting in run.
  flush();
  content.markup = markup.ToString();
  content.id = CommonUI::CCommon::NewGuidString(true);
}

// Gives the number of pictures really inserted, which PasteReadClipboard uses to decide whether
// the file list was enough. Without a file manager it is 0.
int CRichEditEx::InsertFiles(const std::vector<std::string>& paths) {
  int inserted = 0;
  if (files_ == nullptr) return 0;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    // A file that is no usable picture is skipped; the file manager said why.
    const std::string stored = files_->PreparePicture(path);
    if (!stored.empty() && InsertImage("", stored, false, 0)) ++inserted;
  }
  return inserted;
}

bool CRichEditEx::InsertPictureData(const std::vector<uint8_t>& dib) {
  if (files_ == nullptr) return false;
  gdi::Bitmap bitmap;
  // Data that does not decode is refused before the file manager is asked to store it.
  if (gdi::DecodeDib(dib, bitmap) != gdi::CodecError::None) return false;
  const std::string stored = files_->SaveBitmapPicture(&bitmap, true);
  return !stored.empty() && InsertImage("", stored, false, 0);
}

void CRichEditEx::Paste() {
  if (hwnd_ == nullptr) return;
  // What another program holds on the clipboard is read without waiting
  // for it; the paste goes on, on this thread, once it is in.
  richedit::WhenClipboardReadable(hwnd_, [this] { PasteReadClipboard(); });
}

void CRichEditEx::PasteReadClipboard() {
  if (hwnd_ == nullptr) return;
  // The first format available wins, so a clipboard with both a picture and text is pasted as a
  // picture.
  static constexpr ui::UINT kPriority[] = {ui::CF_BITMAP, ui::CF_DIB, ui::CF_HDROP, ui::CF_TEXT,
                                           ui::CF_UNICODETEXT};
  ui::UINT format = 0;
  for (ui::UINT f : kPriority) {
    if (ui::IsClipboardFormatAvailable(f)) {
      format = f;
      break;
    }
  }
  if (format == 0) {
    // With none of these formats, or a clipboard that cannot be opened, the control's own paste
    // takes over.
    ui::SendMessage(hwnd_, richedit::WM_PASTE, 0, 0);
    return;
  }
  if (!ui::OpenClipboard(hwnd_)) {
    ui::SendMessage(hwnd_, richedit::WM_PASTE, 0, 0);
    return;
  }
  if (format == ui::CF_TEXT || format == ui::CF_UNICODETEXT) {
    // Plain text only: no formatting comes with it.
    const auto bytes = ui::GetClipboardData(format);
    ui::CloseClipboard();
    if (!bytes) return;
    const std::string text = format == ui::CF_TEXT ? ClipboardText(*bytes) : Utf16LeToUtf8(*bytes);
    // The text replaces the selection, and the 1 lets the user undo it. SendMessage returns after
    // the control has handled the message, so the local string lives long enough.
    ui::SendMessage(hwnd_, richedit::EM_REPLACESEL, 1, reinterpret_cast<ui::LPARAM>(text.c_str()));
    return;
  }
  // Stays true until picture data has been decoded and stored; otherwise the control's own paste
  // gets its turn at the end.
  bool fallback = true;
  // A file list is tried first even when a picture format was chosen, since copied files can come
  // with both. One inserted file is enough to finish the paste.
  if (const auto list = ui::GetClipboardData(ui::CF_HDROP)) {
    const std::vector<std::string> paths = DecodeFileList(*list);
    if (static_cast<int>(paths.size()) > kMaxFilesAtOnce) {
      if (showMessage_) showMessage_(kTooManyPasted);
    } else if (InsertFiles(paths) > 0) {
      ui::CloseClipboard();
      return;
    }
  }
  if ((format == ui::CF_BITMAP || format == ui::CF_DIB) && files_ != nullptr) {
    if (const auto dib = ui::GetClipboardData(format)) {
      gdi::Bitmap bitmap;
      if (gdi::DecodeDib(*dib, bitmap) == gdi::CodecError::None) {
        const std::string stored = files_->SaveBitmapPicture(&bitmap, true);
        if (stored.empty()) {
          // Refused (too large); the file manager said why.
          ui::CloseClipboard();
          return;
        }
        InsertImage("", stored, false, 0);
        fallback = false;
      }
    }
  }
  // Closed before WM_PASTE is sent, so the control does not find it still held by this paste.
  ui::CloseClipboard();
  if (fallback) ui::SendMessage(hwnd_, richedit::WM_PASTE, 0, 0);
}

void CRichEditEx::OnDropFiles(const std::vector<std::string>& paths) {
  // Too many files are refused as a whole; none of them is inserted.
  if (static_cast<int>(paths.size()) > kMaxFilesAtOnce) {
    if (showMessage_) showMessage_(kTooManyDropped);
    return;
  }
  InsertFiles(paths);
  // The box takes the focus even if no file was a usable picture.
  if (!paths.empty()) ui::SetFocus(hwnd_);
}

bool CRichEditEx::PreTranslateMessage(const ui::MSG& msg) {
  // True means the message is used up here. Escape is passed on.
  if (msg.message == ui::WM_KEYDOWN && msg.wParam == ui::VK_ESCAPE) return false;
  // Ctrl+V is caught before the control sees it, so that it takes the same way as the menu's
  // paste. The high bit of the key state means the key is down.
  if (msg.message == ui::WM_KEYDOWN && msg.wParam == 'V' && (ui::GetKeyState(ui::VK_CONTROL) & 0x8000) != 0) {
    Paste();
    return true;
  }
  if (msg.message == ui::WM_RBUTTONUP) {
    ShowContextMenu();
    return true;
  }
  return false;
}

bool CRichEditEx::HasSelection() const {
  const richedit::TextDocument* doc = hwnd_ != nullptr ? richedit::DocumentOf(hwnd_) : nullptr;
  // Equal ends mean a bare caret with nothing selected.
  return doc != nullptr && doc->SelectionStart() != doc->SelectionEnd();
}

std::vector<CRichEditEx::MenuItem> CRichEditEx::ContextMenuItems() const {
  // The last value of each entry says whether it can be chosen: copy, cut and delete need a
  // selection, the others do not.
  const bool selection = HasSelection();
  return {
      {kCopy, "复制", "tool/menu_copy.png", selection},
      {kCut, "剪切", "tool/menu_cut.png", selection},
      {kPaste, "粘贴", "tool/menu_paste.png", true},
      {kSelectAll, "全选", "", true},
      {kDeleteSelection, "删除所选", "", selection},
      {kClearAll, "清空全部", "", true},
  };
}

void CRichEditEx::SetEmptyText() { ui::SendMessage(hwnd_, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>("")); }

void CRichEditEx::OnMenuCommand(int command) {
  if (hwnd_ == nullptr) return;
  switch (command) {
    case kCopy:
      ui::SendMessage(hwnd_, richedit::WM_COPY, 0, 0);
      break;
    case kCut:
      ui::SendMessage(hwnd_, richedit::WM_CUT, 0, 0);
      break;
    case kPaste:
      Paste();
      break;
    case kDeleteSelection:
      ui::SendMessage(hwnd_, richedit::WM_CLEAR, 0, 0);
      // If the deletion leaves no text, the box is emptied in the same way as by kClearAll.
      if (ui::SendMessage(hwnd_, ui::WM_GETTEXTLENGTH, 0, 0) == 0) SetEmptyText();
      break;
    case kSelectAll:
      // A range from 0 to -1 selects the whole text.
      ui::SendMessage(hwnd_, richedit::EM_SETSEL, 0, static_cast<ui::LPARAM>(-1));
      break;
    case kClearAll:
      SetEmptyText();
      break;
    default:
      break;
  }
}

void CRichEditEx::ShowContextMenu() {
  if (!track_) return;
  // The callback shows the menu and returns the chosen command; a value that matches no command
  // changes nothing. Without a callback there is no menu.
  OnMenuCommand(track_(ContextMenuItems()));
}

// Puts a zero byte after each path, so "a" and "b" become 61 00 62 00, the form DecodeFileList
// reads back.
std::vector<uint8_t> CRichEditEx::EncodeFileList(const std::vector<std::string>& paths) {
  std::vector<uint8_t> bytes;
  for (const std::string& path : paths) {
    bytes.insert(bytes.end(), path.begin(), path.end());
    bytes.push_back(0);
  }
  return bytes;
}

std::vector<std::string> CRichEditEx::DecodeFileList(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> paths;
  std::string current;
  for (uint8_t b : bytes) {
    if (b == 0) {
      // An empty piece between two zeros is skipped, so an extra zero at the end of the list adds
      // no path.
      if (!current.empty()) paths.push_back(std::move(current));
      // A string that was moved from has no certain content, so it is cleared before the next
      // path.
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  // A last path without its closing zero still counts.
  if (!current.empty()) paths.push_back(std::move(current));
  return paths;
}
