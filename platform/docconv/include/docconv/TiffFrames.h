// The frames of a multi-page TIFF file read one at a time, so a long
// document never has all its page pictures in memory at once.
#pragma once

#include <filesystem>
#include <memory>

#include "gdi/Bitmap.h"

namespace docconv {

class TiffFrames {
 public:
  // Empty (FrameCount() 0) when the file is no readable TIFF.
  explicit TiffFrames(const std::filesystem::path& path);
  ~TiffFrames();
  TiffFrames(const TiffFrames&) = delete;
  TiffFrames& operator=(const TiffFrames&) = delete;

  int FrameCount() const { return count_; }
  // Frame `index` (from 0); a null bitmap when it is out of range, damaged
  // or larger than gdi's decoders accept.
  gdi::Bitmap Frame(int index);

 private:
  struct File;
  std::unique_ptr<File> file_;
  int count_ = 0;
};

}  // namespace docconv
