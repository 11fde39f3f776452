#include "emotion/EmotionDialogs.h"

#include <fstream>

#include "PaintHelpers.h"
#include "emotion/EmotionCatalogue.h"
#include "emotion/EmotionDlg.h"
#include "skin/UIWnd.h"

namespace {

using emotion::DialogX;
using emotion::DialogY;

bool Inside(const gdi::RECT& r, gdi::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

std::size_t CharCount(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// A name field: typing stops at 20 characters, whatever their byte length.
class CNameEdit : public LibUIDK::CSkinEdit {
 public:
  using CSkinEdit::CSkinEdit;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if ((msg == ui::WM_CHAR || msg == ui::WM_IME_CHAR) && wParam >= 0x20 &&
        CharCount(GetWindowText()) >= emotion::kMaxNameChars) {
      return 0;
    }
    return CSkinEdit::WindowProc(msg, wParam, lParam);
  }
};

gdi::SIZE TextSize(const gdi::Font& font, const std::string& text) {
  gdi::Bitmap scratch(1, 1);
  gdi::DC dc(&scratch);
  dc.SelectFont(font);
  return dc.GetTextExtent(text);
}

}  // namespace

// ---- The shared frame

CEmotionDialogBase::CEmotionDialogBase(HWND parent, std::string title, int widthDu, int heightDu)
    : parent_(parent),
      title_(std::move(title)),
      width_(DialogX(widthDu)),
      height_(DialogY(heightDu)) {}

CEmotionDialogBase::~CEmotionDialogBase() {
  if (m_hWnd != nullptr) DestroyWindow();
}

int CEmotionDialogBase::DoModal() {
  gdi::RECT at{0, 0, width_, height_};
  if (!CreateEx(0, RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), title_,
                ui::WS_POPUP, at, parent_, 0)) {
    return kCancel;
  }
  CenterWindow(parent_);
  ShowWindow(ui::SW_SHOW);
  ui::SetActiveWindow(m_hWnd);
  ui::ModalLoop loop(parent_);
  loop_ = &loop;
  const int result = loop.Run();
  loop_ = nullptr;
  DestroyWindow();
  if (parent_ != nullptr && ui::IsWindow(parent_)) ui::SetActiveWindow(parent_);
  return result;
}

void CEmotionDialogBase::EndDialog(int result) {
  result_ = result;
  if (loop_ != nullptr) loop_->End(result);
}

CWnd* CEmotionDialogBase::AddControl(const std::string& kind, int id, const std::string& text,
                                     int x, int y, int w, int h) {
  LibUIDK::ControlLayout layout;
  layout.kind = kind == "combo" ? "list" : kind;
  layout.id = id;
  layout.text = text;
  layout.rect = {DialogX(x), DialogY(y), DialogX(x + w), DialogY(y + h)};
  layout.alignVer = LibUIDK::TAV_CENTER;
  if (kind == "button") layout.alignHor = LibUIDK::TAH_CENTER;
  layout.font.lfHeight = 12;
  layout.font.lfFaceName = "宋体";
  layout.background = gdi::RGB(255, 255, 255);
  const gdi::COLORREF back = gdi::RGB(245, 245, 245);
  std::unique_ptr<LibUIDK::CSkinControl> control;
  if (kind == "button") {
    control = std::make_unique<LibUIDK::CSkinButton>(layout, back);
  } else if (kind == "combo") {
    control = std::make_unique<LibUIDK::CSkinCombo>(layout, back);
  } else {
    control = std::make_unique<CNameEdit>(layout, back);
  }
  if (!control->Create(m_hWnd)) return nullptr;
  controls_.push_back(std::move(control));
  return controls_.back().get();
}

std::string CEmotionDialogBase::FieldText(int id) const {
  for (const auto& c : controls_) {
    auto* combo = dynamic_cast<LibUIDK::CSkinCombo*>(c.get());
    if (combo != nullptr && combo->GetDlgCtrlID() == id) {
      return combo->GetCurSel() >= 0 ? combo->GetText(combo->GetCurSel()) : std::string();
    }
  }
  return ui::GetWindowText(GetDlgItem(id));
}

void CEmotionDialogBase::SetFieldText(int id, const std::string& text) const {
  if (HWND field = GetDlgItem(id)) ui::SetWindowText(field, text);
}

int CEmotionDialogBase::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) != 0) return -1;
  const gdi::Bitmap& close = emotion::CloseBoxPicture(false);
  closeBox_ = {width_ - close.Width(), 0, width_, close.Height()};
  BuildControls();
  OnInitDialog();
  return 0;
}

void CEmotionDialogBase::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  region_ = gdi::Region::RoundRect({0, 0, cx + 1, cy + 1}, 3, 3);
  ui::SetWindowRgn(m_hWnd, &region_, 1);
}

void CEmotionDialogBase::PaintTo(gdi::DC& dc) const {
  const int w = width_;
  dc.FillSolidRect({0, 0, w, height_}, gdi::RGB(245, 245, 245));
  dc.FillSolidRect({0, 0, w, kTitleHeight / 2}, gdi::RGB(55, 55, 55));
  dc.FillSolidRect({0, kTitleHeight / 2, w, kTitleHeight}, gdi::RGB(65, 65, 65));
  const gdi::Font font = emotion::PaintFont(13, gdi::FW_NORMAL, false);
  dc.SelectFont(font);
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::RGB(255, 255, 255));
  dc.TextOut(5, 5, title_);
  const gdi::Bitmap& close = emotion::CloseBoxPicture(closeHot_);
  emotion::DrawBitmapTransparent(dc, {closeBox_.left, closeBox_.top},
                                 {close.Width(), close.Height()}, close);
  PaintExtra(dc);
  dc.SetTextColor(gdi::RGB(10, 100, 180));
  for (const Label& label : labels_) {
    ui::RECT control{};
    HWND child = GetDlgItem(label.control);
    if (child == nullptr || !ui::GetWindowRect(child, &control)) continue;
    gdi::POINT topLeft{control.left, control.top};
    ui::ScreenToClient(m_hWnd, &topLeft);
    const gdi::SIZE size = TextSize(font, label.text);
    dc.TextOut(topLeft.x, topLeft.y - 3 - size.cy, label.text);
  }
  emotion::FrameOneRect(dc, {0, 0, w, height_}, gdi::RGB(120, 120, 120));
}

void CEmotionDialogBase::OnPaint() {
  emotion::PaintBuffered(m_hWnd, width_, height_, [this](gdi::DC& dc) { PaintTo(dc); });
}

void CEmotionDialogBase::OnClose() { EndDialog(kCancel); }

bool CEmotionDialogBase::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (ui::LOWORD(wParam)) {
    case ui::IDOK:
      if (OnOK()) EndDialog(kOk);
      return true;
    case ui::IDCANCEL:
      EndDialog(kCancel);
      return true;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
}

bool CEmotionDialogBase::InCloseBox(gdi::POINT p) const { return Inside(closeBox_, p); }

void CEmotionDialogBase::OnLButtonDown(UINT, gdi::POINT pt) {
  dragging_ = pt.y >= 0 && pt.y < kTitleHeight && !InCloseBox(pt);
}

void CEmotionDialogBase::OnMouseMove(UINT flags, gdi::POINT pt) {
  if ((flags & ui::MK_LBUTTON) != 0 && dragging_) {
    dragging_ = false;
    ui::DefWindowProc(m_hWnd, ui::WM_NCLBUTTONDOWN, 2, 0);
  }
  closeHot_ = InCloseBox(pt);
  ui::InvalidateRect(m_hWnd, &closeBox_, 0);
}

void CEmotionDialogBase::OnLButtonUp(UINT, gdi::POINT pt) {
  dragging_ = false;
  if (InCloseBox(pt)) EndDialog(kCancel);
}

bool CEmotionDialogBase::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN &&
      (msg->wParam == ui::VK_RETURN || msg->wParam == ui::VK_ESCAPE)) {
    SendMessage(ui::WM_COMMAND, msg->wParam == ui::VK_RETURN ? ui::IDOK : ui::IDCANCEL, 0);
    return true;
  }
  return CWnd::PreTranslateMessage(msg);
}

// ---- Add group

CAddGroupDlg::CAddGroupDlg(CEmotionDlg* picker, HWND parent)
    : CEmotionDialogBase(parent, "添加分组", 170, 85), picker_(picker) {}

void CAddGroupDlg::BuildControls() {
  AddControl("edit", kNameField, "", 17, 33, 135, 14);
  AddControl("button", ui::IDOK, "确定", 78, 64, 37, 14);
  AddControl("button", ui::IDCANCEL, "取消", 125, 64, 38, 14);
  labels_ = {{"分组名称", kNameField}};
}

void CAddGroupDlg::OnInitDialog() { ui::SetFocus(GetDlgItem(kNameField)); }

bool CAddGroupDlg::OnOK() {
  groupName = FieldText(kNameField);
  if (groupName == emotion::kDefaultGroup) {
    if (picker_ != nullptr) picker_->Ask("该名称为系统保留，请输入别的名称.", "Quorvane", 0);
    return false;
  }
  return true;
}

// ---- Add emoticon

CAddEmotionDlg::CAddEmotionDlg(CEmotionDlg* picker, HWND parent)
    : CEmotionDialogBase(parent, "添加表情", 248, 128), picker_(picker) {}

void CAddEmotionDlg::BuildControls() {
  AddControl("button", kChooseFile, "选择文件", 192, 29, 50, 14);
  AddControl("edit", kPathField, "", 60, 29, 125, 14);
  AddControl("combo", kGroupList, "", 60, 55, 125, 14);
  AddControl("button", kAddGroup, "添加分组", 192, 55, 50, 14);
  AddControl("edit", kNameField, "", 60, 79, 125, 14);
  AddControl("button", ui::IDOK, "确定", 150, 107, 35, 14);
  AddControl("button", ui::IDCANCEL, "取消", 208, 107, 34, 14);
  labels_ = {{"选择文件:", kPathField}, {"选择分组:", kGroupList}, {"表情名称", kNameField}};
  // The path is shown, not typed.
  ui::EnableWindow(GetDlgItem(kPathField), 0);
}

void CAddEmotionDlg::OnInitDialog() {
  previewFrame_ = {5, kTitleHeight + 5, 85, kTitleHeight + 85};
  auto* combo = dynamic_cast<LibUIDK::CSkinCombo*>(CWnd::FromHandle(GetDlgItem(kGroupList)));
  if (combo != nullptr) {
    for (const std::string& group : groups) {
      if (group != emotion::kDefaultGroup) combo->AddString(group);
    }
    if (preselected.empty() && combo->GetCount() > 0) preselected = combo->GetText(0);
    // The entry of exactly that name (a prefix search would pick "ab" for "a").
    for (int i = 0; i < combo->GetCount(); ++i) {
      if (combo->GetText(i) == preselected) combo->SetCurSel(i);
    }
  }
  if (!bytes.empty()) {
    ui::EnableWindow(GetDlgItem(kChooseFile), 0);
    gdi::DecodedImage image;
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (gdi::DecodeImage(data, image) == gdi::CodecError::None) {
      preview_ = emotion::FitInto(image.frames.front().bitmap, 78);
    }
  }
}

std::vector<std::string> CAddEmotionDlg::ListedGroups() const {
  std::vector<std::string> listed;
  auto* combo = dynamic_cast<LibUIDK::CSkinCombo*>(CWnd::FromHandle(GetDlgItem(kGroupList)));
  for (int i = 0; combo != nullptr && i < combo->GetCount(); ++i)
    listed.push_back(combo->GetText(i));
  return listed;
}

int CAddEmotionDlg::SelectedGroupIndex() const {
  auto* combo = dynamic_cast<LibUIDK::CSkinCombo*>(CWnd::FromHandle(GetDlgItem(kGroupList)));
  return combo != nullptr ? combo->GetCurSel() : -1;
}

bool CAddEmotionDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (ui::LOWORD(wParam)) {
    case kChooseFile:
      OnChooseFile();
      return true;
    case kAddGroup:
      OnAddGroupButton();
      return true;
    default:
      return CEmotionDialogBase::OnCommand(wParam, lParam);
  }
}

void CAddEmotionDlg::OnChooseFile() {
  if (picker_ == nullptr) return;
  const std::string path = picker_->ChooseFile(m_hWnd, kFilter);
  if (!path.empty()) TakeFile(path);
}

bool CAddEmotionDlg::TakeFile(const std::string& path) {
  auto say = [this](const std::string& text, const std::string& caption) {
    if (picker_ != nullptr) picker_->Ask(text, caption, 0);
    return false;
  };
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return say("打开表情文件失败.", "错误");
  const auto size = static_cast<std::size_t>(in.tellg());
  if (size == 0) return say("非法图片.", "Emotion");
  if (size > emotion::kMaxChosenPictureBytes) return say("自定义表情文件大小不得超过1MB.", "提示");
  std::string data(size, '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(size));
  const std::string type = emotion::DetectPictureExtension(data);
  gdi::DecodedImage image;
  std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (!in || type.empty() || type == "ico" ||
      gdi::DecodeImage(span, image) != gdi::CodecError::None) {
    return say("无法识别的图片格式或尺寸太大，加载失败.", "错误");
  }
  extension = type;
  filePath = path;
  SetFieldText(kPathField, path);
  preview_ = emotion::FitInto(image.frames.front().bitmap, 78);
  Invalidate(false);
  return true;
}

void CAddEmotionDlg::OnAddGroupButton() {
  if (picker_ == nullptr) return;
  CAddGroupDlg dialog(picker_, m_hWnd);
  if (picker_->RunAddGroup(dialog) != kOk || dialog.groupName.empty()) return;
  if (!picker_->AddGroup(dialog.groupName)) return;
  auto* combo = dynamic_cast<LibUIDK::CSkinCombo*>(CWnd::FromHandle(GetDlgItem(kGroupList)));
  if (combo == nullptr) return;
  combo->SetCurSel(combo->AddString(dialog.groupName));
}

bool CAddEmotionDlg::OnOK() {
  name = FieldText(kNameField);
  auto say = [this](const std::string& text, const std::string& caption) {
    if (picker_ != nullptr) picker_->Ask(text, caption, 0);
    return false;
  };
  if (filePath.empty() && bytes.empty()) return say("请选择表情文件", "提示");
  if (SelectedGroupIndex() < 0) return say("请选择或添加分组", "提示");
  const std::string group = FieldText(kGroupList);
  if (group == emotion::kDefaultGroup)
    return say("不允许添加到系统表情，请添加到自定义分组.", "Quorvane");
  chosenGroup = group;
  return true;
}

void CAddEmotionDlg::PaintExtra(gdi::DC& dc) const {
  dc.FillSolidRect(previewFrame_, gdi::RGB(255, 255, 255));
  emotion::FrameOneRect(dc, previewFrame_, gdi::RGB(200, 200, 200));
  if (preview_.IsNull()) return;
  // The whole picture, centred in the frame.
  const int x = previewFrame_.left + (80 - preview_.Width()) / 2;
  const int y = previewFrame_.top + (80 - preview_.Height()) / 2;
  dc.DrawBitmap(preview_, x, y, preview_.Width(), preview_.Height(), nullptr);
}
