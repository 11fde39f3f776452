// The image control: an in-process component that shows one picture file in
// rich-edit chat text. The chat input box creates one per inserted picture
// or emoticon by class id, loads the file through IPictolay and reads the
// name and path back when the message is sent. The control draws still
// pictures (the first frame of an animation) at their own size.
//
// The class registers itself with the component table when the library is
// loaded. A control is used on the thread of the rich edit that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "com/Com.h"
#include "gdi/Plus.h"

#define PICTOLAY_API __attribute__((visibility("default")))

namespace pictolay {

// "{9629E33D-1C3D-48B5-A0F0-323E53D541B5}"
PICTOLAY_API extern const com::CLSID CLSID_Pictolay;
// "{3932D1E6-2898-4C79-8F37-B6C2DF861F10}"
PICTOLAY_API extern const com::IID IID_IPictolay;
inline constexpr const char* kProgId = "PICTOLAY.PictolayCtrl.1";

// The control's persistent properties ("filename", "filepath", "system").
struct PictolayProperties {
  std::string filename;
  std::string filepath;
  int32_t system = 0;
  bool operator==(const PictolayProperties&) const = default;
};

class IPictolay : public com::IUnknown {
 public:
  // Stores the name, path and system flag and loads the picture from the
  // path; *retval is non-zero when it loaded. S_OK even when it did not.
  virtual com::HRESULT LoadFromFile(const std::u16string& fileName, const std::u16string& filePath,
                                    int system, int* retval) = 0;
  virtual com::HRESULT GetFileName(std::u16string* retval) = 0;
  virtual com::HRESULT GetFilePath(std::u16string* retval) = 0;
  virtual com::HRESULT GetSystem(int* retval) = 0;

  // Extent in pixels: 1 x 1 until a picture loads, then the picture's size.
  virtual gdi::SIZE GetExtent() const = 0;
  // Draws the picture at its own size from the top-left corner of `bounds`.
  virtual void Draw(gdi::plus::Graphics& graphics, const gdi::RECT& bounds) = 0;
  // The property exchange: save gives the three properties; load takes them
  // and loads the picture again when the path is not empty.
  virtual com::HRESULT SaveProperties(PictolayProperties* out) = 0;
  virtual com::HRESULT LoadProperties(const PictolayProperties& in) = 0;

 protected:
  ~IPictolay() = default;
};

// Makes sure the class is in the component table (it registers itself when
// the library loads; this is for programs that link the library without
// otherwise using a symbol of it).
PICTOLAY_API bool RegisterPictolay();

// The picture a control shows for a file, made as an embedding host makes
// it: a control created by class id through the component table, loaded
// with the name, path and system flag, and drawn at its extent. Null when
// the class is not registered or the picture does not load. A rich edit
// shows its objects through it with
//   richedit::SetObjectPictureSource([](const richedit::EmbeddedObject& o) {
//     return pictolay::RenderControlPicture(o.name, o.path, o.emoticon ? 1 : 0);
//   });
PICTOLAY_API std::shared_ptr<const gdi::Bitmap> RenderControlPicture(const std::string& fileName,
                                                                     const std::string& filePath,
                                                                     int system);

}  // namespace pictolay
