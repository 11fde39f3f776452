/*
 * Reports kernel identification and processor details, using fallback values where the system
 * gives no answer.
 */
#include "os/SystemInfo.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace os {

std::optional<KernelVersion> GetKernelVersion() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  return KernelVersion{name.sysname, name.release, name.version, name.machine};
}

ProcessorInfo GetProcessorInfo() {
  ProcessorInfo info{};
  long page = sysconf(_SC_PAGESIZE);
  info.pageSize = page > 0 ? static_cast<uint32_t>(page) : 4096u;
  info.allocationGranularity = info.pageSize;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    // Counts the CPUs this thread may run on, which can be fewer than are online. The mask has 64
    // bits, so CPUs from 64 up appear in the count alone.
    info.processorCount = static_cast<uint32_t>(CPU_COUNT(&set));
    for (int cpu = 0; cpu < 64; ++cpu) {
      if (CPU_ISSET(cpu, &set)) info.activeProcessorMask |= uint64_t{1} << cpu;
    }
  } else {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.processorCount = online > 0 ? static_cast<uint32_t>(online) : 1u;
  }
#if defined(__x86_64__) || defined(__i386__)
  info.processorType = 8664;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    unsigned family = (eax >> 8) & 0xF;
    unsigned model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    // The extended model bits form the high digit of the model. For eax 0x906EA the family is 6,
    // the model 0x9E and the stepping 0xA, which gives level 6 and revision 0x9E0A.
    if (family == 0x6 || family >= 0xF) model |= ((eax >> 16) & 0xF) << 4;
    info.processorLevel = static_cast<uint16_t>(family);
    info.processorRevision = static_cast<uint16_t>((model << 8) | (eax & 0xF));
  }
#endif
  return info;
}

}  // namespace os
