// Save, save as, export and print as the user chooses them from the
// commands' menus; printing through a print server the test starts itself,
// read back with poppler.
#include <gtest/gtest.h>

#include <fstream>

#include "TestPane.h"
#include "docconv/PdfPages.h"
#include "gdi/Codec.h"
#include "skin/SkinFile.h"
#include "testsupport/CupsServer.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/pane/PaneWindows.h"
#include "whiteboard/pane/PrintFrame.h"

namespace whiteboard::pane {
namespace {

namespace fs = std::filesystem;
using testing::ReceivePage;
using testing::TestPane;

// Drives the save, export and print commands through a TestPane whose menu, folder dialog and
// preview are answered from fields set beforehand, such as menuChoice and chosenFolder. The tests
// fill canvases with lines or pictures, set the answers, call the command, then check what the
// pane noted or what reached the disk. Printing takes two steps: Print() builds the page list,
// then a CPrintFrame takes the pane through the prepare, begin and end messages. The constants are
// menuChoice values; 0 stands for a dismissed menu.
constexpr int kCurrentPage = 1, kCurrentDocument = 2, kAllDocuments = 3;

std::unique_ptr<XToolBackground> Picture(int w, int h, uint32_t argb) {
  gdi::Bitmap bitmap(w, h);
  bitmap.Fill(argb);
  std::vector<uint8_t> png;
  gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png);
  return std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size()));
}

// Gives a page content, which is what export and print look for when they pick pages. The page
// index counts from 0, and the page's object list takes over the line.
void AddLine(PaneCanvas& canvas, int page) {
  auto line = std::make_unique<XToolLine>();
  line->SetPoints(PointF(10, 10), PointF(60, 40));
  canvas.Content(page).Objects().AddTool(std::move(line));
}

// `pages` pages with a line each, then `empty` pages without content.
PaneCanvas* AddCanvasWithPages(TestPane& pane, const char* owner, int pages, int empty = 0) {
  // The pane takes ownership of the canvas, so the returned pointer is good only until the pane
  // removes it or is destroyed.
  auto* canvas = dynamic_cast<PaneCanvas*>(
      pane.AddCanvas(std::make_unique<PaneCanvas>(&pane, owner, os::NewGuid(), false)));
  // Another member's pages arrive as their announcements.
  for (int i = 0; i < pages + empty; ++i) {
    // Pages arrive at the end, so page i exists by the time it gets its line. With pages = 2 and
    // empty = 1, pages 0 and 1 get a line and page 2 stays blank.
    ReceivePage(*canvas);
    if (i < pages) AddLine(*canvas, i);
  }
  // Makes the first page current whatever the arrivals selected. Without any pages there is no
  // page 0 to select.
  if (pages + empty > 0) canvas->SelectPage(0);
  return canvas;
}

TEST(BoardCommands, SavingBoardFiles) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnBtnNew();
  AddLine(*pane.Own(), 0);
  AddCanvasWithPages(pane, "bob", 2);
  AddCanvasWithPages(pane, "carol", 1);
  pane.chosenFolder = dir.path() / "boards";
  fs::create_directories(pane.chosenFolder);

  // Save everything with one canvas never saved: one folder for all three.
  pane.Canvas(1)->SaveBoard(dir.path() / "bob-elsewhere.qwb");
  pane.menuChoice = kAllDocuments;
  pane.Save();
  EXPECT_EQ(pane.folderQuestions, 1);
  // Bob's board is expected in the chosen folder too, although it was just saved to a file
  // elsewhere: one canvas without a file is enough to send them all to the new folder.
  for (const char* name :
       {"alice 's Document.qwb", "bob 's Document.qwb", "carol 's Document.qwb"}) {
    EXPECT_TRUE(fs::exists(pane.chosenFolder / name)) << name;
  }
  ASSERT_EQ(pane.lastMenu.size(), 2u);
  EXPECT_EQ(pane.lastMenu[0].text, "保存“alice的文档”");
  EXPECT_EQ(pane.lastMenu[1].text, "保存全部文档");

  // Every canvas now has its file: saving all asks nothing.
  pane.Save();
  EXPECT_EQ(pane.folderQuestions, 1);

  // A board opened from a file is saved back to it without a question.
  TestPane reader(dir.path());
  // This file was written by the first save, with one line on each of bob's two pages. It is
  // opened as "QWB" here and as "qwb" below, so the type works in either case.
  const fs::path file = pane.chosenFolder / "bob 's Document.qwb";
  EXPECT_EQ(reader.OpenDocument(file.c_str(), "QWB"), 0);
  ASSERT_NE(reader.Own(), nullptr);
  EXPECT_EQ(reader.Own()->PageCount(), 2);
  EXPECT_EQ(reader.Own()->Content(1).Objects().GetCount(), 1u);
  AddLine(*reader.Own(), 1);
  reader.menuChoice = kCurrentDocument;
  reader.Save();
  EXPECT_EQ(reader.folderQuestions, 0);
  // Only a fresh pane shows what is on disk. Page 1 had one line in the file and got a second in
  // the reader, so a count of 2 proves that Save rewrote the file it had opened.
  TestPane again(dir.path());
  again.OpenDocument(file.c_str(), "qwb");
  EXPECT_EQ(again.Own()->Content(1).Objects().GetCount(), 2u);

  // A damaged board opens nothing.
  std::ofstream(dir.path() / "damaged.qwb") << "damaged\xff\xff";
  TestPane damaged(dir.path());
  damaged.OpenDocument((dir.path() / "damaged.qwb").c_str(), "qwb");
  EXPECT_EQ(damaged.GetCanvasCount(), 0);

  // Save as always asks; a cancelled folder dialog writes nothing.
  pane.chosenFolder.clear();
  // An empty chosenFolder plays the cancelled dialog. The question count goes from 1 to 2 although
  // the canvas already has a file, which is what sets SaveAs apart from Save.
  pane.menuChoice = kCurrentDocument;
  pane.SaveAs();
  EXPECT_EQ(pane.folderQuestions, 2);
}

TEST(BoardCommands, FilesStayInsideTheChosenFolder) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.chosenFolder = dir.path() / "out";
  fs::create_directories(pane.chosenFolder);
  pane.subFolder = "12345";
  // The owner's name becomes part of the file name. Taken as a path from out/12345, "../../" would
  // climb to the temporary folder itself; with each slash turned into an underscore, the dots are
  // just characters in a name.
  AddCanvasWithPages(pane, "../../escape", 1);
  pane.menuChoice = kCurrentDocument;
  pane.SaveAs();
  EXPECT_TRUE(fs::exists(pane.chosenFolder / "12345" / ".._.._escape 's Document.qwb"));
  // Counting every file below the temporary folder, not just below "out", also catches a board
  // that climbed out of the chosen folder: the one expected file must be the only one.
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(BoardCommands, ExportingPagesAsPictures) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.chosenFolder = dir.path();
  auto* canvas = AddCanvasWithPages(pane, "bob", 3, 1);  // a fourth page without content
  // Page indexes count from 0 but the menu and the file names count from 1, so index 2 is 第3页.
  canvas->SelectPage(2);

  pane.menuChoice = kCurrentPage;
  pane.ExportImage();
  EXPECT_EQ(pane.lastMenu[0].text, "保存“bob的文档”第3页");
  const fs::path folder = dir.path() / "bob 's Document";
  ASSERT_TRUE(fs::exists(folder / "第3页.png"));
  EXPECT_FALSE(fs::exists(folder / "第1页.png"));
  // Decoding the file shows that it holds a real PNG and not merely the right name.
  std::ifstream in(folder / "第3页.png", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  gdi::DecodedImage picture;
  ASSERT_EQ(gdi::DecodeImage(bytes, picture), gdi::CodecError::None);
  EXPECT_EQ(picture.format, gdi::ImageFormat::Png);

  pane.menuChoice = kCurrentDocument;
  pane.ExportImage();
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(fs::exists(folder / ("第" + std::to_string(n) + "页.png"))) << n;

  // Index 3 is the page without a line. Exporting it alone gives a message, not a blank picture.
  canvas->SelectPage(3);
  pane.menuChoice = kCurrentPage;
  pane.ExportImage();
  EXPECT_EQ(pane.messages.back(), "当前页无内容，无法保存为图片");

  TestPane empty(dir.path());
  empty.OnBtnNew();
  empty.menuChoice = kAllDocuments;
  empty.ExportImage();
  EXPECT_EQ(empty.messages.back(), "当前白板无内容，无法保存为图片");
  // The check for content comes before the folder dialog, so a user with nothing to export is not
  // asked where to put it.
  EXPECT_EQ(empty.folderQuestions, 0);
}

TEST(BoardCommands, PrintListsOrientationAndThePreviewFlag) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  auto* first = AddCanvasWithPages(pane, "bob", 2);
  AddCanvasWithPages(pane, "carol", 2, 1);  // the third: not printed
  // AddImagePage counts pages from 1, so this puts the wide picture on bob's existing first page.
  // His page count stays 2, which the list size below depends on.
  first->AddImagePage(1, Picture(300, 100, 0xFFFF0000));

  pane.menuChoice = kAllDocuments;
  pane.Print();
  EXPECT_EQ(pane.previewsOpened, 1);
  // Two pages from bob and carol's two with a line make 4. Entries 0 and 1 are bob's, so entry 2
  // is canvas 1, page 0.
  ASSERT_EQ(pane.PrintList().size(), 4u);
  EXPECT_EQ(pane.PrintList()[2]->canvas, 1);
  EXPECT_EQ(pane.PrintList()[2]->page, 0);
  ASSERT_EQ(pane.OnPreparePrinting(), 1);
  // The first page is wider than high: the whole job is landscape.
  EXPECT_EQ(pane.PrintOrientation(), ::print::Orientation::kLandscape);
  int pages = 0;
  pane.OnBeginPrinting(&pages);
  EXPECT_EQ(pages, 4);
  // Page 5 of a list of 4: a number past the end returns 0.
  EXPECT_EQ(pane.OnMyPrint(nullptr, 10, 10, 5), 0);

  // While the preview is open, Print only asks to close it.
  pane.Print();
  EXPECT_EQ(pane.messages.back(), kPreviewOpenText);
  EXPECT_EQ(pane.previewsOpened, 1);
  // The end of printing empties the list; the end of the preview is a separate call, needed before
  // Print will open another one.
  pane.OnEndPrinting();
  EXPECT_TRUE(pane.PrintList().empty());
  pane.OnEndPrintPreview();

  // A preview that could not open leaves Print usable.
  pane.previewOpens = false;
  pane.Print();
  EXPECT_FALSE(pane.IsPreviewOpen());
  pane.previewOpens = true;
  pane.Print();
  // The count covers attempts: one at the start, one that failed and this one make 3. The refused
  // Print in between did not add to it.
  EXPECT_EQ(pane.previewsOpened, 3);
  EXPECT_TRUE(pane.IsPreviewOpen());
  pane.OnEndPrintPreview();

  // A page whose canvas went since the list was made prints nothing.
  pane.menuChoice = kCurrentDocument;
  pane.SelectCanvas(1);
  pane.Print();
  // Carol's two pages. An entry names its canvas by index, so once canvas 1 is removed the entry
  // points at nothing and must be looked up again when its page is printed.
  ASSERT_EQ(pane.PrintList().size(), 2u);
  pane.RemoveCanvas(1);
  EXPECT_EQ(pane.OnMyPrint(nullptr, 10, 10, 1), 0);
  pane.OnEndPrintPreview();

  // Nothing to print: a message and the flag cleared.
  TestPane empty(dir.path());
  empty.OnBtnNew();
  empty.menuChoice = kCurrentPage;
  empty.Print();
  EXPECT_EQ(empty.messages.back(), "当前页无内容，无法打印");
  EXPECT_FALSE(empty.IsPreviewOpen());
  empty.menuChoice = 0;  // the menu dismissed
  empty.Print();
  EXPECT_FALSE(empty.IsPreviewOpen());
}

TEST(BoardCommands, ThePreviewFramesMessagesInOrder) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  AddCanvasWithPages(pane, "bob", 2);
  pane.menuChoice = kCurrentDocument;
  using M = PrintMessage;

  {  // Closed by its close box: 2030, then the preview ends with 2029, 2030.
    // Each block starts with Print() because it builds the list the frame works from and marks the
    // preview as open. The block before must have ended its preview, or Print would only ask to
    // close it.
    pane.Print();
    CPrintFrame frame(&pane, pane.LifeToken());
    ASSERT_TRUE(frame.StartPreview());
    EXPECT_EQ(frame.PageCount(), 2);
    frame.Close();
    EXPECT_EQ(frame.Sent(),
              (std::vector<M>{M::kPrepare, M::kBegin, M::kPreviewEnd, M::kEnd, M::kPreviewEnd}));
    EXPECT_FALSE(pane.IsPreviewOpen());
  }
  {  // Print pressed, then the print dialog cancelled: no begin, page or end.
    pane.Print();
    CPrintFrame frame(&pane, pane.LifeToken());
    frame.StartPreview();
    // A PrintTarget without a printer name means the dialog was cancelled, and 0 means no job. The
    // second kPrepare belongs to the real print run that follows the preview.
    EXPECT_EQ(frame.Print([] { return PrintTarget{}; }), 0);
    EXPECT_TRUE(frame.IsDestroyed());
    EXPECT_EQ(frame.Sent(), (std::vector<M>{M::kPrepare, M::kBegin, M::kPreviewEnd, M::kPrepare}));
    EXPECT_FALSE(pane.IsPreviewOpen());
  }
  {  // The owner gone: nothing is sent to it and the user is told.
    auto owner = std::make_unique<TestPane>(dir.path());
    AddCanvasWithPages(*owner, "bob", 1);
    owner->menuChoice = kCurrentDocument;
    owner->Print();
    CPrintFrame frame(owner.get(), owner->LifeToken());
    frame.StartPreview();
    // Taken while the owner still lives, to show that Print adds no message afterwards. The frame
    // learns of the owner's end from the life token, not from its pointer. The target names a
    // printer, so the failure cannot be a cancelled dialog.
    const size_t before = frame.Sent().size();
    owner.reset();
    EXPECT_EQ(frame.Print([] { return PrintTarget{"Board", ""}; }), 0);
    EXPECT_EQ(frame.error(), kOwnerClosedText);
    EXPECT_EQ(frame.Sent().size(), before);
  }
}

TEST(BoardCommands, AThreePageBoardReachesThePrinter) {
  testsupport::CupsServer cups;
  testsupport::TempDir dir;
  testsupport::TempDir out;
  cups.AddCaptureQueue("Board", out.path());

  TestPane pane(dir.path());
  pane.OnBtnNew();
  pane.OnBtnNew();
  pane.OnBtnNew();
  // A colour of its own for each page, so that a swapped, repeated or lost page shows up in the
  // print.
  const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int i = 0; i < 3; ++i) pane.Own()->AddImagePage(i + 1, Picture(300, 200, colours[i]));
  pane.menuChoice = kCurrentDocument;
  pane.Print();
  ASSERT_EQ(pane.PrintList().size(), 3u);

  CPrintFrame frame(&pane, pane.LifeToken());
  ASSERT_TRUE(frame.StartPreview());
  EXPECT_EQ(frame.Orientation(), ::print::Orientation::kLandscape);
  // Preview pages count from 1, so page 2 is the green one. Landscape A4 at 400 wide is about 283
  // high (400 × 595.28 / 841.89), which puts the pixel (200, 120) near the middle, inside the
  // picture.
  gdi::Bitmap preview = frame.RenderPreviewPage(2, 400);
  EXPECT_EQ(preview.Width(), 400);
  EXPECT_LT(preview.Height(), 400);  // landscape paper
  EXPECT_EQ(preview.GetPixel(200, 120) & 0xFFFFFF, 0x00FF00u);

  const int id = frame.Print([&] { return PrintTarget{"Board", cups.server()}; });
  ASSERT_GT(id, 0) << frame.error();
  ASSERT_EQ(cups.WaitForJob(id), 9) << cups.ErrorLog();
  EXPECT_TRUE(pane.PrintList().empty());
  EXPECT_FALSE(pane.IsPreviewOpen());

  docconv::PdfPages printed(out.path() / ("job-" + std::to_string(id) + ".out"));
  ASSERT_TRUE(printed.IsOpen());
  ASSERT_EQ(printed.PageCount(), 3);
  for (int i = 0; i < 3; ++i) {
    auto size = printed.SizeOf(i);
    ASSERT_TRUE(size);
    // A4 on its side in points: 297 mm / 25.4 × 72 = 841.89 and 210 mm / 25.4 × 72 = 595.28.
    EXPECT_NEAR(size->width_pt, 841.89, 0.5);
    EXPECT_NEAR(size->height_pt, 595.28, 0.5);
    gdi::Bitmap page = printed.Render(i, 20);
    EXPECT_EQ(page.GetPixel(page.Width() / 2, page.Height() / 2) & 0xFFFFFF, colours[i] & 0xFFFFFF)
        << i;
  }
}

// The print dialog offers the server's printers with its default chosen;
// the user's choice is where the preview's pages go.
TEST(BoardCommands, ThePrintDialogChoosesAmongTheServersPrinters) {
  // The print dialog is a skinned window, so the skin file has to be set before one is made.
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
  testsupport::CupsServer cups;
  testsupport::TempDir dir;
  testsupport::TempDir out;
  cups.AddCaptureQueue("Alpha", out.path());
  cups.AddCaptureQueue("Board", out.path());
  // The default is the queue added second, so that offering it cannot come from simply taking the
  // first one added.
  ASSERT_TRUE(::print::SetDefaultPrinter("Board", cups.server()));
  // Ask() does not return until the dialog closes, so the user's actions are posted to this thread
  // beforehand and run from the dialog's own message loop.
  auto inside = [](std::function<void()> fn) {
    ui::PostToThread(ui::GetCurrentThreadId(), std::move(fn));
  };
  auto pick = [](PrintDialogWindow& dialog, const std::string& name) {
    for (size_t i = 0; i < dialog.Printers().size(); ++i) {
      if (dialog.Printers()[i].name == name)
        dialog.GetSkinControl<LibUIDK::CSkinList>(PrintDialogWindow::kPrinters)
            ->SetCurSel(static_cast<int>(i));
    }
  };
  auto click = [](PrintDialogWindow& dialog, int id) {
    dialog.SendMessage(ui::WM_COMMAND, static_cast<ui::WPARAM>(id), 0);
  };

  {
    PrintDialogWindow dialog(cups.server());
    std::string offered;
    inside([&] {
      // Read before pick() changes the selection, or the server's default would be lost.
      offered = dialog.Printers().at(static_cast<size_t>(dialog.Chosen())).name;
      pick(dialog, "Alpha");
      click(dialog, PrintDialogWindow::kPrintButton);
    });
    const PrintTarget chosen = dialog.Ask(nullptr);
    EXPECT_EQ(offered, "Board");  // the server's default
    EXPECT_EQ(chosen.printer, "Alpha");
    EXPECT_EQ(chosen.server, cups.server());
  }
  {
    PrintDialogWindow dialog(cups.server());
    inside([&] { click(dialog, PrintDialogWindow::kCancelButton); });
    // Cancelling gives the empty printer name that CPrintFrame::Print takes as no job.
    EXPECT_TRUE(dialog.Ask(nullptr).printer.empty());
  }

  // The preview's Print asks the dialog; the default printer gets the page.
  TestPane pane(dir.path());
  pane.OnBtnNew();
  pane.Own()->AddImagePage(1, Picture(300, 200, 0xFF0000FF));
  pane.menuChoice = kCurrentDocument;
  pane.Print();
  CPrintFrame frame(&pane, pane.LifeToken());
  ASSERT_TRUE(frame.StartPreview());
  PrintDialogWindow dialog(cups.server());
  // Posted before Print, which opens the dialog through the callback below. Nothing is picked, so
  // the default printer stays chosen.
  inside([&] { click(dialog, PrintDialogWindow::kPrintButton); });
  const int id = frame.Print([&] { return dialog.Ask(nullptr); });
  ASSERT_GT(id, 0) << frame.error();
  ASSERT_EQ(cups.WaitForJob(id), 9) << cups.ErrorLog();
  docconv::PdfPages printed(out.path() / ("job-" + std::to_string(id) + ".out"));
  EXPECT_EQ(printed.PageCount(), 1);
}

}  // namespace
}  // namespace whiteboard::pane
