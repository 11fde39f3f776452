#include <apr_portable.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "net/base/Socket.h"

namespace network::base {

namespace {

constexpr apr_interval_time_t kTcpTimeoutUs = 5000000;  // connect, send, receive: 5 s

// The APR option of one of the layer's kOpt values; 0 for any other value.
apr_int32_t AprOption(int option) {
  switch (option) {
    case kOptRecvBuffer:
      return APR_SO_RCVBUF;
    case kOptSendBuffer:
      return APR_SO_SNDBUF;
    case kOptNoDelay:
      return APR_TCP_NODELAY;
    default:
      return 0;
  }
}

// An APR address on the stack, for sendto and recvfrom: APR reads and fills
// only the system address and its length there, so no pool is needed per
// datagram.
void FillAddress(apr_sockaddr_t* sa, const SocketAddress& address) {
  std::memset(sa, 0, sizeof(*sa));
  sa->family = APR_INET;
  sa->port = address.port();
  sa->salen = sizeof(sa->sa.sin);
  sa->ipaddr_len = sizeof(sa->sa.sin.sin_addr);
  sa->ipaddr_ptr = &sa->sa.sin.sin_addr;
  sa->sa.sin.sin_family = AF_INET;
  sa->sa.sin.sin_port = htons(address.port());
  sa->sa.sin.sin_addr.s_addr = htonl(address.ip());
}

SocketAddress FromApr(const apr_sockaddr_t* sa) {
  if (!sa || sa->family != APR_INET) return SocketAddress();
  return SocketAddress(ntohl(sa->sa.sin.sin_addr.s_addr), ntohs(sa->sa.sin.sin_port));
}

}  // namespace

APRSocket::~APRSocket() {
  std::unique_lock<std::shared_mutex> lock(descriptor_lock_);
  CloseLocked();
  if (pool_) apr_pool_destroy(pool_);
}

void APRSocket::CloseLocked() {
  if (socket_) {
    apr_socket_close(socket_);
    socket_ = nullptr;
  }
}

bool APRSocket::Create(int kind) {
  std::unique_lock<std::shared_mutex> lock(descriptor_lock_);
  CloseLocked();
  if (pool_) {
    apr_pool_destroy(pool_);
    pool_ = nullptr;
  }
  if (kind != kSocketTcp && kind != kSocketUdp) return false;
  if (apr_pool_create(&pool_, nullptr) != APR_SUCCESS) {
    pool_ = nullptr;
    return false;
  }
  const bool tcp = kind == kSocketTcp;
  if (apr_socket_create(&socket_, APR_INET, tcp ? SOCK_STREAM : SOCK_DGRAM,
                        tcp ? APR_PROTO_TCP : APR_PROTO_UDP, pool_) != APR_SUCCESS ||
      apr_socket_timeout_set(socket_, tcp ? kTcpTimeoutUs : 0) != APR_SUCCESS) {
    CloseLocked();
    apr_pool_destroy(pool_);
    pool_ = nullptr;
    return false;
  }
  kind_ = kind;
  requested_ = tcp ? kEventClose : (kEventRead | kEventWrite | kEventClose);
  return true;
}

SocketAddress APRSocket::GetLocalAddress() {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  apr_sockaddr_t* sa = nullptr;
  if (!socket_ || apr_socket_addr_get(&sa, APR_LOCAL, socket_) != APR_SUCCESS) return {};
  return FromApr(sa);
}

SocketAddress APRSocket::GetRemoteAddress() {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  apr_sockaddr_t* sa = nullptr;
  if (!socket_ || apr_socket_addr_get(&sa, APR_REMOTE, socket_) != APR_SUCCESS) return {};
  return FromApr(sa);
}

int APRSocket::Bind(const SocketAddress& address) {
  std::unique_lock<std::shared_mutex> lock(descriptor_lock_);  // allocates from the pool
  if (!socket_) return -1;
  apr_sockaddr_t* sa = nullptr;
  if (apr_sockaddr_info_get(&sa, address.IPAsString().c_str(), APR_INET, address.port(), 0,
                            pool_) != APR_SUCCESS) {
    return -1;
  }
  return apr_socket_bind(socket_, sa) == APR_SUCCESS ? 0 : -1;
}

int APRSocket::Listen(int backlog) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_ || apr_socket_listen(socket_, backlog) != APR_SUCCESS) return -1;
  requested_ |= kEventAccept;
  return 0;
}

int APRSocket::Accept(SocketAddress*) { return -1; }

bool APRSocket::AcceptApr(apr_socket_t** accepted, apr_pool_t* pool) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  return socket_ && apr_socket_accept(accepted, socket_, pool) == APR_SUCCESS;
}

int APRSocket::Connect(const SocketAddress& address) {
  apr_sockaddr_t* sa = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(descriptor_lock_);
    if (!socket_ || apr_sockaddr_info_get(&sa, address.IPAsString().c_str(), APR_INET,
                                          address.port(), 0, pool_) != APR_SUCCESS) {
      return -1;
    }
  }
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_ || apr_socket_connect(socket_, sa) != APR_SUCCESS) return -1;
  requested_ |= kEventConnect | kEventClose;
  return 0;
}

int APRSocket::Send(const void* data, size_t length) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  apr_size_t len = length;
  const apr_status_t rv = apr_socket_send(socket_, static_cast<const char*>(data), &len);
  if (rv != APR_SUCCESS && len == 0) {
    error_ = static_cast<int>(rv);
    return -1;
  }
  return static_cast<int>(len);
}

int APRSocket::SendTo(const void* data, size_t length, const SocketAddress& address) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  apr_sockaddr_t sa;
  FillAddress(&sa, address);
  apr_size_t len = length;
  const apr_status_t rv = apr_socket_sendto(socket_, &sa, 0, static_cast<const char*>(data), &len);
  if (rv != APR_SUCCESS) {
    error_ = static_cast<int>(rv);
    return -1;
  }
  return static_cast<int>(len);
}

namespace {

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif

// A run of one offload send: at most this many datagrams and bytes (the
// kernel's own limits are 64 segments and one IP datagram).
constexpr int kMaxRunSegments = 64;
constexpr size_t kMaxRunBytes = 65000;

// The datagrams from `first` that go as one offload send: equal lengths,
// the last of the run possibly shorter.
int RunLength(const OutgoingDatagram* datagrams, int first, int count) {
  const size_t size = datagrams[first].length;
  if (size == 0) return 1;
  size_t bytes = size;
  int run = 1;
  while (first + run < count && run < kMaxRunSegments) {
    const size_t next = datagrams[first + run].length;
    if (next == 0 || next > size || bytes + next > kMaxRunBytes) break;
    bytes += next;
    ++run;
    if (next < size) break;
  }
  return run;
}

// Errors after which the offload is not tried again on the socket: the
// kernel or the path does not take it (no checksum offload, a datagram
// above the path MTU, no UDP_SEGMENT).
bool OffloadRefused(int error) {
  return error == EIO || error == EINVAL || error == ENOPROTOOPT || error == EOPNOTSUPP;
}

// sendmmsg of datagrams[first, first + n); answers how many the system took.
// A datagram it refuses is dropped and the rest still go.
int SendEach(int fd, const OutgoingDatagram* datagrams, int first, int n, sockaddr_in* to) {
  mmsghdr messages[kMaxRunSegments];
  iovec slots[kMaxRunSegments];
  int taken = 0;
  while (n > 0) {
    const int batch = n < kMaxRunSegments ? n : kMaxRunSegments;
    std::memset(messages, 0, sizeof(mmsghdr) * static_cast<size_t>(batch));
    for (int i = 0; i < batch; ++i) {
      slots[i].iov_base = const_cast<void*>(datagrams[first + i].data);
      slots[i].iov_len = datagrams[first + i].length;
      messages[i].msg_hdr.msg_iov = &slots[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = to;
      messages[i].msg_hdr.msg_namelen = sizeof(*to);
    }
    const int sent = sendmmsg(fd, messages, static_cast<unsigned>(batch), 0);
    if (sent < 0 && errno == EINTR) continue;
    // The first datagram not taken is dropped (as a refused SendTo would be).
    const int done = sent < 0 ? 0 : sent;
    taken += done;
    const int skipped = done < batch ? done + 1 : done;
    first += skipped;
    n -= skipped;
  }
  return taken;
}

}  // namespace

int APRSocket::SendBatchTo(const OutgoingDatagram* datagrams, int count, const SocketAddress& to) {
  if (count <= 0) return 0;
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  if (kind_ != kSocketUdp) {
    lock.unlock();
    return SendOneByOne(*this, datagrams, count, to);
  }
  apr_os_sock_t fd = -1;
  if (apr_os_sock_get(&fd, socket_) != APR_SUCCESS || fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(to.ip());
  address.sin_port = htons(to.port());
  int taken = 0;
  for (int first = 0; first < count;) {
    const int run = RunLength(datagrams, first, count);
    if (run == 1 || !segmentation_offload_.load(std::memory_order_relaxed)) {
      // Every datagram up to the next run worth an offload send, in one call.
      int plain = run;
      if (segmentation_offload_.load(std::memory_order_relaxed)) {
        while (first + plain < count && RunLength(datagrams, first + plain, count) == 1) ++plain;
      } else {
        plain = count - first;
      }
      taken += SendEach(fd, datagrams, first, plain, &address);
      first += plain;
      continue;
    }
    iovec slots[kMaxRunSegments];
    for (int i = 0; i < run; ++i) {
      slots[i].iov_base = const_cast<void*>(datagrams[first + i].data);
      slots[i].iov_len = datagrams[first + i].length;
    }
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof(address);
    message.msg_iov = slots;
    message.msg_iovlen = static_cast<size_t>(run);
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    const auto segment = static_cast<uint16_t>(datagrams[first].length);
    std::memcpy(CMSG_DATA(header), &segment, sizeof(segment));
    ssize_t sent;
    do {
      sent = sendmsg(fd, &message, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
      taken += run;
      first += run;
    } else if (OffloadRefused(errno)) {
      segmentation_offload_.store(false, std::memory_order_relaxed);  // this run goes again
    } else {
      error_ = errno;  // the whole run is dropped, as a full buffer drops datagrams
      first += run;
    }
  }
  return taken;
}

int APRSocket::Recv(void* buffer, size_t capacity) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  apr_size_t len = capacity;
  const apr_status_t rv = apr_socket_recv(socket_, static_cast<char*>(buffer), &len);
  if (rv == APR_EOF) return 0;
  if (rv != APR_SUCCESS && len == 0) {
    error_ = static_cast<int>(rv);
    return -1;
  }
  return static_cast<int>(len);
}

int APRSocket::RecvFrom(void* buffer, size_t capacity, SocketAddress* address) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  apr_sockaddr_t sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.salen = sizeof(sa.sa);
  apr_size_t len = capacity;
  const apr_status_t rv = apr_socket_recvfrom(&sa, socket_, 0, static_cast<char*>(buffer), &len);
  if (rv != APR_SUCCESS && !(rv == APR_EOF && len == 0)) {
    error_ = static_cast<int>(rv);
    return -1;
  }
  if (address && sa.sa.sin.sin_family == AF_INET) {
    *address = SocketAddress(ntohl(sa.sa.sin.sin_addr.s_addr), ntohs(sa.sa.sin.sin_port));
  }
  return static_cast<int>(len);
}

namespace {

constexpr int kMaxBatch = 64;  // datagrams one read takes at most

// One recvmmsg into up to kMaxBatch slots of one buffer, each with room for
// a segment-size control message when asked for.
struct BatchRead {
  struct Control {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(int))];
  };
  mmsghdr messages[kMaxBatch];
  iovec slots[kMaxBatch];
  sockaddr_in senders[kMaxBatch];
  Control controls[kMaxBatch];

  // The datagrams read, 0 when none waits, -1 on an error (errno tells).
  int Read(int fd, char* buffer, size_t slot_size, int count, bool controlled) {
    std::memset(messages, 0, sizeof(mmsghdr) * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      slots[i].iov_base = buffer + static_cast<size_t>(i) * slot_size;
      slots[i].iov_len = slot_size;
      messages[i].msg_hdr.msg_iov = &slots[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &senders[i];
      messages[i].msg_hdr.msg_namelen = sizeof(senders[i]);
      if (controlled) {
        messages[i].msg_hdr.msg_control = controls[i].bytes;
        messages[i].msg_hdr.msg_controllen = sizeof(controls[i].bytes);
      }
    }
    const int taken = recvmmsg(fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (taken >= 0) return taken;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
  }

  SocketAddress Sender(int i) const {
    return senders[i].sin_family == AF_INET
               ? SocketAddress(ntohl(senders[i].sin_addr.s_addr), ntohs(senders[i].sin_port))
               : SocketAddress();
  }
};

}  // namespace

int APRSocket::RecvBatch(char* buffer, size_t slot_size, ReceivedDatagram* out, int count) {
  if (count > kMaxBatch) count = kMaxBatch;
  if (count <= 0) return 0;
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  apr_os_sock_t fd = -1;
  if (apr_os_sock_get(&fd, socket_) != APR_SUCCESS || fd < 0) return -1;
  BatchRead read;
  const int taken = read.Read(fd, buffer, slot_size, count, false);
  if (taken < 0) {
    error_ = errno;
    return -1;
  }
  for (int i = 0; i < taken; ++i)
    out[i] = {static_cast<char*>(read.slots[i].iov_base), read.messages[i].msg_len, read.Sender(i)};
  return taken;
}

#ifndef UDP_GRO
#define UDP_GRO 104
#endif

int APRSocket::RecvCoalesced(char* buffer, size_t slot_size, int slots, ReceivedDatagram* out,
                             int capacity) {
  if (slots <= 0 || capacity <= 0) return 0;
  // Every read must fit its slot and every datagram a read may hold must
  // fit `out`: the kernel drops what does not, and a lost datagram inside a
  // coalesced buffer is invisible to the stream above.
  int count = std::min({slots, capacity / kMaxCoalescedSegments, kMaxBatch});
  if (count <= 0 || slot_size < kCoalescedSlotSize) {
    error_ = EINVAL;
    return -1;
  }
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  apr_os_sock_t fd = -1;
  if (apr_os_sock_get(&fd, socket_) != APR_SUCCESS || fd < 0) return -1;
  BatchRead read;
  const int taken = read.Read(fd, buffer, slot_size, count, true);
  if (taken < 0) {
    error_ = errno;
    return -1;
  }
  int produced = 0;
  for (int i = 0; i < taken; ++i) {
    const SocketAddress sender = read.Sender(i);
    // The segment size of a coalesced read: every datagram in it has this
    // length but the last, which may be shorter. A read without it is one
    // datagram.
    size_t segment = 0;
    msghdr& header = read.messages[i].msg_hdr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == UDP_GRO &&
          c->cmsg_len >= CMSG_LEN(sizeof(int))) {
        int size = 0;
        std::memcpy(&size, CMSG_DATA(c), sizeof(size));
        if (size > 0) segment = static_cast<size_t>(size);
      }
    }
    char* at = static_cast<char*>(read.slots[i].iov_base);
    const size_t length = read.messages[i].msg_len;
    if (segment == 0 || length <= segment) {
      out[produced++] = {at, length, sender};
      continue;
    }
    for (size_t offset = 0; offset < length && produced < capacity; offset += segment)
      out[produced++] = {at + offset, std::min(segment, length - offset), sender};
  }
  return produced;
}

int APRSocket::Close() {
  std::unique_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  const apr_status_t rv = apr_socket_close(socket_);
  socket_ = nullptr;
  return rv == APR_SUCCESS ? 0 : -1;
}

int APRSocket::SetOption(int option, int value) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_) return -1;
  if (option == kOptReceiveCoalescing) {
    apr_os_sock_t fd = -1;
    if (kind_ != kSocketUdp || apr_os_sock_get(&fd, socket_) != APR_SUCCESS || fd < 0) return -1;
    const int on = value != 0 ? 1 : 0;
    return setsockopt(fd, IPPROTO_UDP, UDP_GRO, &on, sizeof(on)) == 0 ? 0 : -1;
  }
  const apr_int32_t opt = AprOption(option);
  if (opt == 0) return -1;
  return apr_socket_opt_set(socket_, opt, value) == APR_SUCCESS ? 0 : -1;
}

int APRSocket::GetOption(int option, int* value) {
  std::shared_lock<std::shared_mutex> lock(descriptor_lock_);
  if (!socket_ || !value) return -1;
  if (option == kOptReceiveCoalescing) {
    apr_os_sock_t fd = -1;
    if (kind_ != kSocketUdp || apr_os_sock_get(&fd, socket_) != APR_SUCCESS || fd < 0) return -1;
    int on = 0;
    socklen_t on_len = sizeof(on);
    if (getsockopt(fd, IPPROTO_UDP, UDP_GRO, &on, &on_len) != 0) return -1;
    *value = on;
    return 0;
  }
  const apr_int32_t opt = AprOption(option);
  if (opt == 0) return -1;
  if (opt == APR_TCP_NODELAY) {
    apr_int32_t out = 0;
    if (apr_socket_opt_get(socket_, opt, &out) != APR_SUCCESS) return -1;
    *value = out;
    return 0;
  }
  // APR reports only whether a size was set; ask the system for the size.
  apr_os_sock_t fd;
  if (apr_os_sock_get(&fd, socket_) != APR_SUCCESS) return -1;
  int size = 0;
  socklen_t size_len = sizeof(size);
  if (getsockopt(fd, SOL_SOCKET, opt == APR_SO_RCVBUF ? SO_RCVBUF : SO_SNDBUF, &size, &size_len) !=
      0) {
    return -1;
  }
  *value = size;
  return 0;
}

}  // namespace network::base
