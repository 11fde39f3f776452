// CFileDialog: the open and save file dialog, drawn by the class library
// itself over the window layer. It shows the folder's path, its entries
// (folders first, then the files the chosen filter lets through, each group
// by name), the file name being typed, the filter and the OK and Cancel
// buttons.
//
//   CFileDialog dlg(true, "", "", OFN_FILEMUSTEXIST,
//                   "Pictures (*.png;*.jpg)|*.png;*.jpg|All (*.*)|*.*||", this);
//   dlg.m_ofn.lpstrInitialDir = folder;
//   if (dlg.DoModal() == IDOK) Use(dlg.GetPathName());
//
// Keys: typed characters go to the name; Enter confirms (a folder typed or
// selected is entered instead); Escape cancels; Backspace removes the last
// character of the name, or with an empty name goes to the parent folder;
// Up and Down move through the entries. A click selects an entry (a file's
// name becomes the name), a double click enters a folder or confirms a
// file; a click on the filter box shows the next filter.
//
// Problems (a folder that cannot be read, a path that is not a folder, a
// missing file) are told through AfxMessageBox; the dialog then stays where
// it was with the typed name kept. A save over an existing file asks first
// (OFN_OVERWRITEPROMPT) and goes on only on IDYES.
//
// Threads: runs modally on the thread that calls DoModal; the owner's
// top-level window is disabled meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mfc/Wnd.h"
#include "ui/Modal.h"

namespace mfc {
enum : ui::DWORD {
  OFN_READONLY = 0x00000001,
  OFN_OVERWRITEPROMPT = 0x00000002,
  OFN_HIDEREADONLY = 0x00000004,
  OFN_NOCHANGEDIR = 0x00000008,
  OFN_PATHMUSTEXIST = 0x00000800,
  OFN_FILEMUSTEXIST = 0x00001000,
  // The dialog chooses a folder: only folders are listed, and Enter (or OK)
  // answers the selected folder, the typed one, or else the folder shown.
  OFN_PICKFOLDERS = 0x01000000,
};

// One entry of a filter string "Desc|*.a;*.b|Desc2|*.c||".
struct FileFilter {
  std::string description;
  std::vector<std::string> patterns;  // "*.a", "*.b"
};
// The filters of a filter string; a description without its pattern part is
// dropped. An empty string gives no filters (every file shows).
std::vector<FileFilter> ParseFileFilter(std::string_view filter);
// True when name matches pattern ('*' any run, '?' one character; letters
// of either case match).
bool MatchFilePattern(std::string_view name, std::string_view pattern);

// Asks for an existing file with an open dialog owned by owner (which may
// be null): its path, or empty when the user cancelled.
std::string AskFileToOpen(HWND owner, std::string_view filter);
// Asks for a folder with a folder dialog (OFN_PICKFOLDERS) owned by owner,
// titled `title`: its path, or empty when the user cancelled.
std::string AskFolder(HWND owner, std::string_view title);

struct FolderEntry {
  std::string name;
  bool folder = false;
  bool operator==(const FolderEntry&) const = default;
};
}  // namespace mfc

class CFileDialog : public CWnd {
 public:
  struct OpenFileName {
    ui::DWORD Flags = 0;
    std::string lpstrInitialDir;  // empty: the given file name's folder, else the working folder
    std::string lpstrTitle;       // empty: "打开" or "另存为"
    int nFilterIndex = 1;         // 1-based, as the filter string lists them
  };
  OpenFileName m_ofn;

  static constexpr int kRowHeight = 20;
  static constexpr int kWidth = 520;
  static constexpr int kHeight = 400;

  explicit CFileDialog(bool openFileDialog, std::string_view defaultExt = {},
                       std::string_view fileName = {},
                       ui::DWORD flags = mfc::OFN_HIDEREADONLY | mfc::OFN_OVERWRITEPROMPT,
                       std::string_view filter = {}, CWnd* parent = nullptr);
  // With the owner given as a window handle.
  CFileDialog(bool openFileDialog, std::string_view defaultExt, std::string_view fileName,
              ui::DWORD flags, std::string_view filter, HWND owner);

  // IDOK with a chosen path, IDCANCEL otherwise (also when the window
  // could not be made).
  int DoModal();
  // Ends the run with result; later calls until the run returns change
  // nothing.
  void EndDialog(int result);

  // The chosen file (after IDOK).
  std::string GetPathName() const { return path_; }
  std::string GetFileName() const;
  std::string GetFileExt() const;  // without the dot
  std::string GetFolderPath() const;

  // ---- What the dialog shows (for its owner's tests).
  const std::string& Folder() const { return folder_; }
  const std::vector<mfc::FolderEntry>& Entries() const { return entries_; }
  const std::string& Name() const { return name_; }
  int Selection() const { return selection_; }
  int FilterIndex() const { return filterIndex_; }  // 0-based
  const std::vector<mfc::FileFilter>& Filters() const { return filters_; }
  // The areas of the parts in client coordinates.
  gdi::RECT RowRect(int index) const;  // while the row is scrolled into view
  static gdi::RECT NameRect() { return {90, kHeight - 104, kWidth - 12, kHeight - 82}; }
  static gdi::RECT FilterRect() { return {90, kHeight - 72, kWidth - 12, kHeight - 50}; }
  static gdi::RECT OkRect() { return {kWidth - 190, kHeight - 40, kWidth - 106, kHeight - 12}; }
  static gdi::RECT CancelRect() { return {kWidth - 96, kHeight - 40, kWidth - 12, kHeight - 12}; }

 protected:
  // Reads a folder's entries (every name but "." and ".."); an error when
  // it cannot be read.
  virtual std::error_code ReadFolder(const std::string& folder,
                                     std::vector<mfc::FolderEntry>* entries);

  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnPaint() override;
  bool OnEraseBkgnd(ui::HDC) override { return true; }
  void OnClose() override;
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  // Shows folder; false (message told, nothing changed) when it cannot.
  bool ChangeFolder(const std::string& folder);
  void Refilter();
  void Confirm();
  void ConfirmFolder();
  void Select(int index);
  void OnKey(int vk);
  void OnChar(char32_t ch);
  int RowAt(gdi::POINT pt) const;
  int VisibleRows() const;
  static gdi::RECT ListRect() { return {12, 56, kWidth - 12, kHeight - 112}; }
  std::string Resolve(const std::string& typed) const;

  bool open_;
  std::string defaultExt_;
  std::string initialName_;
  HWND owner_;
  std::vector<mfc::FileFilter> filters_;
  int filterIndex_ = 0;
  std::string folder_;
  std::vector<mfc::FolderEntry> all_;      // the folder as read
  std::vector<mfc::FolderEntry> entries_;  // shown: folders, then filtered files
  std::string name_;
  int selection_ = -1;
  int top_ = 0;
  std::string path_;
  ui::ModalLoop* modal_ = nullptr;
  bool ended_ = false;
};
