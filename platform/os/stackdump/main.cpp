// quorvane-stackdump: writes the stacks of every thread of a crashed process
// to a new file. The crashed process starts it from its fatal-signal handler,
// allows it to trace (PR_SET_PTRACER) and waits for it; all the work that is
// not safe inside a signal handler happens here.
//
//   quorvane-stackdump PID FAULTING_TID SIGNAL OUTPUT
//
// The dump is text (UTF-8):
//   Quorvane crash dump 1
//   pid <pid>
//   signal <number> <name>
//   faulting thread <tid>
//   <blank line>
//   thread <tid> [faulting] <name>
//     #<n> 0x<pc> <module> <symbol>+0x<offset>   ("??+0x<offset in module>"
//                                               without a symbol)
//   ...
// The helper gives up after 20 seconds (killed by its alarm).
// Exit status: 0 written, 1 the file could not be created, 2 bad arguments,
// 3 the process could not be read (what was read is kept).
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kMaxSeconds = 20;

struct Context {
  Dwfl* dwfl;
  FILE* out;
  pid_t pid;
  pid_t faulting;
  int frame;
};

std::string ThreadName(pid_t pid, pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/comm", pid, tid);
  std::string name;
  if (FILE* f = std::fopen(path, "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) name = buf;
    std::fclose(f);
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

int OnFrame(Dwfl_Frame* frame, void* arg) {
  auto* c = static_cast<Context*>(arg);
  Dwarf_Addr pc = 0;
  bool activation = false;
  if (!dwfl_frame_pc(frame, &pc, &activation)) return DWARF_CB_ABORT;
  // A return address points after the call; look the call itself up.
  const Dwarf_Addr lookup = activation ? pc : pc - 1;
  const char* module = "?";
  const char* symbol = nullptr;
  GElf_Off offset = 0;
  if (Dwfl_Module* m = dwfl_addrmodule(c->dwfl, lookup)) {
    Dwarf_Addr start = 0;
    const char* name = dwfl_module_info(m, nullptr, &start, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    if (name) module = name;
    GElf_Sym sym;
    symbol = dwfl_module_addrinfo(m, lookup, &offset, &sym, nullptr, nullptr, nullptr);
    // Without a symbol, the place within the module.
    if (!symbol) offset = lookup - start;
  }
  std::fprintf(c->out, "  #%d 0x%016" PRIx64 " %s %s+0x%" PRIx64 "\n", c->frame++,
               static_cast<uint64_t>(pc), module, symbol ? symbol : "??",
               static_cast<uint64_t>(offset));
  return c->frame < 256 ? DWARF_CB_OK : DWARF_CB_ABORT;
}

int OnThread(Dwfl_Thread* thread, void* arg) {
  auto* c = static_cast<Context*>(arg);
  const pid_t tid = dwfl_thread_tid(thread);
  std::fprintf(c->out, "thread %d%s %s\n", tid, tid == c->faulting ? " faulting" : "",
               ThreadName(c->pid, tid).c_str());
  c->frame = 0;
  if (dwfl_thread_getframes(thread, OnFrame, c) != 0 && c->frame == 0) {
    std::fprintf(c->out, "  (no frames: %s)\n", dwfl_errmsg(-1));
  }
  std::fprintf(c->out, "\n");
  return DWARF_CB_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: quorvane-stackdump PID FAULTING_TID SIGNAL OUTPUT\n");
    return 2;
  }
  const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
  const pid_t faulting = static_cast<pid_t>(std::atoi(argv[2]));
  const int signal = std::atoi(argv[3]);
  if (pid <= 0 || faulting <= 0) return 2;
  // The crashed process waits for this helper: a thread that cannot be read
  // (one that is ending as it is attached) must not hold it for ever. The
  // alarm ends the helper, which lets the process go on with what was written.
  alarm(kMaxSeconds);

  // A new file only: an existing one (or a link planted there) is never
  // written through.
  const int fd = open(argv[4], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  FILE* out = fdopen(fd, "w");
  if (!out) return 1;
  std::fprintf(out, "Quorvane crash dump 1\npid %d\nsignal %d %s\nfaulting thread %d\n\n", pid,
               signal, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?", faulting);

  static char* debuginfo_path = nullptr;
  const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                    nullptr, &debuginfo_path};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  int status = 3;
  if (dwfl && dwfl_linux_proc_report(dwfl, pid) == 0 &&
      dwfl_report_end(dwfl, nullptr, nullptr) == 0 &&
      dwfl_linux_proc_attach(dwfl, pid, false) == 0) {
    Context context{dwfl, out, pid, faulting, 0};
    if (dwfl_getthreads(dwfl, OnThread, &context) == 0) status = 0;
  } else {
    std::fprintf(out, "(the process could not be read: %s)\n", dwfl_errmsg(-1));
  }
  if (dwfl) dwfl_end(dwfl);
  std::fclose(out);
  return status;
}
