// Pictures of one view, read from local files only and decoded once. A
// file is checked by its header (format and dimensions) before it is
// decoded; anything else than a local path is refused without a look.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "gdi/Bitmap.h"
#include "web/PictureSizing.h"

namespace web {

// What the program set for a picture element: its shown size and file.
struct ImageOverride {
  PictureSize size;
  std::string src;
};

// The local file a picture or style-sheet reference names, or nullopt when
// it names anything but a local file (http:, //host, data:, …). Relative
// references are taken from `base`.
std::optional<std::filesystem::path> LocalReference(const std::string& ref,
                                                    const std::filesystem::path& base);

// The size a picture file's header announces, without decoding the pixels;
// nullopt when the header is not one of a known format.
std::optional<PictureSize> PictureHeaderSize(const std::filesystem::path& file);

class PictureStore {
 public:
  explicit PictureStore(size_t maxFileBytes) : maxFileBytes_(maxFileBytes) {}

  // The first frame of the picture, or null when it cannot be shown.
  const gdi::Bitmap* Get(const std::filesystem::path& file);
  void Clear() { pictures_.clear(); }

 private:
  size_t maxFileBytes_;
  std::unordered_map<std::string, std::unique_ptr<gdi::Bitmap>> pictures_;  // null: refused
};

}  // namespace web
