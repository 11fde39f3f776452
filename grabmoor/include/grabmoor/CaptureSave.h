// Writing a captured region to a picture file, the format chosen by the
// file's extension.
#pragma once

#include <string>
#include <string_view>

#include "gdi/Bitmap.h"

#define GRABMOOR_API __attribute__((visibility("default")))

namespace grabmoor {

// "image/bmp", "image/gif", "image/jpeg", "image/tiff" or "image/png" for the
// lower-case extensions bmp, gif, jpg/jpeg, tif, png; empty for others.
GRABMOOR_API std::string MimeTypeOfExtension(std::string_view extension);
// The extension of a chosen path, trimmed and lower-cased (no dot).
GRABMOOR_API std::string ChosenExtension(std::string_view path);
// Encodes the bitmap by the extension (quality 100) and writes it; false,
// and nothing written, for other extensions or a failed write.
GRABMOOR_API bool SaveBitmapToFile(const gdi::Bitmap& bitmap, const std::string& path);

}  // namespace grabmoor
