// Facts about the running system for diagnostics (crash reports).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace os {

struct KernelVersion {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string version;
  std::string machine;  // "x86_64"
};
std::optional<KernelVersion> GetKernelVersion();

struct ProcessorInfo {
  uint32_t pageSize;
  uint32_t allocationGranularity;  // mmap granularity: the page size
  uint32_t processorCount;         // processors this process may run on
  uint64_t activeProcessorMask;    // the first 64 of them
  uint32_t processorType;          // 8664 on x86-64, as the original platform reports it
  uint16_t processorLevel;         // CPU family
  uint16_t processorRevision;      // (model << 8) | stepping
};
ProcessorInfo GetProcessorInfo();

}  // namespace os
