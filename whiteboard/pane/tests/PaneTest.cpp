// The pane's canvases, tools, records and settings as its host sees them.
#include <gtest/gtest.h>

#include <fstream>

#include "TestPane.h"
#include "testsupport/Metafile.h"
#include "testsupport/TempDir.h"

namespace whiteboard::pane {
namespace {

namespace fs = std::filesystem;
namespace wbr = network::session::wb;
using testing::ReceivePage;
using testing::TestPane;

// Makes a canvas for another member under a fresh GUID, so two canvases never share an identity.
// AddCanvas takes ownership and returns a plain pointer, valid until that canvas is removed.
std::unique_ptr<BoardCanvas> Other(TestPane& pane, const char* owner) {
  return std::make_unique<PaneCanvas>(&pane, owner, os::NewGuid(), false);
}

TEST(Pane, NewMakesOneOwnCanvasAndAddsPages) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnCreate();
  pane.OnBtnNew();
  ASSERT_EQ(pane.GetCanvasCount(), 1);
  ASSERT_NE(pane.Own(), nullptr);
  EXPECT_EQ(pane.CurrentCanvas(), pane.Own());
  EXPECT_EQ(pane.Own()->PageCount(), 1);
  pane.OnBtnNew();
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  EXPECT_EQ(pane.Own()->PageCount(), 2);
  // Each new page is announced (a 53-byte DRAW_ADDVIEW for the own canvas)
  // and shown to the others.
  ASSERT_EQ(pane.sent.size(), 4u);
  // Every press of New sends two records, so indexes 0 and 1 belong to the first page and 2 and 3
  // to the second.
  EXPECT_EQ(pane.sent[2].op, network::session::DRAW_ADDVIEW);
  EXPECT_EQ(pane.sent[3].op, network::session::DRAW_SELVIEW);
  ASSERT_EQ(pane.sent[2].bytes.size(), 53u);
  EXPECT_EQ(pane.sent[2].bytes[wbr::kVersion], 2);
  // The own canvas is identified by the user's ID, not by a GUID made for the canvas.
  EXPECT_EQ(LoadGuid(pane.sent[2].bytes.data(), wbr::kCanvasGuid), pane.GetUserID());
  EXPECT_EQ(LoadGuid(pane.sent[2].bytes.data(), wbr::kViewGuid), pane.Own()->PageGuid(1));
  EXPECT_EQ(LoadGuid(pane.sent[3].bytes.data(), wbr::kViewGuid), pane.Own()->PageGuid(1));
  EXPECT_EQ(pane.TabCaptions(), std::vector<std::string>{"alice 's Document"});

  // While a document opens, New only tells the user.
  ASSERT_EQ(pane.PrepareToOpenDocument(), 1);
  pane.OnBtnNew();
  EXPECT_EQ(pane.Own()->PageCount(), 2);
  EXPECT_EQ(pane.messages.back(), kOpeningText);
  EXPECT_EQ(pane.PrepareToOpenDocument(), 0);
}

TEST(Pane, SelectingAndRemovingCanvases) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.AddCanvas(Other(pane, "a"));
  pane.AddCanvas(Other(pane, "b"));
  pane.AddCanvas(Other(pane, "c"));
  EXPECT_EQ(pane.CurrentCanvasIndex(), 0);  // the first canvas is selected
  EXPECT_EQ(pane.SelectCanvas(0), 1);       // already current: 1, nothing changes
  EXPECT_EQ(pane.SelectCanvas(3), 0);
  EXPECT_EQ(pane.SelectCanvas(-1), 0);
  // An empty GUID matches no canvas, so it is refused just like an index outside the range.
  EXPECT_EQ(pane.SelectCanvas(Guid{}), 0);

  // Removing the current canvas selects its left neighbour (or the new first).
  ASSERT_EQ(pane.SelectCanvas(2), 1);
  // From a, b, c with c current, removing index 2 leaves a, b and selects index 1, which is b.
  ASSERT_EQ(pane.RemoveCanvas(2), 1);
  EXPECT_EQ(pane.CurrentCanvasIndex(), 1);
  EXPECT_EQ(pane.CurrentCanvas()->OwnerName(), "b");
  ASSERT_EQ(pane.SelectCanvas(0), 1);
  // Removing index 0 from a, b has no left neighbour to fall back on, so b moves to index 0 and
  // becomes current.
  ASSERT_EQ(pane.RemoveCanvas(0), 1);
  EXPECT_EQ(pane.CurrentCanvasIndex(), 0);
  EXPECT_EQ(pane.CurrentCanvas()->OwnerName(), "b");
  EXPECT_EQ(pane.RemoveCanvas(5), 0);
  pane.DeleteContents();
  EXPECT_EQ(pane.GetCanvasCount(), 0);
  EXPECT_EQ(pane.CurrentCanvas(), nullptr);
}

TEST(Pane, CanvasControlIdsAreNeverReused) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.AddCanvas(Other(pane, "a"));
  const int first = pane.LastCanvasControlId();
  pane.RemoveCanvas(0);
  pane.AddCanvas(Other(pane, "b"));
  // The counter goes on after a removal: the second canvas gets first + 1 although the first one's
  // ID is free again.
  EXPECT_EQ(pane.LastCanvasControlId(), first + 1);
  EXPECT_GT(first, kFirstCanvasControlId);
}

TEST(Pane, ChangingTabsAnnouncesTheShownPageOnlyForTheOwnCanvasOnline) {
  // The same steps run online (0) and offline (1); only the records sent may differ.
  for (int offline : {0, 1}) {
    testsupport::TempDir dir;
    TestPane pane(dir.path(), offline);
    pane.OnBtnNew();
    auto* other = pane.AddCanvas(Other(pane, "bob"));
    ReceivePage(*other);
    // The other canvas gets a shown page too, so the silence below comes from its ownership and
    // not from having no page to announce.
    other->SelectPage(0);
    // Making the own page has already sent records; they are dropped so that the counts below
    // cover tab changes only.
    pane.sent.clear();

    pane.OnChangedTab(1);  // another member's canvas: not announced
    EXPECT_EQ(pane.CurrentCanvas(), other);
    EXPECT_TRUE(pane.sent.empty());
    pane.OnChangedTab(0);
    EXPECT_EQ(pane.CurrentCanvas(), pane.Own());
    if (offline) {
      EXPECT_TRUE(pane.sent.empty());
      // The offline round ends here, since the remaining checks need a sent record.
      continue;
    }
    ASSERT_EQ(pane.sent.size(), 1u);
    const auto& record = pane.sent[0].bytes;
    ASSERT_EQ(record.size(), 51u);
    EXPECT_EQ(record[wbr::kOperation], network::session::DRAW_SELVIEW);
    // The record is marked as live and not as replayed history.
    EXPECT_EQ(record[wbr::kIsHistory], 0);
    EXPECT_EQ(LoadGuid(record.data(), wbr::kViewGuid), pane.Own()->PageGuid(0));
    EXPECT_EQ(LoadGuid(record.data(), wbr::kCanvasGuid), pane.GetUserID());
    pane.OnChangedTab(7);  // outside the tabs: ignored
    EXPECT_EQ(pane.sent.size(), 1u);
    // The menu bar's document tabs follow, and a click on a tab changes it.
    EXPECT_EQ(pane.CanvasTabs().Selected(), 0);
    // The tab strip needs a size before the rectangle of its second tab can be used for a click.
    pane.CanvasTabs().SetClientSize(600, 24);
    const gdi::RECT second = pane.CanvasTabs().Tab(1).rect;
    pane.CanvasTabs().Click({second.left + 3, 10});
    EXPECT_EQ(pane.CurrentCanvas(), other);
    EXPECT_EQ(pane.CanvasTabs().Selected(), 1);
  }
}

// Walks through the conditions for closing a tab: first the right to close it, then the
// confirmation, and for the own canvas with changes a successful save. If one of them fails, the
// canvas stays.
TEST(Pane, ClosingTabsFollowsOwnershipAndQuestions) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnBtnNew();
  auto* other = pane.AddCanvas(Other(pane, "bob"));
  // The GUID is copied now because a confirmed close destroys the canvas, after which the pointer
  // must not be used.
  const Guid otherId = other->CanvasGuid();
  pane.sent.clear();

  pane.OnDeletedTab(1);  // not the host: refused with a message
  EXPECT_EQ(pane.GetCanvasCount(), 2);
  EXPECT_EQ(pane.messages.back(), PaneText(kTextNoPermissionToClose));

  pane.host = true;
  pane.answers = {Answer::kNo};
  pane.OnDeletedTab(1);  // "really close?" No
  EXPECT_EQ(pane.GetCanvasCount(), 2);
  EXPECT_EQ(pane.messages.back(), "Do you really want to close the 'bob' document?");

  pane.answers = {Answer::kYes};
  pane.OnDeletedTab(1);
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  EXPECT_EQ(pane.TabCaptions(), std::vector<std::string>{"alice 's Document"});
  ASSERT_EQ(pane.sent.size(), 1u);
  EXPECT_EQ(pane.sent[0].op, network::session::DRAW_CLOSECANVAS);
  EXPECT_EQ(LoadGuid(pane.sent[0].bytes.data(), wbr::kCanvasGuid), otherId);
  // The record closes the canvas as a whole, so it names no page and leaves the view GUID empty.
  EXPECT_EQ(LoadGuid(pane.sent[0].bytes.data(), wbr::kViewGuid), Guid{});

  // Unsaved changes: Cancel keeps the canvas, Yes saves to its board file.
  pane.Own()->SetModified(true);
  pane.answers = {Answer::kCancel};
  pane.OnDeletedTab(0);
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  // Yes with the folder question cancelled saved nothing: the changes stay.
  pane.answers = {Answer::kYes};
  pane.OnDeletedTab(0);
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  EXPECT_EQ(pane.folderQuestions, 1);
  // A file that cannot be written keeps the document too.
  pane.chosenFolder = dir.path() / "missing";
  pane.answers = {Answer::kYes};
  pane.OnDeletedTab(0);
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  EXPECT_TRUE(pane.messages.back().starts_with("无法写入文件")) << pane.messages.back();
  pane.chosenFolder = dir.path();
  pane.answers = {Answer::kYes};
  pane.OnDeletedTab(0);
  EXPECT_EQ(pane.GetCanvasCount(), 0);
  // The file is named after the tab caption, with the board extension added.
  EXPECT_TRUE(fs::exists(dir.path() / "alice 's Document.qwb"));
}

// Adding pages, changing tabs and closing a canvas would each send a record online. The pane is
// also made host, so that the close is really carried out and not refused before anything could be
// sent.
TEST(Pane, OfflinePanesSendNothing) {
  testsupport::TempDir dir;
  TestPane pane(dir.path(), 1);
  pane.host = true;
  pane.OnBtnNew();
  pane.OnBtnNew();
  pane.AddCanvas(Other(pane, "bob"));
  pane.OnChangedTab(1);
  pane.answers = {Answer::kYes};
  pane.OnDeletedTab(1);
  EXPECT_TRUE(pane.sent.empty());
}

TEST(Pane, SetToolMakesToolObjectsAndRepeatsThePointer) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnBtnNew();
  EXPECT_EQ(pane.SetTool(network::session::TOOL_HAND), 1);
  // No accept has reached the canvas yet. Choosing the pointer once more, while it is already the
  // tool, is what triggers it.
  EXPECT_EQ(pane.Own()->LastAccept(), -1);
  EXPECT_EQ(pane.SetTool(network::session::TOOL_HAND), 1);
  EXPECT_EQ(pane.Own()->LastAccept(), 0);  // the pending pointer is accepted
  pane.SetTool(network::session::TOOL_DEL);
  ASSERT_NE(pane.CurrentToolObject(), nullptr);
  EXPECT_EQ(pane.CurrentToolObject()->GetType(), network::session::TOOL_DEL);
  pane.Own()->SetBusy(true);
  // A busy canvas refuses the change with 0, and the tool chosen before stays in force.
  EXPECT_EQ(pane.SetTool(network::session::TOOL_PEN), 0);
  EXPECT_EQ(pane.GetToolType(), network::session::TOOL_DEL);
}

// Covers three states of the settings file: absent, present with missing or oversized values, and
// written back by a pane that goes away.
TEST(Pane, SettingsFileAndItsDefaults) {
  testsupport::TempDir dir;
  {
    TestPane pane(dir.path());
    pane.OnCreate();  // no file: the defaults
    EXPECT_EQ(pane.Styles().pen.color, 0xFF000000u);
    EXPECT_EQ(pane.Styles().pen.width, 2);
    // Colours are stored as alpha, red, green, blue from the top byte down, so the default fill is
    // a half-transparent blue.
    EXPECT_EQ(pane.Styles().fill, 0x800000FFu);
    EXPECT_EQ(pane.Styles().text, 0xFF000000u);
    EXPECT_EQ(pane.Styles().font.family, "Tahoma");
    EXPECT_EQ(pane.Styles().font.size, 12);
    EXPECT_EQ(pane.Styles().shapeType, 2);
  }
  {
    // The stream lives in its own block, so the file is flushed and closed before the next pane
    // reads it.
    std::ofstream ini(dir.path() / "WhiteBoard.ini");
    ini << "[Pen]\nAlpha=300\nRed=1\nWidth=7\nDashStyle=3\n[Font]\nName=Courier\nSize=20\nStyle=3\n"
           "Blue=512\n[ShapeType]\nShapeType=9\n";
  }
  TestPane pane(dir.path());
  pane.OnCreate();
  // Only the low byte of each part is kept: 300 is 0x12C, which leaves 0x2C. Red is 1, and green
  // and blue are not in the file and stay 0, giving 0x2C010000.
  EXPECT_EQ(pane.Styles().pen.color, 0x2C010000u);  // alpha 300 keeps 44
  EXPECT_EQ(pane.Styles().pen.width, 7);
  EXPECT_EQ(pane.Styles().pen.dashStyle, 3);
  // 512 is 0x200, whose low byte is 0. The other parts are missing from the section and keep their
  // defaults, so the text stays opaque black.
  EXPECT_EQ(pane.Styles().text, 0xFF000000u);  // blue 512 keeps 0
  EXPECT_EQ(pane.Styles().font.family, "Courier");
  EXPECT_EQ(pane.Styles().font.size, 20);
  EXPECT_EQ(pane.Styles().font.style, 3);
  EXPECT_EQ(pane.Styles().shapeType, 9);
  // Loading the settings also updates the tool box, whose line colour must match the pen.
  EXPECT_EQ(pane.ToolBox().LineWell(), 0x2C010000u);

  // Written back when the window goes, read again by the next pane.
  CGraphicsStyleSelector fill(&pane, kFillColor);
  fill.SetColorValue(0x11223344);
  pane.SetGraphicsStyle(&fill, 0, 0);
  pane.OnDestroy();
  TestPane again(dir.path());
  again.OnCreate();
  // The changed fill survives the round trip, and the values that were not touched are written
  // back as they were read.
  EXPECT_EQ(again.Styles().fill, 0x11223344u);
  EXPECT_EQ(again.Styles().pen.color, 0x2C010000u);
  EXPECT_EQ(again.Styles().font.family, "Courier");
}

TEST(Pane, DocumentInfoRecord) {
  DocumentInfo info{"/data/document/document.pptx", 42};
  auto bytes = EncodeDocumentInfo(info);
  // The path takes 520 bytes, 260 characters of two bytes each including the terminating zero, and
  // the page count the last 4.
  ASSERT_EQ(bytes.size(), 524u);
  EXPECT_EQ(bytes[0], '/');
  // The second byte is the high half of the first character, which is 0 for plain ASCII because
  // the low byte comes first.
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[520], 42);
  auto back = DecodeDocumentInfo(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, info.path);
  EXPECT_EQ(back->pages, 42);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case damages a fresh copy of the valid record in one way, so a refusal can be traced to
  // that one fault.
  const Case refused[] = {
      {"short", [](auto& b) { b.pop_back(); }},
      {"long", [](auto& b) { b.push_back(0); }},
      {"no terminating zero", [](auto& b) { std::fill(b.begin(), b.begin() + 520, 'a'); }},
      {"negative pages", [](auto& b) { b[523] = 0x80; }},
      {"pages above the cap",
       [](auto& b) {
         b[520] = 0x2D;
         b[521] = 0x01;
       }},
  };
  for (const Case& c : refused) {
    auto damaged = bytes;
    c.damage(damaged);
    EXPECT_FALSE(DecodeDocumentInfo(damaged)) << c.name;
  }
  // 259 characters fit; a longer path gives no record rather than a cut one.
  EXPECT_EQ(EncodeDocumentInfo({"/" + std::string(258, 'a'), 1}).size(), 524u);
  // With the slash this path has 260 characters, which would fill the field and leave no room for
  // the terminating zero.
  EXPECT_TRUE(EncodeDocumentInfo({"/" + std::string(259, 'a'), 1}).empty());
}

TEST(Pane, TheOwnCanvasRestoresAnEarlierImport) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.dataPath = dir.path() / "data";
  fs::create_directories(pane.dataPath / "document");
  const fs::path copy = pane.dataPath / "document" / "document.pptx";
  // The temporary stream closes at the end of the statement, so the copy is on disk before the
  // pane looks for it. One byte is enough, since the page count comes from the record and not from
  // the presentation.
  std::ofstream(copy) << "x";
  auto record = EncodeDocumentInfo({copy, 12});
  std::ofstream(pane.dataPath / "document" / "document.info", std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));

  // Making the own canvas is what picks up the stored record: its path and its 12 pages come back
  // without a document being opened.
  pane.OnBtnNew();
  EXPECT_EQ(pane.DocumentPath(), copy);
  EXPECT_EQ(pane.GetDocumentPageCount(), 12);
  EXPECT_TRUE(pane.Own()->IsSlides());

  // Closing the own canvas discards the copy and its record.
  pane.RemoveCanvas(pane.GetUserID());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(pane.dataPath / "document" / "document.info"));
  EXPECT_EQ(pane.GetDocumentPageCount(), 0);
}

// A failed open must leave nothing behind: exactly one message, no canvas, and the opening state
// ended so that New and further opens are possible again.
TEST(Pane, UnreadablePicturesAreRefusedWithAMessage) {
  testsupport::TempDir dir;
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"drawing.emf", kEmfNotReadText},
      {"broken.png", kPictureOpenFailedText},
      {"drawing.wmf", kPictureOpenFailedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPane pane(dir.path());
    const fs::path file = dir.path() / c.name;
    std::ofstream(file, std::ios::binary) << "not a picture at all";
    // The second argument is the extension without its dot, which substr(1) cuts off.
    pane.OpenDocument(file.c_str(), fs::path(c.name).extension().string().substr(1).c_str());
    ASSERT_EQ(pane.messages.size(), 1u);
    EXPECT_EQ(pane.messages[0], c.text);
    EXPECT_EQ(pane.GetCanvasCount(), 0);
    EXPECT_FALSE(pane.IsOpening());
  }
}

// The counterpart to the refused drawing.wmf: with real metafile data the same call makes the own
// canvas with one page and shows no message.
TEST(Pane, AWmfPictureOpensAsAPage) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  const fs::path file = dir.path() / "drawing.wmf";
  const std::vector<uint8_t> wmf = testsupport::RedRectangleMetafile(true);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(wmf.data()), static_cast<std::streamsize>(wmf.size()));
  pane.OpenDocument(file.c_str(), "wmf");
  EXPECT_TRUE(pane.messages.empty());
  ASSERT_EQ(pane.GetCanvasCount(), 1);
  ASSERT_NE(pane.Own(), nullptr);
  EXPECT_EQ(pane.Own()->PageCount(), 1);
  EXPECT_FALSE(pane.IsOpening());
}

TEST(Pane, ReceivedRecordsReachTheirCanvas) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  const Guid bob = os::NewGuid();
  const Guid page = os::NewGuid();
  // Builds a record with just the version, operation and two GUIDs set and all other bytes zero,
  // then wraps it the way the meeting delivers it.
  auto packet = [](int op, const Guid& canvas, const Guid& view, size_t size) {
    std::vector<uint8_t> record(size, 0);
    record[wbr::kVersion] = 2;
    record[wbr::kOperation] = static_cast<uint8_t>(op);
    StoreGuid(record.data(), wbr::kViewGuid, view);
    StoreGuid(record.data(), wbr::kCanvasGuid, canvas);
    return testing::AsReceived(record);
  };
  auto add = packet(network::session::DRAW_ADDVIEW, bob, page, 53);
  pane.ReceiveWBData(add.data(), add.size(), true);
  ASSERT_EQ(pane.GetCanvasCount(), 1);
  EXPECT_EQ(pane.GetCanvas(0)->OwnerName(), "quorvane");
  EXPECT_EQ(pane.GetCanvas(0)->PageCount(), 1);
  // A record shorter than its header is refused.
  auto shortRecord = packet(network::session::DRAW_ADDVIEW, os::NewGuid(), page, 53);
  // The 15 bytes stand in front of the record itself, which is cut to 50, one less than the
  // 51-byte header. It names a new canvas, so accepting it by mistake would raise the count to 2.
  pane.ReceiveWBData(shortRecord.data(), 15 + 50, true);
  EXPECT_EQ(pane.GetCanvasCount(), 1);
  auto close = packet(network::session::DRAW_CLOSECANVAS, bob, Guid{}, 51);
  // The close record finds its canvas by the GUID that the add record brought, and removes it
  // together with its page.
  pane.ReceiveWBData(close.data(), close.size(), true);
  EXPECT_EQ(pane.GetCanvasCount(), 0);
}

TEST(Pane, ClearingThePageAsksAndRefusesOtherMembersDocuments) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnBtnNew();
  pane.AddCanvas(Other(pane, "bob"));
  pane.SelectCanvas(1);
  // Ownership is checked before the question, so the user is told about the other member's
  // document and never asked to confirm.
  EXPECT_EQ(pane.ClearCurPage(), 0);
  EXPECT_EQ(pane.messages.back(), kNotYourDocumentText);
  pane.SelectCanvas(0);
  pane.answers = {Answer::kNo};
  // Both a refusal and the answer No give 0; only the message tells them apart.
  EXPECT_EQ(pane.ClearCurPage(), 0);
  EXPECT_EQ(pane.messages.back(), kReallyClearText);
}

TEST(Pane, FullScreenBarsSlideInAtTheEdges) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnBtnNew();
  EXPECT_FALSE(pane.OnMouseMove(0));  // not full screen: nothing
  pane.SetFullScreen(1, {0, 0, 1920, 1080});
  // In full screen the docked tool box gives way to the floating one.
  EXPECT_FALSE(pane.Bars().dockedToolBox);
  EXPECT_TRUE(pane.Bars().floatingToolBox);
  struct Case {
    int y;
    bool menu, toolbar, pages;
  };
  // The moves run in order and each starts from the bars the one before left. So 10 shows nothing
  // because 500 hid everything, while 30 keeps what 1 brought in.
  const Case moves[] = {
      {500, false, false, false},  // below 46 with a canvas: all hidden
      {10, false, false, false},   // 2..25: nothing changes
      {1, true, true, false},      // the top edge: menu and canvas tool bar
      {30, true, true, false},     // 26..45 with a canvas: kept
      {1057, false, false, true},  // the bottom band: the page bar
      {46, false, false, false},
  };
  for (const Case& m : moves) {
    pane.OnMouseMove(m.y);
    EXPECT_EQ(pane.Bars().menuBar, m.menu) << m.y;
    EXPECT_EQ(pane.Bars().canvasToolbar, m.toolbar) << m.y;
    EXPECT_EQ(pane.Bars().pageBar, m.pages) << m.y;
  }
  pane.DeleteContents();
  pane.OnMouseMove(1);
  // The same position that kept both bars with a canvas now hides the menu bar, while the canvas
  // tool bar, shown by the move to 1, stays.
  pane.OnMouseMove(30);  // without a canvas only the menu bar goes
  EXPECT_FALSE(pane.Bars().menuBar);
  EXPECT_TRUE(pane.Bars().canvasToolbar);
  pane.SetFullScreen(0, {});
  // Leaving full screen puts every bar back to its default, whatever was slid in before.
  EXPECT_EQ(pane.Bars(), PaneBars{});

  pane.SetProgressPos(140);
  // Positions above 100 are cut to 100, and a finished progress bar is hidden.
  EXPECT_EQ(pane.ProgressPos().percent, 100);
  EXPECT_FALSE(pane.ProgressPos().visible);
  pane.ShowCanvasToolbar(false);
  EXPECT_FALSE(pane.IsShowCanvasToolbar());
}

TEST(Pane, RetryTimersCountDown) {
  struct RetryPane : TestPane {
    using TestPane::TestPane;
    int attempts = 0;
    // The first attempt fails and the second succeeds, so the test passes through both the
    // countdown and the stop.
    bool ConnectToServer() override { return ++attempts >= 2; }
    int GetRetryDelay() override { return 3; }
  };
  testsupport::TempDir dir;
  RetryPane pane(dir.path());
  // The host runs both timers on the pane's window.
  ui::HWND window = ui::CreateWindowEx(
      0, "", "pane", ui::WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr,
      [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) { return ui::DefWindowProc(h, m, w, l); });
  ASSERT_NE(window, nullptr);
  pane.SetWindow(window);
  // The timers are really set on the window, so that a failing KillTimer later proves that the
  // pane itself stopped them.
  ui::SetTimer(window, 2, 1000);
  ui::SetTimer(window, 4, 1000);
  pane.OnTimer(2);  // first attempt fails: three ticks to the next
  EXPECT_EQ(pane.attempts, 1);
  pane.OnTimer(2);
  pane.OnTimer(2);
  EXPECT_EQ(pane.attempts, 1);
  // With a delay of 3, the first tick after the failure leaves 2, the next leaves 1, and this one
  // reaches 0 and tries again.
  pane.OnTimer(2);
  EXPECT_EQ(pane.attempts, 2);
  // Connected: timer 2 is stopped, timer 4 runs until its own success.
  EXPECT_FALSE(ui::KillTimer(window, 2));
  // A single tick is enough for timer 4 to succeed here and be stopped.
  pane.OnTimer(4);
  EXPECT_FALSE(ui::KillTimer(window, 4));
  // The pane lets go of the window before it is destroyed, so that it keeps no dead handle.
  pane.SetWindow(nullptr);
  ui::DestroyWindow(window);
  pane.OnBtnFullScreen();
  EXPECT_EQ(pane.fullScreenModes, std::vector<int>{2});
}

}  // namespace
}  // namespace whiteboard::pane
