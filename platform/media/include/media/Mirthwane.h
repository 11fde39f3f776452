// The light media engine: its process-wide object.
#pragma once

#include "media/Transport.h"

namespace mirthwane {

class Mirthwane {
 public:
  virtual ~Mirthwane() = default;
  virtual int Initialize() = 0;
  virtual int Terminate() = 0;
};

}  // namespace mirthwane

mirthwane::Mirthwane* GetMirthwane();
void DeleteMirthwane();
