// The pipe that wakes a hall server's thread from its poll: any thread
// writes a byte into it (Wake); the serving thread polls its read end (fd)
// and drains it (Drain). Both ends close with it.
#pragma once

namespace hall {

class WakePipe {
 public:
  // Throws std::runtime_error when no pipe can be made.
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int fd() const { return fds_[0]; }
  void Wake();
  void Drain();

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace hall
