// The view reads pictures and style sheets from local files only: a page
// that names a server on this machine in every place a browser would fetch
// from makes no connection. A seccomp filter traps every IPv4 and IPv6
// socket the process opens while the page is loaded and drawn, and the
// server's listener is checked for a waiting connection.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <fstream>

#include "ViewFixture.h"

namespace webtest {
namespace {

std::atomic<int> g_inetSockets{0};

void OnTrappedSocket(int, siginfo_t*, void*) { g_inetSockets.fetch_add(1); }

// From here on socket(AF_INET or AF_INET6, …) fails in every thread of the
// process and is counted.
bool TrapInetSockets() {
  struct sigaction action = {};
  action.sa_sigaction = OnTrappedSocket;
  action.sa_flags = SA_SIGINFO;
  if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])),
                               filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

TEST(NoNetworkTest, PageReferencesToAServerOpenNoConnection) {
  testsupport::TempDir dir("web-nonet");
  // A listener on a port the kernel picks, so that no other program can
  // have taken it in between.
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  socklen_t address_length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &address_length), 0);
  const uint16_t port = ntohs(address.sin_port);

  std::string server = "http://127.0.0.1:" + std::to_string(port);
  std::ofstream(dir.path() / "page.html")
      << "<html><head><link rel='stylesheet' href='" << server << "/a.css'>"
      << "<style>@import url(" << server << "/b.css); body { background: url(" << server
      << "/bg.png); }</style></head><body><img src='" << server << "/c.png'>"
      << "<img src='//127.0.0.1:" << port << "/d.png'><a href='" << server
      << "/e'>link</a><div style='background-image:url(" << server
      << "/f.png)'>x</div></body></html>";

  ASSERT_TRUE(TrapInetSockets());
  RecordingHost host;
  auto view = web::HtmlView::Create(&host);
  view->Resize(800, 600);
  ASSERT_TRUE(view->Navigate(dir.path() / "page.html"));
  ASSERT_TRUE(
      view->ExecScript(ChatCall("1_1", "1", "Ann", "<img id='9' src='" + server + "/g.png' />",
                                "2026-01-02 10:00:00", server + "/avatar.png")));
  EXPECT_FALSE(view->SetImage("9", server + "/h.png"));
  gdi::Bitmap shot(800, 600);
  view->PaintTo(shot);
  view->MouseDown(20, 20);
  view->MouseUp(20, 20);
  view.reset();

  EXPECT_EQ(g_inetSockets.load(), 0);
  sockaddr_in peer = {};
  socklen_t length = sizeof peer;
  EXPECT_LT(accept(listener, reinterpret_cast<sockaddr*>(&peer), &length), 0);
  EXPECT_EQ(errno, EAGAIN);
  close(listener);
}

}  // namespace
}  // namespace webtest
