/*
 * Edits a font (face, size, bold, italic, underline, colour) and sends it to a target window as a
 * rich edit character format. The members hold the current font; the setters load them and refresh
 * the controls without touching the target. A user's choice goes the other way: OnCommand updates
 * one member and Apply then builds and sends the whole format. The size is kept as a number that
 * kTwipsPerSize converts to and from the format's height.
 */
#include "widgets/FontSettingWnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "richedit/RichEdit.h"
#include "widgets/ColorDialog.h"

namespace {

constexpr int kMinSize = 13;
constexpr int kMaxSize = 30;
constexpr size_t kMaxFaceBytes = 255;

const char* const kFaces[] = {"宋体",     "新宋体",   "幼圆",     "隶书", "楷体", "仿宋",
                              "华文楷体", "华文宋体", "微软雅黑", "黑体", "Arial"};

}  // namespace

CUIFontSettingWnd::CUIFontSettingWnd(HWND target) : CUIWnd(nullptr), m_target(target) {}

int CUIFontSettingWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  // Offers 13 to 30 inclusive, 18 entries, as plain decimal text that OnCommand turns back into a
  // number.
  if (auto* sizes = GetSkinControl<LibUIDK::CSkinList>(kSizeList))
    for (int s = kMinSize; s <= kMaxSize; ++s) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", s);
      sizes->AddString(text);
    }
  if (auto* faces = GetSkinControl<LibUIDK::CSkinList>(kFaceList))
    for (const char* f : kFaces) faces->AddString(f);
  return 0;
}

bool CUIFontSettingWnd::Checked(int id) const {
  auto* b = GetSkinControl<LibUIDK::CSkinButton>(id);
  return b && b->GetCheck() != 0;
}

// Brings the controls in line with the members. A size such as 12, which the list does not offer,
// still stays in m_size and is sent by the next Apply.
void CUIFontSettingWnd::ShowState() {
  if (auto* faces = GetSkinControl<LibUIDK::CSkinList>(kFaceList)) faces->SelectString(-1, m_face);
  if (auto* sizes = GetSkinControl<LibUIDK::CSkinList>(kSizeList))
    sizes->SelectString(-1, std::to_string(m_size));
  const std::pair<int, bool> checks[] = {
      {kBold, m_bold}, {kItalic, m_italic}, {kUnderline, m_underline}};
  for (auto [id, on] : checks)
    if (auto* b = GetSkinControl<LibUIDK::CSkinButton>(id)) b->SetCheck(on ? 1 : 0);
}

void CUIFontSettingWnd::SetFontStyle(const std::string& face, int size, bool bold, bool italic,
                                     bool underline, gdi::COLORREF color) {
  m_face = face;
  m_size = size;
  m_bold = bold;
  m_italic = italic;
  m_underline = underline;
  m_color = color;
  ShowState();
}

// Takes over size, effects and colour without looking at dwMask, so the caller must have filled
// them in.
void CUIFontSettingWnd::SetFromCharFormat(const richedit::CHARFORMATA& format) {
  // The name may fill the whole array without a terminating zero, so the length is bounded. An
  // empty name keeps the current face.
  const size_t faceLength = strnlen(format.szFaceName, richedit::kFaceSize);
  if (faceLength > 0) m_face.assign(format.szFaceName, faceLength);
  // Integer division drops a remainder, so a height between two sizes is rounded down.
  m_size = format.yHeight / kTwipsPerSize;
  m_bold = (format.dwEffects & richedit::CFE_BOLD) != 0;
  m_italic = (format.dwEffects & richedit::CFE_ITALIC) != 0;
  m_underline = (format.dwEffects & richedit::CFE_UNDERLINE) != 0;
  m_color = format.crTextColor;
  ShowState();
}

void CUIFontSettingWnd::BuildCharFormat(richedit::CHARFORMATA* format) const {
  // Zeroing also supplies the terminating zero for the face name copied below.
  std::memset(format, 0, sizeof *format);
  // The control uses the size to recognise which version of the structure it was given.
  format->cbSize = sizeof *format;
  format->dwMask = richedit::CFM_FACE | richedit::CFM_SIZE | richedit::CFM_COLOR |
                   richedit::CFM_BOLD | richedit::CFM_ITALIC | richedit::CFM_UNDERLINE;
  // The conditional yields a temporary string, which the const reference keeps alive to the end of
  // the function.
  const std::string& face = m_face.empty() ? std::string("Arial") : m_face;
  // Up to 31 bytes, cut at a character boundary so the name stays valid
  // UTF-8.
  size_t n = std::min(face.size(), static_cast<size_t>(richedit::kFaceSize - 1));
  while (n > 0 && n < face.size() && (static_cast<unsigned char>(face[n]) & 0xC0) == 0x80) --n;
  // Twelve 3-byte characters make 36 bytes: the limit gives 31, byte 31 is a continuation byte, so
  // n steps back to 30 and ten whole characters are copied.
  std::memcpy(format->szFaceName, face.data(), n);
  format->yHeight = m_size * kTwipsPerSize;
  format->crTextColor = m_color;
  format->dwEffects = (m_bold ? richedit::CFE_BOLD : 0u) | (m_italic ? richedit::CFE_ITALIC : 0u) |
                      (m_underline ? richedit::CFE_UNDERLINE : 0u);
}

// SCF_DEFAULT changes the control's default format rather than that of the selection. SendMessage
// returns after the message is handled, so a local structure is enough.
void CUIFontSettingWnd::Apply() {
  richedit::CHARFORMATA format;
  BuildCharFormat(&format);
  if (m_target)
    ui::SendMessage(m_target, richedit::EM_SETCHARFORMAT, richedit::SCF_DEFAULT,
                    reinterpret_cast<LPARAM>(&format));
}

// Writes to chosen only when the dialog is confirmed; a cancel leaves it alone and returns false.
bool CUIFontSettingWnd::ChooseColor(gdi::COLORREF initial, gdi::COLORREF* chosen) {
  CColorDialog dialog(initial, 0, m_hWnd);
  if (dialog.DoModal() != ui::IDOK) return false;
  *chosen = dialog.GetColor();
  return true;
}

// A case that changes a member breaks out to Apply. A list without a selection or a cancelled
// colour dialog returns early, handled but with nothing sent.
bool CUIFontSettingWnd::OnCommand(WPARAM wParam, LPARAM) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  switch (id) {
    case kBold:
      m_bold = Checked(kBold);
      break;
    case kItalic:
      m_italic = Checked(kItalic);
      break;
    case kUnderline:
      m_underline = Checked(kUnderline);
      break;
    case kFaceList: {
      auto* faces = GetSkinControl<LibUIDK::CSkinList>(kFaceList);
      if (!faces || faces->GetCurSel() < 0) return true;
      m_face = faces->GetText(faces->GetCurSel()).substr(0, kMaxFaceBytes);
      break;
    }
    case kSizeList: {
      auto* sizes = GetSkinControl<LibUIDK::CSkinList>(kSizeList);
      if (!sizes || sizes->GetCurSel() < 0) return true;
      const std::string text = sizes->GetText(sizes->GetCurSel());
      // An empty entry keeps the old size, where atoi would have made it 0.
      if (!text.empty()) m_size = std::atoi(text.c_str());
      break;
    }
    case kColor: {
      gdi::COLORREF chosen = m_color;
      if (!ChooseColor(m_color, &chosen)) return true;
      m_color = chosen;
      break;
    }
    default:
      return false;
  }
  Apply();
  return true;
}
