// The board commands: save, save as, export pictures and print, each asking
// with a small menu whether it acts on the current page, the current
// document or all documents.
#include <algorithm>

#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/PaneTexts.h"
#include "whiteboard/pane/WhiteBoardPane.h"

using namespace whiteboard::pane;
namespace fs = std::filesystem;

namespace {

// These are the command numbers the popup menus return. Any other result, such as a dismissed
// menu, matches no branch and does nothing.
constexpr int kCurrentPage = 1;
constexpr int kCurrentDocument = 2;
constexpr int kAllDocuments = 3;

constexpr const char* kSaveDocumentText = "保存“%s的文档”";
constexpr const char* kSaveAllText = "保存全部文档";
constexpr const char* kPrintDocumentText = "打印“%s的文档”";
constexpr const char* kPrintAllText = "打印全部文档";
// Takes a number counted from 1, while page indices count from 0. Menu entries and picture file
// names share it.
constexpr const char* kPageSuffix = "第%d页";
constexpr const char* kNoPageContentText = "当前页无内容，无法保存为图片";
constexpr const char* kNoDocumentContentText = "当前文档无内容，无法保存为图片";
constexpr const char* kNoBoardContentText = "当前白板无内容，无法保存为图片";
constexpr const char* kNoPagePrintText = "当前页无内容，无法打印";
constexpr const char* kNoDocumentPrintText = "当文档无内容，无法打印";
constexpr const char* kNoBoardPrintText = "当白板无内容，无法打印";

// A member's name becomes part of a file name: it must stay one name inside
// the chosen folder.
std::string SafeFileName(const std::string& name) {
  std::string safe;
  for (char c : name) {
    // Bytes of non-ASCII characters are negative where char is signed and would pass the test for
    // control characters below. As unsigned values they stay above 0x20, so Chinese names come
    // through intact.
    const auto u = static_cast<unsigned char>(c);
    safe.push_back(c == '/' || c == '\\' || u < 0x20 ? '_' : c);
  }
  // A name that is empty or made of one or two dots would point at the folder itself or its
  // parent. The prefix turns ".." into "_..", while "a/b" has already become "a_b".
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  return safe;
}

MenuItem Item(std::string text, int command) {
  return {std::move(text), command, false, false, {}};
}

}  // namespace

// The concrete canvas class is chosen here; the commands below work through the BoardCanvas
// interface.
std::unique_ptr<BoardCanvas> CWhiteBoardPane::MakeCanvas(const std::string& owner, const Guid& id,
                                                         bool isSlides) {
  return std::make_unique<PaneCanvas>(this, owner, id, isSlides);
}

int CWhiteBoardPane::IsEmpty() const {
  for (const auto& canvas : canvases_) {
    if (canvas->HasContent()) return 0;
  }
  return 1;
}

// Returns a subfolder named after the user's id inside the chosen folder, creating it if needed.
// If there is no id or the subfolder cannot be made, the chosen folder itself is used. An empty
// path means the user cancelled, and callers must stop there.
fs::path CWhiteBoardPane::GetBrowseFolder() {
  const fs::path chosen = BrowseForFolder(kChooseFolderTitle);
  if (chosen.empty()) return {};
  const std::string sub = GetUserIDByString();
  if (sub.empty()) return chosen;
  const fs::path folder = chosen / SafeFileName(sub);
  std::error_code error;
  // The directory test comes first because create_directories returns false for a folder that
  // already exists. The error_code overloads report failure without throwing.
  if (fs::is_directory(folder, error) || fs::create_directories(folder, error)) return folder;
  return chosen;
}

// Tells the user about a failed write itself, so callers need no message of their own. In the
// loops that save all documents, one failure does not stop the rest.
bool CWhiteBoardPane::SaveCanvasTo(BoardCanvas& canvas, const fs::path& path) {
  if (canvas.SaveBoard(path)) return true;
  MessageBox("无法写入文件 " + path.string(), Buttons::kOk);
  return false;
}

fs::path CWhiteBoardPane::BoardFileIn(const fs::path& folder, BoardCanvas& canvas) {
  return folder / (SafeFileName(DocumentName(canvas)) + ".qwb");
}

// True only when the file was written. The tab's close handler relies on this to keep the document
// open after a cancelled folder choice or a failed write.
bool CWhiteBoardPane::SaveBeforeClosing(BoardCanvas& canvas) {
  fs::path path = canvas.BoardPath();
  if (path.empty()) {
    const fs::path folder = GetBrowseFolder();
    if (folder.empty()) return false;
    path = BoardFileIn(folder, canvas);
  }
  return SaveCanvasTo(canvas, path);
}

void CWhiteBoardPane::Save() {
  if (!current_) return;
  const int choice =
      TrackPopupMenu({Item(FormatText(kSaveDocumentText, current_->OwnerName()), kCurrentDocument),
                      Item(kSaveAllText, kAllDocuments)});
  if (choice == kCurrentDocument) {
    // A document that already has a file is written there without asking; only a new one needs a
    // folder.
    fs::path path = current_->BoardPath();
    if (path.empty()) {
      const fs::path folder = GetBrowseFolder();
      if (folder.empty()) return;
      path = BoardFileIn(folder, *current_);
    }
    SaveCanvasTo(*current_, path);
  } else if (choice == kAllDocuments) {
    // Saving in place happens only if every document has a file. If even one has none, a folder is
    // chosen and all of them are written there, including those with a file elsewhere.
    const bool allKnown = std::all_of(canvases_.begin(), canvases_.end(),
                                      [](const auto& c) { return !c->BoardPath().empty(); });
    if (allKnown) {
      for (auto& canvas : canvases_) SaveCanvasTo(*canvas, canvas->BoardPath());
      return;
    }
    const fs::path folder = GetBrowseFolder();
    if (folder.empty()) return;
    for (auto& canvas : canvases_) {
      SaveCanvasTo(*canvas, BoardFileIn(folder, *canvas));
    }
  }
}

void CWhiteBoardPane::SaveAs() {
  if (!current_) return;
  const int choice =
      TrackPopupMenu({Item(FormatText(kSaveDocumentText, current_->OwnerName()), kCurrentDocument),
                      Item(kSaveAllText, kAllDocuments)});
  if (choice != kCurrentDocument && choice != kAllDocuments) return;
  // Unlike Save, this asks for a folder even when the documents already have files.
  const fs::path folder = GetBrowseFolder();
  if (folder.empty()) return;
  if (choice == kCurrentDocument) {
    SaveCanvasTo(*current_, BoardFileIn(folder, *current_));
    return;
  }
  for (auto& canvas : canvases_) {
    SaveCanvasTo(*canvas, BoardFileIn(folder, *canvas));
  }
}

// Page pictures are named by page number alone, so each document gets its own folder to keep the
// first pages of two documents apart. If the folder cannot be made, the chosen one is used.
fs::path CWhiteBoardPane::ExportFolder(const fs::path& chosen, BoardCanvas& canvas) {
  const fs::path folder = chosen / SafeFileName(DocumentName(canvas));
  std::error_code error;
  if (fs::is_directory(folder, error) || fs::create_directories(folder, error)) return folder;
  return chosen;
}

void CWhiteBoardPane::ExportImage() {
  if (!current_) return;
  const std::string documentItem = FormatText(kSaveDocumentText, current_->OwnerName());
  const int page = current_->CurrentPage();
  const int choice =
      TrackPopupMenu({Item(documentItem + FormatText(kPageSuffix, page + 1), kCurrentPage),
                      Item(documentItem, kCurrentDocument), Item(kSaveAllText, kAllDocuments)});
  // Each picture is loaded, exported and released before the next, so a long document does not
  // hold all its pictures at once. Empty pages are skipped by ExportPage but keep their number:
  // with content on pages 1 and 3 only, the files are numbered 1 and 3.
  auto exportAll = [](BoardCanvas& canvas, const fs::path& folder) {
    for (int i = 0; i < canvas.PageCount(); ++i) {
      canvas.LoadPagePicture(i);
      canvas.ExportPage(i, folder / FormatText(kPageSuffix, i + 1).append(".png"));
      canvas.ReleasePagePicture(i);
    }
  };
  if (choice == kCurrentPage) {
    // Also covers a canvas without a current page: a negative index finds no view and so counts as
    // having no content.
    if (!current_->PageHasContent(page)) {
      MessageBox(kNoPageContentText, Buttons::kOk);
      return;
    }
    const fs::path chosen = GetBrowseFolder();
    if (chosen.empty()) return;
    current_->ExportPage(
        page, ExportFolder(chosen, *current_) / FormatText(kPageSuffix, page + 1).append(".png"));
  } else if (choice == kCurrentDocument) {
    if (!current_->HasContent()) {
      MessageBox(kNoDocumentContentText, Buttons::kOk);
      return;
    }
    const fs::path chosen = GetBrowseFolder();
    if (chosen.empty()) return;
    exportAll(*current_, ExportFolder(chosen, *current_));
  } else if (choice == kAllDocuments) {
    // Checked before the folder dialog, so the user is not asked for a place when there is nothing
    // to write.
    if (IsEmpty()) {
      MessageBox(kNoBoardContentText, Buttons::kOk);
      return;
    }
    const fs::path chosen = GetBrowseFolder();
    if (chosen.empty()) return;
    for (auto& canvas : canvases_) exportAll(*canvas, ExportFolder(chosen, *canvas));
  }
}

// ---- Printing -------------------------------------------------------------------

void CWhiteBoardPane::Print() {
  if (!current_) return;
  if (previewOpen_) {
    MessageBox(kPreviewOpenText, Buttons::kOk);
    return;
  }
  // Set before the menu opens, so a second Print is refused from this point on. Each way out that
  // does not open the preview must clear it again, or printing would stay blocked; after a
  // successful opening OnEndPrintPreview clears it.
  previewOpen_ = true;
  printList_.clear();
  const std::string documentItem = FormatText(kPrintDocumentText, current_->OwnerName());
  const int page = current_->CurrentPage();
  const int choice =
      TrackPopupMenu({Item(documentItem + FormatText(kPageSuffix, page + 1), kCurrentPage),
                      Item(documentItem, kCurrentDocument), Item(kPrintAllText, kAllDocuments)});
  // Entries hold indices, not pointers, so a canvas closed later leaves no dangling pointer in the
  // list.
  auto add = [this](int canvas, int index) {
    auto entry = std::make_unique<CWBPrintInfo>();
    entry->canvas = canvas;
    entry->page = index;
    printList_.push_back(std::move(entry));
  };
  const int currentIndex = CurrentCanvasIndex();
  if (choice == kCurrentPage) {
    if (!current_->PageHasContent(page)) {
      MessageBox(kNoPagePrintText, Buttons::kOk);
      previewOpen_ = false;
      return;
    }
    add(currentIndex, page);
  } else if (choice == kCurrentDocument) {
    for (int i = 0; i < current_->PageCount(); ++i) {
      // Empty pages are left out, so sheet numbers can differ from page numbers: with content on
      // pages 1 and 3, page 3 prints as sheet 2.
      if (current_->PageHasContent(i)) add(currentIndex, i);
    }
    if (printList_.empty()) {
      MessageBox(kNoDocumentPrintText, Buttons::kOk);
      previewOpen_ = false;
      return;
    }
  } else if (choice == kAllDocuments) {
    if (IsEmpty()) {
      MessageBox(kNoBoardPrintText, Buttons::kOk);
      previewOpen_ = false;
      return;
    }
    for (int c = 0; c < GetCanvasCount(); ++c) {
      for (int i = 0; i < canvases_[static_cast<size_t>(c)]->PageCount(); ++i) {
        if (canvases_[static_cast<size_t>(c)]->PageHasContent(i)) add(c, i);
      }
    }
  } else {
    previewOpen_ = false;
    return;
  }
  if (!OpenPrintPreview()) previewOpen_ = false;
}

// Checks the stored indices again at the time of use, since canvases and pages can go after the
// list was made. On false, the output pointer is left untouched.
bool CWhiteBoardPane::PageOf(const CWBPrintInfo& entry, BoardCanvas** canvas) const {
  BoardCanvas* found = GetCanvas(entry.canvas);
  if (!found || entry.page < 0 || entry.page >= found->PageCount()) return false;
  *canvas = found;
  return true;
}

int CWhiteBoardPane::OnPreparePrinting() {
  // An empty list is accepted, and the orientation stays as it was.
  if (printList_.empty()) return 1;
  BoardCanvas* canvas = nullptr;
  const CWBPrintInfo& first = *printList_.front();
  if (!PageOf(first, &canvas)) return 0;
  // The displayed page is measured as it stands. Any other page has its picture loaded for the
  // measurement and released straight after.
  const bool shown = canvas->CurrentPage() == first.page;
  if (!shown) canvas->LoadPagePicture(first.page);
  const auto bounds = canvas->ContentBounds(first.page);
  if (!shown) canvas->ReleasePagePicture(first.page);
  // The first page decides the orientation of the whole job.
  printOrientation_ = !bounds || bounds->Height >= bounds->Width ? ::print::Orientation::kPortrait
                                                                 : ::print::Orientation::kLandscape;
  return 1;
}

// One sheet per list entry; the caller may pass null if it does not need the count.
int CWhiteBoardPane::OnBeginPrinting(int* maxPage) {
  if (maxPage) *maxPage = static_cast<int>(printList_.size());
  return 1;
}

// Sheet numbers count from 1, so sheet 1 is list entry 0. A number outside the list, or an entry
// whose page has gone, draws nothing and returns 0.
int CWhiteBoardPane::OnMyPrint(cairo_t* cr, double width, double height, int pageNumber) {
  if (pageNumber < 1 || pageNumber > static_cast<int>(printList_.size())) return 0;
  const CWBPrintInfo& entry = *printList_[static_cast<size_t>(pageNumber - 1)];
  BoardCanvas* canvas = nullptr;
  if (!PageOf(entry, &canvas)) return 0;
  const bool shown = canvas->CurrentPage() == entry.page;
  if (!shown) canvas->LoadPagePicture(entry.page);
  canvas->DrawPageTo(entry.page, cr, width, height);
  if (!shown) canvas->ReleasePagePicture(entry.page);
  return 1;
}

// Only the page list goes here; previewOpen_ stays set, because the preview can still be open
// after a print run ends.
int CWhiteBoardPane::OnEndPrinting() {
  printList_.clear();
  return 1;
}

int CWhiteBoardPane::OnEndPrintPreview() {
  previewOpen_ = false;
  return 1;
}
