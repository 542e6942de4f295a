// Temporary folders, pseudo-terminals and child processes, for the tests
// of the real platform's pieces.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace ringsec::testing {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/ringsec_posix_XXXXXX";
    path = mkdtemp(name);
    fs::create_directory(path / "dosdevices");
  }
  ~TempDir() { fs::remove_all(path); }
};

// The caller's end of a pseudo-terminal pair; the slave is opened only by
// the code under test.
struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~PtyPair() { close_master(); }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  // What the master can read within `timeout_ms`.
  std::string read_some(int timeout_ms = 1000) {
    std::string got;
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
      char buffer[256];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      timeout_ms = 50;
    }
    return got;
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `child` in a process whose controlling terminal (and standard
// output) is a new pseudo-terminal; returns the master and the child's id.
template <typename Child>
pid_t run_on_terminal(int* master, Child child) {
  std::fflush(stdout);
  std::fflush(stderr);
  winsize size{25, 80, 0, 0};
  pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid == 0) {
    child();
    _exit(99);
  }
  return pid;
}

// Reads from the master until `marker` has arrived or `timeout_ms` passed.
inline std::string read_until(int master, const std::string& marker, int timeout_ms = 5000) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

inline int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The status of a child once it has ended or stopped, waited for
// `timeout_ms` at most: one still running then is killed first, and one
// that stopped is killed after, so no test hangs on a child that a fault
// left waiting.
inline int wait_end_or_stop(pid_t pid, int timeout_ms = 10000) {
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return status;
    }
    ::usleep(10000);
  }
  if (WIFSTOPPED(status)) {
    kill(pid, SIGKILL);
    int ignored = 0;
    waitpid(pid, &ignored, 0);
  }
  return status;
}

}  // namespace ringsec::testing
