/*
 * Signals through a blocking pipe: Wake writes one byte, and Drain removes up to 16 per call,
 * waiting if none is there.
 */
#include "hall/WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace hall {

WakePipe::WakePipe() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("hall: no pipe");
}

WakePipe::~WakePipe() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void WakePipe::Wake() {
  const char byte = 0;
  (void)!::write(fds_[1], &byte, 1);
}

void WakePipe::Drain() {
  char drain[16];
  (void)!::read(fds_[0], drain, sizeof drain);
}

}  // namespace hall
