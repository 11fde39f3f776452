// The page's side of its in-place text editor: where the editor shows, what
// it shows, and what its end does.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "network/session/WhiteBoardRecordText.h"
#include "os/CodePage.h"
#include "ui/Message.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/DrawView.h"

using whiteboard::ARGB;
using whiteboard::CanvasHost;
using whiteboard::RectF;
using whiteboard::SizeF;

namespace {

// Timer of the page window that tells the user about a cut text once the
// edit has ended (not from inside the focus change that ended it).
constexpr ui::UINT_PTR kCutMessageTimer = 3;

// The least height of a box being edited: the editor's margins and one
// line, with more room at small zooms where the line's pixels round up.
float LeastBoxHeight(const gdi::plus::Font& font, float zoom) {
  const int extra = zoom < 0.6f ? 12 : zoom < 0.9f ? 8 : 4;
  return static_cast<float>(2 * CWhiteBoardRichEditCtrl::kInset +
                            std::abs(font.GetLogFont().lfHeight) + extra);
}

}  // namespace

bool CDrawView::EditorHoldsText() const {
  return editor_ && editor_->IsShown() && !editor_->ReadEditorText().empty();
}

void CDrawView::OpenTextEditor(XToolDraw* object) {
  auto* box = dynamic_cast<XToolCustom*>(object);
  const ui::HWND window = canvas_->PageWindow();
  if (!box || !window || !ui::IsWindow(window)) return;
  if (editor_ && ui::GetParent(editor_->GetHWND()) != window) editor_.reset();
  if (!editor_) {
    editor_ = std::make_unique<CWhiteBoardRichEditCtrl>(this);
    if (!editor_->CreateEditor(window)) {
      editor_.reset();
      return;
    }
    editor_->Text().SetTextLimit(static_cast<int>(kMaxEditCharacters));
  }
  const float zoom = GetZoomFactor();
  // The box takes at least a line's height and the editor's least width.
  const float least = LeastBoxHeight(box->GetFont(), zoom);
  RectF bounds;
  box->GetBounds(bounds, true);
  SizeF size{bounds.Width, bounds.Height};
  if (size.Width == 0) size.Width = static_cast<float>(CWhiteBoardRichEditCtrl::kMinWidth);
  if (size.Width < least) size.Width = least;
  if (size.Height < least) size.Height = least;
  if (size.Width != bounds.Width || size.Height != bounds.Height) {
    box->MoveResize(size, 0, 0);
    box->GetBounds(bounds, true);
  }
  editor_->SetGrowable(box->GetShapeType() == 0);
  PlaceTextEditor(*box);
  richedit::CRichEditWindowless& text = editor_->Text();
  const std::string shown = network::session::wb::RecordTextToUtf8(box->GetText());
  text.SetTextLimit(std::max(static_cast<int>(kMaxEditCharacters),
                             static_cast<int>(richedit::DecodeUtf8(shown).size())));
  text.ReplaceAllText(shown);
  if (richedit::TextDocument* doc = text.Document())
    doc->SetSelection(doc->Length(), doc->Length());
  ui::ShowWindow(editor_->GetHWND(), ui::SW_SHOW);
  editor_->StartEditing();
}

void CDrawView::PlaceTextEditor(XToolCustom& box) {
  ARGB color = 0xFF000000;
  box.GetTextColor(color);
  editor_->SetTextStyle(box.GetFont(), color, GetZoomFactor());
  RectF bounds;
  box.GetBounds(bounds, true);
  int left = 0, top = 0, right = 0, bottom = 0;
  PageRectToDevice(bounds, left, top, right, bottom);
  ui::SetWindowPos(editor_->GetHWND(), ui::HWND_TOP, left, top, right - left, bottom - top,
                   ui::SWP_NOACTIVATE);
}

void CDrawView::OnEditSizeChanged() {
  if (!editor_ || !editor_->IsShown()) return;
  UpdatePageExtent(false);
  Invalidate(true);
  ui::InvalidateRect(editor_->GetHWND(), nullptr, 0);
}

void CDrawView::OnRichEditDone(const std::string& text) {
  SizeF size;
  if (editor_) {
    // The box fits the text as the editor laid it out, in page units.
    const ui::SIZE natural = editor_->Text().MeasureText();
    const float zoom = std::max(GetZoomFactor(), 0.01f);
    const int margins = 2 * CWhiteBoardRichEditCtrl::kInset;
    size = SizeF{(natural.cx + margins) / zoom, (natural.cy + margins) / zoom};
    editor_->Text().ReplaceAllText("");
  }
  if (!OnEditEnd(os::Utf8ToGbkLossy(text), size)) return;
  const ui::HWND window = canvas_->PageWindow();
  if (!window || !ui::IsWindow(window)) {
    Host()->MessageBox(kTextCutMessage);
    return;
  }
  CanvasHost* host = Host();
  ui::SetTimer(window, kCutMessageTimer, 1,
               [host](ui::HWND hwnd, ui::UINT, ui::UINT_PTR id, ui::DWORD) {
                 ui::KillTimer(hwnd, id);
                 host->MessageBox(kTextCutMessage);
               });
}
