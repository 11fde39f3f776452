/*
 * Runs a self-drawn modal dialog that picks a file to open, a file to save or a folder, and parses
 * and matches the file filters it uses. DoModal creates the window, loads a start folder and runs
 * a modal loop; keys and clicks then change folder_, name_ and selection_ until Confirm or a
 * cancel calls EndDialog. ChangeFolder reads the disk into all_, and Refilter derives the visible
 * entries_ from it. The answer is kept in path_, which the getters split after DoModal returns.
 */
#include "mfc/FileDialog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "mfc/WinThread.h"

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes of
// UTF-8 names would give where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// Folders come first, then names without regard to case. Names equal but for case, such as "A" and
// "a", fall back to a byte comparison, so their order does not depend on how the disk lists them.
bool NameLess(const mfc::FolderEntry& a, const mfc::FolderEntry& b) {
  if (a.folder != b.folder) return a.folder;
  std::string la = a.name, lb = b.name;
  std::transform(la.begin(), la.end(), la.begin(), Lower);
  std::transform(lb.begin(), lb.end(), lb.begin(), Lower);
  return la != lb ? la < lb : a.name < b.name;
}

// Removes the last UTF-8 character.
void PopCharacter(std::string* s) {
  while (!s->empty()) {
    const auto c = static_cast<unsigned char>(s->back());
    s->pop_back();
    // Continuation bytes have the form 10xxxxxx, so the loop goes on until it has removed a lead
    // or ASCII byte. For "é" (C3 A9) it removes A9, continues, removes C3 and stops.
    if ((c & 0xC0) != 0x80) break;
  }
}

// Picks one to four bytes by the size of the code point: U+6587 takes the three-byte branch and
// becomes E6 96 87. Values from 0x110000 up append nothing.
void AppendUtf8(std::string* s, char32_t c) {
  if (c < 0x80) {
    s->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s->push_back(static_cast<char>(0xC0 | (c >> 6)));
    s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s->push_back(static_cast<char>(0xE0 | (c >> 12)));
    s->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x110000) {
    s->push_back(static_cast<char>(0xF0 | (c >> 18)));
    s->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Works on the text alone, without touching the disk. "/a/b/.." normalizes to "/a/" and then loses
// its slash, while the root "/" keeps it because of the size test.
std::string Normal(const std::string& path) {
  std::string n = fs::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

constexpr gdi::COLORREF kAccent = gdi::RGB(65, 155, 220);
// DT_NOPREFIX makes an ampersand in a file name appear as itself instead of underlining the next
// character.
constexpr uint32_t kLine = gdi::DT_LEFT | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX;

}  // namespace

namespace mfc {

// Splits at the bars into description and pattern-list pairs. "Text|*.txt;*.log|All|*.*||" gives
// two filters, the first with two patterns. A last part without a partner is ignored, and a pair
// without patterns is dropped, so an empty filter string gives an empty list.
std::vector<FileFilter> ParseFileFilter(std::string_view filter) {
  std::vector<FileFilter> out;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
    FileFilter f{Trim(parts[i]), {}};
    std::string_view list = parts[i + 1];
    size_t from = 0;
    while (from <= list.size()) {
      size_t semi = list.find(';', from);
      if (semi == std::string_view::npos) semi = list.size();
      std::string pattern = Trim(list.substr(from, semi - from));
      if (!pattern.empty()) f.patterns.push_back(pattern);
      from = semi + 1;
    }
    if (!f.patterns.empty()) out.push_back(std::move(f));
  }
  return out;
}

bool MatchFilePattern(std::string_view name, std::string_view pattern) {
  // "*.*" shows every file, with or without an extension.
  if (pattern == "*.*" || pattern == "*") return true;
  // On a mismatch the search returns to the latest star and lets it take one more character. For
  // "a.tar.gz" and "*.gz", the dot at index 1 matches but "t" fails against "g"; the star then
  // grows until the dot at index 5 fits and the rest matches.
  size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++n, ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// An empty result means the user cancelled.
std::string AskFileToOpen(HWND owner, std::string_view filter) {
  CFileDialog dialog(true, {}, {}, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter, owner);
  return dialog.DoModal() == ui::IDOK ? dialog.GetPathName() : std::string();
}

std::string AskFolder(HWND owner, std::string_view title) {
  CFileDialog dialog(true, {}, {}, OFN_PICKFOLDERS | OFN_HIDEREADONLY, {}, owner);
  dialog.m_ofn.lpstrTitle = title;
  return dialog.DoModal() == ui::IDOK ? dialog.GetPathName() : std::string();
}

}  // namespace mfc

CFileDialog::CFileDialog(bool openFileDialog, std::string_view defaultExt,
                         std::string_view fileName, ui::DWORD flags, std::string_view filter,
                         CWnd* parent)
    : CFileDialog(openFileDialog, defaultExt, fileName, flags, filter,
                  parent ? parent->GetSafeHwnd() : nullptr) {}

// The default extension is kept without its dot because Confirm adds one: ".txt" and "txt" both
// end up as "txt".
CFileDialog::CFileDialog(bool openFileDialog, std::string_view defaultExt,
                         std::string_view fileName, ui::DWORD flags, std::string_view filter,
                         HWND owner)
    : open_(openFileDialog),
      defaultExt_(defaultExt.starts_with('.') ? defaultExt.substr(1) : defaultExt),
      initialName_(fileName),
      owner_(owner),
      filters_(mfc::ParseFileFilter(filter)) {
  m_ofn.Flags = flags;
}

std::string CFileDialog::GetFileName() const { return fs::path(path_).filename().string(); }

std::string CFileDialog::GetFileExt() const {
  std::string ext = fs::path(path_).extension().string();
  // The guard is needed because substr(1) throws on an empty string. "a.tar.gz" gives "gz".
  return ext.empty() ? ext : ext.substr(1);
}

std::string CFileDialog::GetFolderPath() const { return fs::path(path_).parent_path().string(); }

int CFileDialog::DoModal() {
  // The object holds a single window, so a call made while the dialog is open counts as a cancel.
  if (m_hWnd) return ui::IDCANCEL;
  path_.clear();
  // nFilterIndex counts from 1 and filterIndex_ from 0. With three filters, 0 gives the first and
  // 9 gives the last, so the index stays valid for Refilter.
  filterIndex_ = filters_.empty()
                     ? 0
                     : std::clamp(m_ofn.nFilterIndex - 1, 0, static_cast<int>(filters_.size()) - 1);
  const std::string title = !m_ofn.lpstrTitle.empty() ? m_ofn.lpstrTitle
                            : open_                   ? "打开"
                                                      : "另存为";
  // A child window's dialog belongs to (and disables) the window it sits in.
  if (owner_) owner_ = ui::GetAncestorRoot(owner_);
  if (!CreateEx(ui::WS_EX_TOOLWINDOW,
                RegisterWndClass(ui::CS_DBLCLKS, ui::LoadCursor(ui::IDC_ARROW), std::nullopt),
                title, ui::WS_POPUP, gdi::RECT{0, 0, kWidth, kHeight}, owner_, 0))
    return ui::IDCANCEL;
  const fs::path given(initialName_);
  name_ = given.filename().string();
  std::string start = m_ofn.lpstrInitialDir;
  // The folder part of the initial name is used only when no initial directory was set. If the
  // start folder can't be read, the working directory is tried and then the root.
  if (start.empty() && given.has_parent_path()) start = given.parent_path().string();
  std::error_code ec;
  const std::string working = fs::current_path(ec).string();
  if (start.empty() || !ChangeFolder(start))
    if (!ChangeFolder(working.empty() ? "/" : working)) ChangeFolder("/");
  ui::ModalLoop loop(owner_);
  modal_ = &loop;
  ended_ = false;
  CenterWindow(owner_);
  ShowWindow(ui::SW_SHOW);
  ui::SetForegroundWindow(m_hWnd);
  SetFocus();
  const int result = loop.Run();
  modal_ = nullptr;
  // The window may already be gone when the loop ends, so the handle is tested before it is used
  // again.
  if (m_hWnd) {
    ShowWindow(ui::SW_HIDE);
    DestroyWindow();
  }
  // Any result but OK empties path_, so the getters give nothing after a cancel.
  if (result != ui::IDOK) path_.clear();
  return result == ui::IDOK ? ui::IDOK : ui::IDCANCEL;
}

// Does nothing until DoModal has set modal_, and ended_ stays false in that case.
void CFileDialog::EndDialog(int result) {
  // The first answer holds (a cancel arriving after OK changes nothing).
  if (modal_ && !ended_) modal_->End(result);
  ended_ = modal_ != nullptr;
}

// The error_code overloads report failures without throwing. Entries read before an error stay in
// the list, so the caller has to check the result before using it. An entry whose type can't be
// determined is listed as a file.
std::error_code CFileDialog::ReadFolder(const std::string& folder,
                                        std::vector<mfc::FolderEntry>* entries) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return ec ? ec : std::make_error_code(std::errc::not_a_directory);
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    entries->push_back({it->path().filename().string(), it->is_directory(typeError)});
  }
  return ec;
}

bool CFileDialog::ChangeFolder(const std::string& folder) {
  const std::string target = Normal(folder);
  // Reads into a local list first, so a folder that can't be read leaves the old folder, rows and
  // selection as they were.
  std::vector<mfc::FolderEntry> read;
  if (std::error_code ec = ReadFolder(target, &read)) {
    const bool notFolder =
        ec == std::errc::not_a_directory || ec == std::errc::no_such_file_or_directory;
    AfxMessageBox(notFolder ? "“" + target + "”不是一个文件夹。\n请检查路径是否正确。"
                            : "无法打开文件夹“" + target + "”：\n" + ec.message(),
                  mfc::MB_OK);
    return false;
  }
  std::sort(read.begin(), read.end(), NameLess);
  folder_ = target;
  all_ = std::move(read);
  selection_ = -1;
  top_ = 0;
  Refilter();
  return true;
}

// Filters all_ in memory, so switching the file type does not read the disk again. Names starting
// with a dot are hidden, folders pass whatever the filter, and folder picking hides files. The
// pattern list is indexed only when filters_ is not empty.
void CFileDialog::Refilter() {
  entries_.clear();
  for (const mfc::FolderEntry& e : all_) {
    if (e.name.starts_with('.')) continue;
    if (!e.folder && (m_ofn.Flags & mfc::OFN_PICKFOLDERS)) continue;
    bool shown = e.folder || filters_.empty();
    if (!shown)
      for (const std::string& pattern : filters_[filterIndex_].patterns)
        shown = shown || mfc::MatchFilePattern(e.name, pattern);
    if (shown) entries_.push_back(e);
  }
  // The old row numbers refer to the previous entries_ and could lie past the end of the new one.
  selection_ = -1;
  top_ = 0;
  if (m_hWnd) Invalidate(false);
}

// A typed path starting with "/" stands alone; others are taken from the shown folder, so
// "../x.txt" in "/home/a" gives "/home/x.txt".
std::string CFileDialog::Resolve(const std::string& typed) const {
  return Normal(typed.starts_with('/') ? typed : folder_ + "/" + typed);
}

// Ends the dialog only when a path passes every check; otherwise it opens a folder, shows a
// message or does nothing, and the dialog stays open. Text in name_ takes precedence over the
// selected row.
void CFileDialog::Confirm() {
  if (m_ofn.Flags & mfc::OFN_PICKFOLDERS) {
    ConfirmFolder();
    return;
  }
  if (name_.empty()) {
    if (selection_ >= 0 && entries_[selection_].folder) {
      ChangeFolder(folder_ + "/" + entries_[selection_].name);
    }
    return;
  }
  std::string full = Resolve(name_);
  std::error_code ec;
  // A name that denotes a folder is entered, not returned, and the name box is cleared for the
  // next entry.
  if (fs::is_directory(full, ec)) {
    if (ChangeFolder(full)) {
      name_.clear();
      Invalidate(false);
    }
    return;
  }
  const std::string parent = fs::path(full).parent_path().string();
  if (!fs::is_directory(parent, ec)) {
    AfxMessageBox("“" + parent + "”不是一个文件夹。\n请检查路径是否正确。", mfc::MB_OK);
    return;
  }
  // Saving "notes" with default "txt" gives "notes.txt". When opening, an existing file called
  // "notes" is taken as it is. This has to come before the existence checks below, which must test
  // the final name.
  if (!defaultExt_.empty() && !fs::path(full).has_extension() && (!open_ || !fs::exists(full, ec)))
    full += "." + defaultExt_;
  const bool exists = fs::exists(full, ec);
  if (open_ && !exists && (m_ofn.Flags & mfc::OFN_FILEMUSTEXIST)) {
    AfxMessageBox("找不到文件“" + full + "”。\n请检查文件名是否正确。", mfc::MB_OK);
    return;
  }
  if (!open_ && exists && (m_ofn.Flags & mfc::OFN_OVERWRITEPROMPT) &&
      AfxMessageBox("“" + fs::path(full).filename().string() + "”已经存在。\n要替换它吗？",
                    mfc::MB_YESNO) != ui::IDYES)
    return;
  path_ = full;
  EndDialog(ui::IDOK);
}

// The typed name comes first, then the selected row, then the folder on display, so OK with
// nothing typed or selected picks the current folder.
void CFileDialog::ConfirmFolder() {
  std::string chosen = folder_;
  if (!name_.empty()) {
    chosen = Resolve(name_);
  } else if (selection_ >= 0) {
    chosen = Normal(folder_ + "/" + entries_[selection_].name);
  }
  std::error_code ec;
  if (!fs::is_directory(chosen, ec)) {
    AfxMessageBox("“" + chosen + "”不是一个文件夹。\n请检查路径是否正确。", mfc::MB_OK);
    return;
  }
  path_ = chosen;
  EndDialog(ui::IDOK);
}

// Clamps the index, so callers may step past either end. Only files are copied into name_;
// selecting a folder leaves it alone. The list scrolls just far enough: with 10 visible rows and
// top_ at 0, selecting row 10 sets top_ to 1.
void CFileDialog::Select(int index) {
  if (entries_.empty()) return;
  selection_ = std::clamp(index, 0, static_cast<int>(entries_.size()) - 1);
  if (!entries_[selection_].folder) name_ = entries_[selection_].name;
  if (selection_ < top_) top_ = selection_;
  if (selection_ >= top_ + VisibleRows()) top_ = selection_ - VisibleRows() + 1;
  Invalidate(false);
}

void CFileDialog::OnKey(int vk) {
  switch (vk) {
    case ui::VK_RETURN:
      Confirm();
      break;
    case ui::VK_ESCAPE:
      EndDialog(ui::IDCANCEL);
      break;
    case ui::VK_BACK:
      if (!name_.empty()) {
        PopCharacter(&name_);
        Invalidate(false);
      } else if (folder_ != "/") {
        // Taken before ChangeFolder replaces folder_, so that the folder just left can be selected
        // in its parent.
        const std::string child = fs::path(folder_).filename().string();
        if (ChangeFolder(fs::path(folder_).parent_path().string())) {
          for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].folder && entries_[i].name == child) Select(static_cast<int>(i));
        }
      }
      break;
    case ui::VK_UP:
      Select(selection_ < 0 ? 0 : selection_ - 1);
      break;
    case ui::VK_DOWN:
      // With nothing selected, -1 + 1 selects the first row.
      Select(selection_ + 1);
      break;
    default:
      break;
  }
}

void CFileDialog::OnChar(char32_t ch) {
  if (ch < 0x20 || ch == 0x7F) return;  // control keys act through OnKey
  AppendUtf8(&name_, ch);
  Invalidate(false);
}

int CFileDialog::VisibleRows() const {
  const gdi::RECT list = ListRect();
  // Counts whole rows only, and at least one, so that a very low list can still scroll to its
  // selection.
  return std::max(1, static_cast<int>(list.Height()) / kRowHeight);
}

gdi::RECT CFileDialog::RowRect(int index) const {
  const gdi::RECT list = ListRect();
  const int y = list.top + (index - top_) * kRowHeight;
  return gdi::RECT{list.left, y, list.right, y + kRowHeight};
}

// Inverse of RowRect: with rows 20 high and top_ at 5, a point 45 below the list's top is in row
// 7. Outside the list or below the last entry it gives -1.
int CFileDialog::RowAt(gdi::POINT pt) const {
  if (!ListRect().Contains(pt)) return -1;
  const int index = top_ + (pt.y - ListRect().top) / kRowHeight;
  return index < static_cast<int>(entries_.size()) ? index : -1;
}

int CFileDialog::OnCreate(ui::CREATESTRUCT* cs) { return CWnd::OnCreate(cs); }

// Only ends the loop; DoModal destroys the window once Run has returned.
void CFileDialog::OnClose() { EndDialog(ui::IDCANCEL); }

void CFileDialog::OnLButtonDown(UINT, gdi::POINT pt) {
  if (OkRect().Contains(pt)) {
    Confirm();
  } else if (CancelRect().Contains(pt)) {
    EndDialog(ui::IDCANCEL);
  } else if (FilterRect().Contains(pt) && !filters_.empty()) {
    // The filter box has no drop-down: each click moves to the next filter and wraps from the last
    // to the first.
    filterIndex_ = (filterIndex_ + 1) % static_cast<int>(filters_.size());
    Refilter();
  } else if (int row = RowAt(pt); row >= 0) {
    Select(row);
  }
}

LRESULT CFileDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_KEYDOWN:
      OnKey(static_cast<int>(wParam));
      return 0;
    case ui::WM_CHAR:
      OnChar(static_cast<char32_t>(wParam));
      return 0;
    // The class is registered with CS_DBLCLKS, so a quick second press arrives as this message
    // instead of a second button-down.
    case ui::WM_LBUTTONDBLCLK: {
      const gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      const int row = RowAt(pt);
      if (row < 0) {  // a quick second click on a button or the filter box
        OnLButtonDown(static_cast<UINT>(wParam), pt);
        return 0;
      }
      if (entries_[row].folder) {
        const std::string name = entries_[row].name;
        if (ChangeFolder(folder_ + "/" + name)) Invalidate(false);
      } else {
        // Select puts the file's name into name_, which Confirm then reads.
        Select(row);
        Confirm();
      }
      return 0;
    }
    case ui::WM_MOUSEWHEEL: {
      // The wheel delta is signed: 0xFF88 is -120 and scrolls down three rows. Without the cast it
      // would be a large positive number and scroll up.
      const int delta = static_cast<int16_t>(ui::HIWORD(wParam));
      // The highest top_ that still fills the list: 25 entries with 10 visible rows give 15, and a
      // list that fits gives 0.
      const int last = std::max(0, static_cast<int>(entries_.size()) - VisibleRows());
      top_ = std::clamp(top_ + (delta > 0 ? -3 : 3), 0, last);
      Invalidate(false);
      return 0;
    }
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

void CFileDialog::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    const gdi::RECT rc = GetClientRect();
    // Covers the whole client area, which is why the handlers can call Invalidate(false) without
    // asking for a background erase.
    dc->FillSolidRect(rc, gdi::RGB(240, 240, 240));
    dc->SetBkMode(gdi::TRANSPARENT);
    gdi::RECT title{0, 0, rc.Width(), 28};
    dc->FillSolidRect(title, kAccent);
    dc->SetTextColor(gdi::RGB(255, 255, 255));
    gdi::RECT titleText{12, 0, rc.Width() - 12, 28};
    dc->DrawText(GetWindowText(), titleText, kLine);
    dc->SetTextColor(gdi::RGB(0, 0, 0));
    gdi::RECT where{12, 32, rc.Width() - 12, 52};
    dc->DrawText(folder_, where, kLine | gdi::DT_PATH_ELLIPSIS);
    const gdi::RECT list = ListRect();
    dc->FillSolidRect(list, gdi::RGB(255, 255, 255));
    const gdi::RECT listText{list.left + 6, list.top, list.right - 6, list.bottom};
    for (int i = top_; i < static_cast<int>(entries_.size()) && i < top_ + VisibleRows(); ++i) {
      gdi::RECT row = RowRect(i);
      const bool selected = i == selection_;
      if (selected) dc->FillSolidRect(row, kAccent);
      dc->SetTextColor(selected             ? gdi::RGB(255, 255, 255)
                       : entries_[i].folder ? gdi::RGB(30, 80, 160)
                                            : gdi::RGB(0, 0, 0));
      gdi::RECT text{listText.left, row.top, listText.right, row.bottom};
      dc->DrawText(entries_[i].folder ? entries_[i].name + "/" : entries_[i].name, text,
                   kLine | gdi::DT_END_ELLIPSIS);
    }
    // The row loop may have left white or blue as the text colour, and the field labels and values
    // rely on black.
    dc->SetTextColor(gdi::RGB(0, 0, 0));
    const auto field = [&](const char* label, const gdi::RECT& box, const std::string& value) {
      gdi::RECT labelRect{12, box.top, box.left - 6, box.bottom};
      dc->DrawText(label, labelRect, kLine);
      dc->FillSolidRect(box, gdi::RGB(255, 255, 255));
      gdi::RECT text{box.left + 4, box.top, box.right - 4, box.bottom};
      dc->DrawText(value, text, kLine | gdi::DT_END_ELLIPSIS);
    };
    // The bar is a drawn caret and is not part of name_.
    field("文件名:", NameRect(), name_ + "|");
    field("文件类型:", FilterRect(),
          filters_.empty() ? std::string() : filters_[filterIndex_].description);
    const auto button = [&](const gdi::RECT& box, const char* text) {
      dc->FillSolidRect(box, kAccent);
      dc->SetTextColor(gdi::RGB(255, 255, 255));
      gdi::RECT r = box;
      dc->DrawText(text, r, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    };
    button(OkRect(), open_ ? "打开" : "保存");
    button(CancelRect(), "取消");
  }
  ui::EndPaint(m_hWnd, &ps);
}
