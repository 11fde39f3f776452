// Loading pictures from files and memory, finding encoders by MIME type, and
// saving pictures and bitmaps as BMP, GIF, JPEG, TIFF or PNG. Stateless;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "gdi/Bitmap.h"
#include "gdi/Plus.h"

// A picture of the bytes; also when they do not decode (its status tells
// why). Null when bytes is null with a non-zero count.
std::unique_ptr<gdi::plus::Image> ImageFromMemory(size_t count, const void* bytes);
// Null when the file cannot be read or is empty.
std::unique_ptr<gdi::plus::Image> LoadImageFromFile(const std::string& path);
// Index of the encoder with this MIME type (exact, case-sensitive) and its
// class id, or -1.
int GetEncoderClsid(std::u16string_view mimeType, gdi::plus::CLSID* clsid);
// Saves by extension ("bmp", "gif", "jpg", "jpeg", "tif", "png", any case)
// with the quality parameter; false for no picture, an unknown extension or
// a failed save (the picture's status then tells why).
bool SaveImageToFile(gdi::plus::Image* image, std::string_view extension, int32_t quality,
                     const std::string& path);
bool SaveBitmapToFile(const gdi::Bitmap* bitmap, std::string_view extension, int32_t quality,
                      const std::string& path);
// Writes a packed device-independent bitmap (info header, masks or palette,
// pixels) as a BMP file. Bit-field bitmaps with a 40-byte header are
// written as plain RGB without their three masks. Nothing is written when
// the file cannot be created or written or the bitmap is shorter than its
// header: no file, not even a partial one, is then left at the path, and a
// file that was there keeps its content.
void WriteBitmapFile(std::span<const uint8_t> dib, const std::string& path);
