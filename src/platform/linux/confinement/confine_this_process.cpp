// The confinement of a helper that reads untrusted bytes: a seccomp filter that
// lets through only what reading its standard input, writing its pipes,
// memory, threads, the clock and its own end need.
//
// What is refused fails with EPERM rather than ending the process: an honest
// read needs none of those calls, while the script engine and glibc do make a
// few and take a failure as an answer (each new thread's scheduling policy,
// the time zone's files, a wake-up of a main loop that never runs), where a
// kill would end an honest read. A file that takes the
// reader over gains nothing from an EPERM; the read then ends as any failed one.
//
// clone3 fails with ENOSYS, on which glibc falls back to clone, whose flags a
// filter can read (clone3 passes them in memory): only a clone that makes a
// thread of this process passes.

#include <linux/futex.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/process_confinement.h"

namespace pellorin::platform {

namespace {

struct Filter {
  scmp_filter_ctx ctx = nullptr;
  int error = 0;
  ~Filter() {
    if (ctx != nullptr) seccomp_release(ctx);
  }
  void allow(int call) { add(SCMP_ACT_ALLOW, call, 0, nullptr); }
  void allow_if(int call, scmp_arg_cmp cmp) { add(SCMP_ACT_ALLOW, call, 1, &cmp); }
  void answer(int call, int errno_value) { add(SCMP_ACT_ERRNO(static_cast<uint32_t>(errno_value)), call, 0, nullptr); }
  void add(uint32_t action, int call, unsigned count, const scmp_arg_cmp* cmp) {
    if (error != 0) return;
    int r = seccomp_rule_add_array(ctx, action, call, count, cmp);
    if (r < 0) error = -r;
  }
};

}  // namespace

Result<void> confine_this_process() {
  if (::getuid() == 0 || ::geteuid() == 0) return fail("the process runs as root");
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return fail(std::string("no new privileges refused: ") + std::strerror(errno));

  Filter f;
  f.ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (f.ctx == nullptr) return fail("the system filter could not be made");
  // Another architecture's calls (a 32-bit int 0x80) end the process.
  seccomp_attr_set(f.ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);

  // Its input, and its three pipes out. Reads go to any descriptor: the
  // watcher hands over 0..3 alone, and the others were opened by the process
  // itself before this (the engine reads its own /proc/self/statm through one
  // to size its heap); none can be opened from now on.
  f.allow(SCMP_SYS(read));
  f.allow(SCMP_SYS(pread64));
  // Its input may be a socket on which the program hands over the file it
  // reads, as an open descriptor: the one way a file reaches it now that it
  // opens nothing.
  f.allow_if(SCMP_SYS(recvmsg), SCMP_A0(SCMP_CMP_EQ, 0));
  for (int fd : {1, 2, 3}) {
    f.allow_if(SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
    f.allow_if(SCMP_SYS(writev), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(fd)));
  }
  f.allow(SCMP_SYS(close));

  // Memory, executable memory included (the engine's compiler).
  for (int call : {SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap), SCMP_SYS(madvise),
                   SCMP_SYS(brk)})
    f.allow(call);

  // Threads of this process, and what they wait and lock with.
  f.allow_if(SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  f.answer(SCMP_SYS(clone3), ENOSYS);
  for (int call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
                   SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getrandom),
                   SCMP_SYS(membarrier), SCMP_SYS(getrusage)})
    f.allow(call);
  f.allow_if(SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));

  // The clock.
  for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(nanosleep),
                   SCMP_SYS(clock_nanosleep)})
    f.allow(call);

  // Signals, to itself only. The engine's collector stops its other threads
  // with one: each waits in sigsuspend until it is let go, and a sigsuspend
  // that failed would let a thread run on while its stack is scanned.
  for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
                   SCMP_SYS(rt_sigsuspend), SCMP_SYS(rt_sigtimedwait), SCMP_SYS(rt_sigpending),
                   SCMP_SYS(restart_syscall)})
    f.allow(call);
  const auto self = static_cast<scmp_datum_t>(::getpid());
  f.allow_if(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, self));
  f.allow_if(SCMP_SYS(kill), SCMP_A0(SCMP_CMP_EQ, self));

  // Its end.
  f.allow(SCMP_SYS(exit));
  f.allow(SCMP_SYS(exit_group));

  if (f.error != 0) return fail(std::string("the system filter could not be made: ") + std::strerror(f.error));
  if (int r = seccomp_load(f.ctx); r < 0)
    return fail(std::string("the system filter was refused: ") + std::strerror(-r));
  return ok();
}

}  // namespace pellorin::platform
