/*
 * Saves a bitmap in the format its path's extension names: the extension is cut out and
 * lower-cased, turned into a MIME type, and passed to the encoder. An unknown extension or a null
 * bitmap gives false before anything is written.
 */
#include "grabmoor/CaptureSave.h"

#include <algorithm>
#include <cctype>

#include "gdi/Plus.h"

namespace grabmoor {

std::string MimeTypeOfExtension(std::string_view ext) {
  if (ext == "bmp") return "image/bmp";
  if (ext == "gif") return "image/gif";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "tif") return "image/tiff";
  if (ext == "png") return "image/png";
  return "";
}

std::string ChosenExtension(std::string_view path) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!path.empty() && isSpace(path.back())) path.remove_suffix(1);
  auto dot = path.find_last_of('.');
  auto slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder, so "a.b/shot" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return "";
  std::string ext(path.substr(dot + 1));
  ext.erase(ext.begin(), std::find_if_not(ext.begin(), ext.end(), isSpace));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool SaveBitmapToFile(const gdi::Bitmap& bitmap, const std::string& path) {
  const std::string mime = MimeTypeOfExtension(ChosenExtension(path));
  if (mime.empty() || bitmap.IsNull()) return false;
  gdi::plus::Bitmap picture(bitmap);
  // The path goes out as given: "shot.GIF " is encoded as GIF yet keeps its trailing space in the
  // name.
  return picture.Save(path, mime, 100) == gdi::plus::Ok;
}

}  // namespace grabmoor
