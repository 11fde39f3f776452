// JPEG through libjpeg(-turbo). The library reports errors by a long jump;
// nothing with a destructor is created between the jump target and the jump.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "CodecImpl.h"

namespace gdi::detail {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(e->jump, 1);
}

void SilenceJpeg(j_common_ptr, int) {}
void SilenceJpegMessage(j_common_ptr) {}

}  // namespace

CodecError DecodeJpeg(std::span<const uint8_t> bytes, DecodedImage& out) {
  std::vector<uint8_t> pixels;
  jpeg_decompress_struct cinfo;
  JpegError err;
  volatile int width = 0, height = 0;
  volatile CodecError failure = CodecError::Corrupt;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.emit_message = SilenceJpeg;
  err.mgr.output_message = SilenceJpegMessage;
  if (setjmp(err.jump)) {
    const int code = err.mgr.msg_code;
    jpeg_destroy_decompress(&cinfo);
    // Beyond the memory bound the library asks for a backing store it has not.
    return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? CodecError::TooLarge
                                                                      : failure;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!SizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return CodecError::TooLarge;
  }
  // A progressive picture keeps all its coefficients until the last scan;
  // the library refuses to take more than the bound for them.
  cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  pixels.resize(static_cast<size_t>(width) * height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.output_scanline) * width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  out.frames.push_back({Bitmap::FromStraightBgra(width, height, pixels.data(), width * 4), 0});
  return CodecError::None;
}

CodecError EncodeJpeg(const Bitmap& b, int quality, std::vector<uint8_t>& out) {
  // JPEG has no alpha: transparent pixels are flattened onto white.
  std::vector<uint8_t> rgb(static_cast<size_t>(b.Width()) * b.Height() * 3);
  {
    std::vector<uint8_t> bgra = b.ToStraightBgra();
    for (size_t i = 0, n = static_cast<size_t>(b.Width()) * b.Height(); i < n; ++i) {
      unsigned a = bgra[i * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        unsigned v = bgra[i * 4 + 2 - c];
        rgb[i * 3 + c] = static_cast<uint8_t>((v * a + 255 * (255 - a)) / 255);
      }
    }
  }
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return CodecError::EncodeFailed;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(b.Width());
  cinfo.image_height = static_cast<JDIMENSION>(b.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.next_scanline) * b.Width() * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return CodecError::None;
}

}  // namespace gdi::detail
