// Reading the report from the end of the phone log: a 1 KB log against a
// 1 GB one (sparse), the same number of times each. The time and the bytes
// read must not grow with the log.
//
// Usage: report_tail_bench DIR [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "callerid/report_line.h"
#include "platform/dos_file.h"

namespace {

// Bytes this process has read so far (the kernel's count, rchar).
long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

void make_log(const std::string& path, long long size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::exit(2);
  const char tail[] =
      "\r\nTIME: 12-22 10:30\xFF"
      "CALLER NUMBER: 5550123\r\n";
  long long at = size - static_cast<long long>(sizeof tail - 1);
  if (::ftruncate(fd, at) != 0 || ::pwrite(fd, tail, sizeof tail - 1, at) < 0) std::exit(2);
  ::close(fd);
}

struct Figures {
  double ns_per_read;
  double bytes_per_read;
};

Figures measure(const std::string& path, int rounds) {
  auto opened =
      platform::open_host_file(path, platform::OpenMode::UpdateText, platform::Sharing::DenyWrite);
  if (!opened) std::exit(2);
  long long bytes_before = bytes_read_so_far();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    ringsec::ReportTail tail = ringsec::read_report_tail(*opened.file);
    if (tail.line[0] != 'T') std::exit(3);
  }
  auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start);
  long long bytes = bytes_read_so_far() - bytes_before;
  return Figures{ns.count() / rounds, static_cast<double>(bytes) / rounds};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_tail_bench DIR [ROUNDS]\n");
    return 2;
  }
  std::string dir = argv[1];
  int rounds = argc > 2 ? std::atoi(argv[2]) : 20000;
  make_log(dir + "/small.log", 1024);
  make_log(dir + "/large.log", 1LL << 30);
  measure(dir + "/small.log", rounds / 10);  // warm up
  Figures small = measure(dir + "/small.log", rounds);
  Figures large = measure(dir + "/large.log", rounds);
  std::printf("read_report_line, 1 KB log:   %8.0f ns  %6.0f bytes read\n", small.ns_per_read,
              small.bytes_per_read);
  std::printf("read_report_line, 1 GB log:   %8.0f ns  %6.0f bytes read\n", large.ns_per_read,
              large.bytes_per_read);
  std::printf("ratio 1 GB / 1 KB:            %8.2f time  %6.2f bytes (goal: within 1.2)\n",
              large.ns_per_read / small.ns_per_read, large.bytes_per_read / small.bytes_per_read);
  std::remove((dir + "/small.log").c_str());
  std::remove((dir + "/large.log").c_str());
  return 0;
}
