// Cls_powerpoint: the slides of a presentation as picture files at 0.85
// times the slide size (points taken as pixels).
#include <cfenv>
#include <cmath>
#include <limits>

#include "ObjectCount.h"
#include "OfficeDocument.h"
#include "com/OfficeExport.h"
#include "gdi/Codec.h"

namespace docexport {
namespace {

// A slide of 720 x 540 pt gives a picture of 612 x 459 pixels.
constexpr double kExportScale = 0.85;

// Rounded to a 16-bit integer, halves to the even neighbour.
std::optional<int16_t> ToInt16(double value) {
  // Halves go to the even neighbour, so 612.5 becomes 612 and 613.5 becomes 614.
  double rounded = std::nearbyint(value);  // the default mode rounds halves to even
  // Written as a negated "in range" test so that NaN, for which both comparisons are false, is
  // refused as well.
  if (!(rounded >= std::numeric_limits<int16_t>::min() &&
        rounded <= std::numeric_limits<int16_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int16_t>(rounded);
}

// Takes the name by value because it is upper-cased in place, so "png" and "PNG" both match. An
// unknown name gives no format, which func_ExportPage reports as false.
std::optional<gdi::ImageFormat> FormatOfFilter(std::string filter) {
  // toupper is undefined for negative values, so each char goes through unsigned char first.
  for (auto& c : filter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (filter == "BMP") return gdi::ImageFormat::Bmp;
  if (filter == "PNG") return gdi::ImageFormat::Png;
  if (filter == "JPG" || filter == "JPEG") return gdi::ImageFormat::Jpeg;
  if (filter == "GIF") return gdi::ImageFormat::Gif;
  if (filter == "TIF" || filter == "TIFF") return gdi::ImageFormat::Tiff;
  return std::nullopt;
}

class ClsPowerpoint final : public com::_Cls_powerpoint, public com::RefCounted<ClsPowerpoint> {
 public:
  ClsPowerpoint() { ++LiveObjects(); }
  ~ClsPowerpoint() { --LiveObjects(); }

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (iid != com::IID_IUnknown && iid != com::IID__Cls_powerpoint) return com::E_NOINTERFACE;
    *object = static_cast<com::_Cls_powerpoint*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return com::S_OK;
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }

  int16_t func_Load(const std::string& pptname) override {
    if (!document_) document_ = std::make_unique<OfficeDocument>();
    document_->Close();
    auto pdf = document_->ConvertWithOffice(pptname, "pdf", "slides");
    std::optional<docconv::PageSize> size;
    // The first slide's size stands for the whole presentation: func_ExportPage draws every page
    // to this width and height.
    if (!pdf.empty() && document_->OpenPages(pdf)) size = document_->pages()->SizeOf(0);
    auto width = size ? ToInt16(size->width_pt * kExportScale) : std::nullopt;
    auto height = size ? ToInt16(size->height_pt * kExportScale) : std::nullopt;
    // The size tests come first because pages() may be null; once both numbers exist, a PDF is
    // open. The page count must fit the 16-bit return value. On failure the document is dropped
    // with its work folder, so later exports return false until a load succeeds.
    if (!width || !height || *width < 1 || *height < 1 || document_->pages()->PageCount() > 32767) {
      document_.reset();
      return -1;
    }
    width_ = *width;
    height_ = *height;
    return static_cast<int16_t>(document_->pages()->PageCount());
  }

  bool func_Unload() override {
    document_.reset();
    return true;
  }

  bool func_ExportPage(int16_t index, const std::string& outputName,
                       const std::string& filter) override {
    if (!document_ || !document_->pages()) return false;
    auto format = FormatOfFilter(filter);
    // Callers count slides from 1, while the PDF's pages count from 0.
    if (!format || index < 1 || index > document_->pages()->PageCount()) return false;
    auto picture = document_->pages()->RenderToSize(index - 1, width_, height_);
    if (picture.IsNull()) return false;
    std::vector<uint8_t> bytes;
    if (gdi::EncodeImage(picture, *format, 90, bytes) != gdi::CodecError::None) return false;
    return WriteFile(outputName, bytes);
  }

 private:
  std::unique_ptr<OfficeDocument> document_;
  int16_t width_ = 0;
  int16_t height_ = 0;
};

}  // namespace

com::HRESULT MakeClsPowerpoint(const com::IID& iid, void** object) {
  auto* made = new ClsPowerpoint;
  com::HRESULT hr = made->QueryInterface(iid, object);
  // Gives up the creator's reference. After a successful QueryInterface the caller's reference
  // keeps the object alive; after a failed one nothing does.
  made->Release();
  return hr;
}

}  // namespace docexport
