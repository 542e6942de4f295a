// Shared ground of the fuzz targets: a scratch installation directory, a
// fresh test platform per input, and the input cut into strings.
#pragma once

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/test_platform.h"
#include "run/run_state.h"
#include "screening/call_end.h"

namespace fuzz {

// Created once per fuzzing process; the files written below it are
// replaced by every input.
inline const std::string& install_dir() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/ringsec-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) abort();
    return templ;
  }();
  return dir;
}

// A machine and a run state as at the start of a run.
class Run {
 public:
  Run() : machine_(install_dir()) {
    platform::install(&machine_);
    ringsec::reset_run_state();
  }
  ~Run() {
    ringsec::reset_run_state();
    platform::install(nullptr);
  }
  platform::TestPlatform& machine() { return machine_; }

  // Runs `body`; the system ending the call, whose work is then done as
  // at the top of a run, or the process, is an expected way out.
  template <typename Body>
  void until_exit(Body body) {
    try {
      body();
    } catch (const ringsec::CallEnded& end) {
      ringsec::end_call(end);
    } catch (const platform::ProcessExit&) {
    }
  }

 private:
  platform::TestPlatform machine_;
};

// Hands out the input as NUL-separated strings, each at most `limit`
// characters; a string that is missing reads as empty.
class Splitter {
 public:
  Splitter(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::string next(std::size_t limit) {
    std::string part;
    while (at_ < size_ && data_[at_] != 0) {
      if (part.size() < limit) part.push_back(static_cast<char>(data_[at_]));
      ++at_;
    }
    if (at_ < size_) ++at_;  // the separator
    return part;
  }
  // Whatever is left, NUL bytes and all.
  std::string rest() {
    std::string part(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
    at_ = size_;
    return part;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A heap copy of exactly its length plus the terminator, so a read past the
// end is caught by the address sanitizer.
inline std::unique_ptr<char[]> exact(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// Copies `text` into a fixed field of the configuration, always terminated.
template <std::size_t N>
void set_field(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// A file in memory that DOS text files can be opened over, any number of
// times, and read back whole.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* bytes, std::size_t size) : fd_(memfd_create("ringsec-fuzz", 0)) {
    if (!fd_) abort();
    std::size_t done = 0;
    while (done < size) {
      ssize_t n = ::write(fd_.get(), bytes + done, size - done);
      if (n <= 0) abort();
      done += static_cast<std::size_t>(n);
    }
  }
  std::unique_ptr<platform::DosFile> open_text() const {
    return std::make_unique<platform::DosFile>(platform::OwnedFd(::dup(fd_.get())), true, false);
  }
  std::string contents() const {
    std::string bytes;
    char chunk[4096];
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fd_.get(), chunk, sizeof chunk, at);
      if (n <= 0) return bytes;
      bytes.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  platform::OwnedFd fd_;
};

inline void write_install_file(const char* name, const std::uint8_t* bytes, std::size_t size) {
  std::string path = install_dir() + "/" + name;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) abort();
  if (size > 0 && std::fwrite(bytes, 1, size, out) != size) abort();
  std::fclose(out);
}

// Creates the folders of `name` below the installation directory first.
inline void write_install_file_at(const std::string& name, const std::uint8_t* bytes,
                                  std::size_t size) {
  std::string path = install_dir();
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    mkdir((path + "/" + name.substr(0, slash)).c_str(), 0700);
  }
  write_install_file(name.c_str(), bytes, size);
}

// A finding of a target's own check, reported as a crash.
inline void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "check failed: %s\n", what);
    abort();
  }
}

// A text handed back by a decoder lies inside its buffer and ends there.
inline void check_inside(const char* text, const char* buffer, std::size_t size, const char* what) {
  check(text >= buffer && text < buffer + size, what);
  check(std::memchr(text, '\0', static_cast<std::size_t>(buffer + size - text)) != nullptr, what);
}

}  // namespace fuzz
