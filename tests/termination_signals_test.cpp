// SIGTERM, SIGINT and SIGQUIT on the real platform: once held they are
// only noted, and cut every wait, transmit and write short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/posix_platform.h"
#include "tests/support/posix_fixtures.h"

namespace ringsec::testing {
namespace {

// Runs `child` in a process of its own without a terminal, with the three
// termination signals at their default; returns its exit status, or that
// of its end by SIGKILL when it has not ended 10 s on. `started` runs in
// the parent once the child has written a byte to `ready`.
template <typename Child, typename Started>
int run_signalled(Child child, Started started) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
    ::close(ready[0]);
    child(ready[1]);
    _exit(99);
  }
  ::close(ready[1]);
  char byte;
  if (::read(ready[0], &byte, 1) == 1) started(pid);
  ::close(ready[0]);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  return wait_exit(pid);
}

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// Once held, a termination signal is only noted: the wait it falls into and
// every later one return at once, a transmit that waits for room gives its
// byte up without taking the line for stalled, and a second signal changes
// nothing.
TEST(TerminationSignals, HeldOnesAreNotedAndCutEveryWaitShort) {
  TempDir dir;
  PtyPair pty;
  ASSERT_FALSE(pty.slave.empty());
  fs::create_symlink(pty.slave, dir.path / "dosdevices" / "com1");
  int status = run_signalled(
      [&](int ready) {
        platform::PosixPlatform p(dir.path.string());
        if (p.serial_initialise(0) != platform::SERIAL_DRIVER_PRESENT) _exit(2);
        p.hold_termination();
        if (p.termination_noted()) _exit(3);
        if (::write(ready, "R", 1) != 1) _exit(4);
        auto start = std::chrono::steady_clock::now();
        p.wait_ms(20000);
        if (since(start) > std::chrono::seconds(5) || !p.termination_noted()) _exit(5);
        raise(SIGQUIT);
        start = std::chrono::steady_clock::now();
        p.wait_ms(5000);
        // Nobody reads the line, so its queue fills; each byte past it is
        // given up at once.
        for (int i = 0; i < 200'000; ++i) {
          if (!p.serial_transmit(0, 'x')) _exit(6);
        }
        if (since(start) > std::chrono::seconds(2)) _exit(7);
        if ((p.serial_status(0) & platform::STATUS_CARRIER) == 0) _exit(8);
        _exit(0);
      },
      [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, SIGTERM);
      });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A screen that stopped reading (here standard output, a pipe nobody
// reads) must not hold a call that a signal ends: the write that waits
// gives up, and no later one waits.
TEST(TerminationSignals, AScreenThatStoppedReadingCannotHoldTheEnd) {
  TempDir dir;
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  int status = run_signalled(
      [&](int ready) {
        dup2(screen[1], STDOUT_FILENO);
        platform::PosixPlatform p(dir.path.string());
        p.caller_port_known(0);  // no output held: every byte goes to the pipe
        p.hold_termination();
        if (::write(ready, "R", 1) != 1) _exit(2);
        for (int i = 0; i < 1'000'000; ++i) p.stdout_put('x');
        for (int i = 0; i < 1000; ++i) p.console_put('y');
        _exit(p.termination_noted() ? 0 : 3);
      },
      [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGTERM);
      });
  ::close(screen[0]);
  ::close(screen[1]);
  EXPECT_TRUE(WIFEXITED(status)) << "still writing 10 s after the signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// nohup, or a BBS that ignores a signal for its children: that one stays
// ignored; the others still count.
TEST(TerminationSignals, OneIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  int status = run_signalled(
      [&](int ready) {
        signal(SIGTERM, SIG_IGN);
        platform::PosixPlatform p(dir.path.string());
        p.hold_termination();
        raise(SIGTERM);
        if (p.termination_noted()) _exit(2);
        raise(SIGINT);
        if (!p.termination_noted()) _exit(3);
        if (::write(ready, "R", 1) != 1) _exit(4);
        _exit(0);
      },
      [](pid_t) {});
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ringsec::testing
