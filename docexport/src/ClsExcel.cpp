// Cls_excel: the sheets of a workbook as pictures of their content areas.
//
// The workbook is saved by the office suite once as flat XML (for its sheets
// and which of them are hidden) and once, from that copy, as a PDF with one
// page per sheet cut to the sheet's used area; sheet n is page n.
#include <cmath>
#include <optional>

#include "ObjectCount.h"
#include "OfficeDocument.h"
#include "SheetList.h"
#include "com/OfficeExport.h"
#include "gdi/Codec.h"

namespace docexport {
namespace {

constexpr const char* kSingleSheetPages =
    R"(pdf:calc_pdf_Export:{"SinglePageSheets":{"type":"boolean","value":"true"}})";
// Sheets are pictured at screen resolution.
constexpr double kScreenDpi = 96.0;
// Pictures taller than this are cut to their first rows.
constexpr double kTallestPicture = 3000;
// A page thinner than this holds no cell content.
constexpr double kEmptyPagePt = 1.0;

class ClsExcel final : public com::_Cls_excel, public com::RefCounted<ClsExcel> {
 public:
  ClsExcel() { ++LiveObjects(); }
  ~ClsExcel() { --LiveObjects(); }

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (iid != com::IID_IUnknown && iid != com::IID__Cls_excel) return com::E_NOINTERFACE;
    *object = static_cast<com::_Cls_excel*>(this);
    AddRef();
    return com::S_OK;
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }

  int16_t func_Load(const std::string& excelName) override {
    if (!document_) document_ = std::make_unique<OfficeDocument>();
    document_->Close();
    sheets_.clear();
    auto flat = document_->ConvertWithOffice(excelName, "fods", "flat");
    auto sheets = flat.empty() ? std::nullopt : ReadSheetList(flat);
    auto pdf = flat.empty() ? std::filesystem::path()
                            : document_->ConvertWithOffice(flat, kSingleSheetPages, "pages");
    if (!sheets || sheets->empty() || pdf.empty() || !document_->OpenPages(pdf) ||
        document_->pages()->PageCount() != static_cast<int>(sheets->size()) ||
        sheets->size() > 32767) {
      document_.reset();
      return -1;
    }
    sheets_ = std::move(*sheets);
    return static_cast<int16_t>(sheets_.size());
  }

  bool func_Unload() override {
    document_.reset();
    sheets_.clear();
    return true;
  }

  int16_t func_ExportPage(int16_t index, const std::string& outputName) override {
    if (!document_ || !document_->pages()) return com::kExportNothing;
    if (index < 1 || index > static_cast<int>(sheets_.size())) return com::kExportError;
    if (sheets_[index - 1].hidden) return com::kExportHiddenSheet;
    auto size = document_->pages()->SizeOf(index - 1);
    if (!size) return com::kExportError;
    if (size->width_pt < kEmptyPagePt || size->height_pt < kEmptyPagePt) return com::kExportNothing;
    // The office suite shrinks a page too long for PDF; drawn larger again,
    // the sheet keeps its screen size.
    const SheetInfo& sheet = sheets_[index - 1];
    double dpi = kScreenDpi;
    if (sheet.used_rows_pt > size->height_pt * 1.01) dpi *= sheet.used_rows_pt / size->height_pt;
    // A sheet longer than kCountedRows rows and kTallestPicture pixels is
    // written with its first kCountedRows rows only.
    int max_height = 0;
    if (sheet.rows > kCountedRows && sheet.used_rows_pt * kScreenDpi / 72.0 > kTallestPicture)
      max_height = static_cast<int>(std::ceil(sheet.counted_rows_pt * kScreenDpi / 72.0));
    auto picture = document_->pages()->RenderTop(index - 1, dpi, max_height);
    if (picture.IsNull()) return com::kExportError;
    std::vector<uint8_t> png;
    if (gdi::EncodeImage(picture, gdi::ImageFormat::Png, 0, png) != gdi::CodecError::None ||
        !WriteFile(outputName, png)) {
      return com::kExportError;
    }
    // A positive count says a picture was written: the length of the area's
    // address as "$A$1:$<column>$<row>" would be, here the sheet's name length
    // plus one, which is never 0.
    return static_cast<int16_t>(std::min<size_t>(sheets_[index - 1].name.size() + 1, 32767));
  }

 private:
  std::unique_ptr<OfficeDocument> document_;
  std::vector<SheetInfo> sheets_;
};

}  // namespace

com::HRESULT MakeClsExcel(const com::IID& iid, void** object) {
  auto* made = new ClsExcel;
  com::HRESULT hr = made->QueryInterface(iid, object);
  made->Release();
  return hr;
}

}  // namespace docexport
