/*
 * Renders a picture file into a new bitmap by creating the control through its class id, loading
 * the file into it and drawing it at the extent it reports.
 */
#include "os/CodePage.h"
#include "pictolay/Pictolay.h"

namespace pictolay {

std::shared_ptr<const gdi::Bitmap> RenderControlPicture(const std::string& fileName,
                                                        const std::string& filePath, int system) {
  IPictolay* control = nullptr;
  if (com::CoCreateInstance(CLSID_Pictolay, nullptr, IID_IPictolay,
                            reinterpret_cast<void**>(&control)) != com::S_OK ||
      !control)
    return nullptr;
  std::shared_ptr<gdi::Bitmap> picture;
  int loaded = 0;
  // The call gives S_OK even for a file that does not load, so the flag is tested as well; without
  // it null is returned.
  if (control->LoadFromFile(os::Utf8ToUtf16Lossy(fileName), os::Utf8ToUtf16Lossy(filePath), system,
                            &loaded) == com::S_OK &&
      loaded) {
    const gdi::SIZE extent = control->GetExtent();
    picture = std::make_shared<gdi::Bitmap>(extent.cx, extent.cy);
    picture->Fill(0x00000000);  // transparent where the picture is
    gdi::plus::Graphics graphics(picture.get());
    control->Draw(graphics, gdi::RECT{0, 0, extent.cx, extent.cy});
  }
  control->Release();
  return picture;
}

}  // namespace pictolay
