/*
 * Finds V4L2 capture devices and streams YUYV pictures from one of them into planar frames.
 * Opening negotiates a format, maps the driver's buffers, queues them and starts the stream; only
 * then is a camera returned. After that, buffers circulate: each grab takes the filled ones,
 * converts them and gives them back to the driver. The camera object owns the descriptor and the
 * mappings.
 */
#include "Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace engine {

namespace {

// Repeats a call that a signal interrupted, so callers see only real failures.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

bool StreamsVideo(int fd, std::string* label) {
  v4l2_capability cap{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  // When present, device_caps describes this node alone, while capabilities covers the whole
  // physical device, whose other nodes may be the ones that capture.
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  if (label) {
    auto* card = reinterpret_cast<const char*>(cap.card);
    // The name sits in a fixed-size array, so the length is bounded by the array as well as by a
    // terminator.
    label->assign(card, strnlen(card, sizeof cap.card));
  }
  return true;
}

class V4l2Camera final : public Camera {
 public:
  struct Buffer {
    // MAP_FAILED marks a buffer that was never mapped; the destructor skips those.
    void* start = MAP_FAILED;
    size_t length = 0;
  };
  V4l2Camera(int fd, int width, int height, int stride, std::vector<Buffer> buffers)
      : fd_(fd), width_(width), height_(height), stride_(stride), buffers_(std::move(buffers)) {}
  ~V4l2Camera() override {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Streaming stops before the buffers are unmapped, so the driver is no longer filling them.
    Ioctl(fd_, VIDIOC_STREAMOFF, &type);
    for (auto& b : buffers_)
      if (b.start != MAP_FAILED) munmap(b.start, b.length);
    close(fd_);
  }

  bool Grab(VideoFrame& out) override {
    bool got = false;
    // Take every picture waiting and keep the newest.
    for (;;) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      if (Ioctl(fd_, VIDIOC_DQBUF, &buf) < 0) break;  // EAGAIN: nothing more
      // A picture shorter than stride times height is not converted, but its buffer is still
      // queued again below.
      if (buf.index < buffers_.size() &&
          buf.bytesused >= size_t(stride_) * size_t(height_)) {
        YuyvToI420(static_cast<const uint8_t*>(buffers_[buf.index].start), width_, height_,
                   stride_, out);
        got = true;
      }
      // Without this the driver would run out of buffers to fill and the stream would stall.
      Ioctl(fd_, VIDIOC_QBUF, &buf);
    }
    return got;
  }

 private:
  int fd_;
  int width_, height_, stride_;
  std::vector<Buffer> buffers_;
};

}  // namespace

std::vector<CameraDevice> V4l2Cameras() {
  std::vector<CameraDevice> out;
  for (int i = 0; i < 64; ++i) {
    std::string path = "/dev/video" + std::to_string(i);
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Device numbers can have gaps, so a failed open moves on to the next number instead of ending
    // the search.
    if (fd < 0) continue;
    std::string label;
    if (StreamsVideo(fd, &label)) out.push_back({path, label.empty() ? path : label});
    close(fd);
  }
  return out;
}

// Four bytes Y0 U Y1 V hold two pixels, so luma is every second byte and one chroma pair serves
// both. Chroma rows are averaged with rounding: 100 and 103 give 102. With an odd height the last
// row has no partner and is averaged with itself: at height 5, chroma row 2 uses row 4 twice.
void YuyvToI420(const uint8_t* yuyv, int width, int height, int stride, VideoFrame& out) {
  if (out.width != width || out.height != height) out = VideoFrame(width, height);
  const int cw = out.ChromaWidth();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = yuyv + size_t(y) * size_t(stride);
    for (int x = 0; x < width; ++x) out.y[size_t(y) * width + x] = row[2 * x];
  }
  for (int y = 0; y < out.ChromaHeight(); ++y) {
    const uint8_t* a = yuyv + size_t(2 * y) * size_t(stride);
    const uint8_t* b = 2 * y + 1 < height ? a + stride : a;
    for (int x = 0; x < cw; ++x) {
      int at = 4 * x;
      out.u[size_t(y) * cw + x] = uint8_t((a[at + 1] + b[at + 1] + 1) / 2);
      out.v[size_t(y) * cw + x] = uint8_t((a[at + 3] + b[at + 3] + 1) / 2);
    }
  }
}

std::unique_ptr<Camera> OpenV4l2Camera(const std::string& path, int width, int height) {
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Only for failures before the camera object exists; later its destructor closes fd, and using
  // this too would close it twice.
  auto fail = [fd]() -> std::unique_ptr<Camera> {
    close(fd);
    return nullptr;
  };
  if (!StreamsVideo(fd, nullptr)) return fail();
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = uint32_t(width);
  fmt.fmt.pix.height = uint32_t(height);
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // The driver may adjust the request and writes back what it chose, so the format is checked
  // again and the size below is read from the reply.
  if (Ioctl(fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
    return fail();
  // Two pixels share one chroma pair, so an odd width loses its last column: 641 becomes 640.
  int w = int(fmt.fmt.pix.width) & ~1, h = int(fmt.fmt.pix.height);
  int stride = int(std::max<uint32_t>(fmt.fmt.pix.bytesperline, uint32_t(w) * 2));
  if (w < 2 || h < 2 || w > 4096 || h > 4096) return fail();

  v4l2_requestbuffers req{};
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // The driver may also grant a different number of buffers than asked for; the count it wrote
  // back sizes the list.
  if (Ioctl(fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return fail();
  std::vector<V4l2Camera::Buffer> buffers(req.count);
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = i;
    if (Ioctl(fd, VIDIOC_QUERYBUF, &buf) < 0) break;
    buffers[i].length = buf.length;
    buffers[i].start =
        mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
    if (buffers[i].start == MAP_FAILED || Ioctl(fd, VIDIOC_QBUF, &buf) < 0) break;
  }
  // The camera object owns fd and the mappings from here, whatever follows.
  auto camera = std::make_unique<V4l2Camera>(fd, w, h, stride, buffers);
  // The camera took a copy of the list, so it can still be checked here. Returning null destroys
  // the camera, which unmaps what was mapped and closes fd.
  for (auto& b : buffers)
    if (b.start == MAP_FAILED) return nullptr;
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(fd, VIDIOC_STREAMON, &type) < 0) return nullptr;
  return camera;
}

}  // namespace engine
