// Cameras through V4L2: the capture devices present, and a stream of
// pictures from one of them, converted from the camera's YUYV to the
// codec's planar 4:2:0. Grabbing never blocks the engine thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/VideoFrame.h"

namespace engine {

struct CameraDevice {
  std::string path;   // "/dev/video0"
  std::string label;  // the driver's name of the card
};

// The V4L2 devices that capture video by streaming.
std::vector<CameraDevice> V4l2Cameras();

// Packed YUYV 4:2:2 (width even, stride at least 2 * width) to planar 4:2:0, averaging each two rows'
// chroma.
void YuyvToI420(const uint8_t* yuyv, int width, int height, int stride, VideoFrame& out);

class Camera {
 public:
  virtual ~Camera() = default;
  // The newest picture when one is ready; false otherwise (out unchanged).
  virtual bool Grab(VideoFrame& out) = 0;
};

// Null when the device cannot stream YUYV; the size is the driver's nearest.
std::unique_ptr<Camera> OpenV4l2Camera(const std::string& path, int width, int height);

}  // namespace engine
