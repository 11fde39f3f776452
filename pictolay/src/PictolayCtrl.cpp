/*
 * Implements a reference-counted control that shows one picture file, and registers its class for
 * creation by class id or ProgID. Loading from a file and restoring saved properties both store
 * the name, path and flag first and then go through LoadPicture. That sets the picture and the
 * extent which GetExtent and Draw work from.
 */
#include <memory>

#include "os/CodePage.h"
#include "pictolay/Pictolay.h"

namespace pictolay {

const com::CLSID CLSID_Pictolay = com::GuidOf("{9629E33D-1C3D-48B5-A0F0-323E53D541B5}");
const com::IID IID_IPictolay = com::GuidOf("{3932D1E6-2898-4C79-8F37-B6C2DF861F10}");

namespace {

class PictolayCtrl final : public IPictolay, public com::RefCounted<PictolayCtrl> {
 public:
  com::HRESULT QueryInterface(const com::IID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (iid != com::IID_IUnknown && iid != IID_IPictolay) return com::E_NOINTERFACE;
    *object = static_cast<IPictolay*>(this);
    AddRef();
    return com::S_OK;
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }

  com::HRESULT LoadFromFile(const std::u16string& fileName, const std::u16string& filePath,
                            int system, int* retval) override {
    if (!retval) return com::E_POINTER;
    props_.filename = os::Utf16ToUtf8Lossy(fileName);
    props_.filepath = os::Utf16ToUtf8Lossy(filePath);
    props_.system = system;
    *retval = LoadPicture() ? 1 : 0;
    return com::S_OK;
  }
  com::HRESULT GetFileName(std::u16string* retval) override {
    if (!retval) return com::E_POINTER;
    *retval = os::Utf8ToUtf16Lossy(props_.filename);
    return com::S_OK;
  }
  com::HRESULT GetFilePath(std::u16string* retval) override {
    if (!retval) return com::E_POINTER;
    *retval = os::Utf8ToUtf16Lossy(props_.filepath);
    return com::S_OK;
  }
  com::HRESULT GetSystem(int* retval) override {
    if (!retval) return com::E_POINTER;
    *retval = props_.system;
    return com::S_OK;
  }

  gdi::SIZE GetExtent() const override { return extent_; }

  void Draw(gdi::plus::Graphics& graphics, const gdi::RECT& bounds) override {
    // After a failed load the extent may still be that of an earlier picture while no picture is
    // held, so nothing is drawn.
    if (!picture_) return;
    const gdi::Bitmap* frame = picture_->ActiveFrame();
    if (!frame) return;
    const float w = static_cast<float>(frame->Width()), h = static_cast<float>(frame->Height());
    // Only the corner of the bounds is used: a 30 x 20 frame at left 10, top 5 covers x 10 to 39
    // and y 5 to 24, unscaled.
    graphics.DrawImage(
        *frame,
        gdi::plus::RectF{static_cast<float>(bounds.left), static_cast<float>(bounds.top), w, h},
        gdi::plus::RectF{0, 0, w, h});
  }

  com::HRESULT SaveProperties(PictolayProperties* out) override {
    if (!out) return com::E_POINTER;
    *out = props_;
    return com::S_OK;
  }
  com::HRESULT LoadProperties(const PictolayProperties& in) override {
    props_ = in;
    if (!props_.filepath.empty()) LoadPicture();
    return com::S_OK;
  }

 private:
  // Replaces the picture by the file's first frame; the extent follows a
  // picture that loaded and stays as it was otherwise.
  bool LoadPicture() {
    picture_.reset();
    if (props_.filepath.empty()) return false;
    auto image = gdi::plus::Image::FromFile(props_.filepath);
    if (!image || image->GetLastStatus() != gdi::plus::Ok || !image->ActiveFrame()) return false;
    image->SelectActiveFrame(0);
    extent_ = {static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight())};
    picture_ = std::move(image);
    return true;
  }

  PictolayProperties props_;
  gdi::SIZE extent_{1, 1};
  std::unique_ptr<gdi::plus::Image> picture_;
};

com::HRESULT CreatePictolay(const com::IID& iid, void** object) {
  auto* control = new PictolayCtrl;
  // The new object starts with one reference. QueryInterface adds a second on success and Release
  // drops the first, leaving the caller's; on failure Release reaches zero and deletes the object.
  com::HRESULT hr = control->QueryInterface(iid, object);
  control->Release();
  return hr;
}

// Must stay below CLSID_Pictolay: statics of one file are initialised in order of definition, and
// the registration reads that id.
const bool g_registered = RegisterPictolay();

}  // namespace

bool RegisterPictolay() {
  com::CLSID known{};
  // A second registration would be refused, so a ProgID that is already known counts as success
  // and the function can be called repeatedly.
  if (com::SUCCEEDED(com::CLSIDFromProgID(kProgId, &known))) return true;
  return com::RegisterClassObject(CLSID_Pictolay, kProgId, CreatePictolay);
}

}  // namespace pictolay
