#include "platform/platform.h"

#include <cstdlib>

namespace platform {
namespace {
Platform* installed = nullptr;
}

Platform& current() {
  if (installed == nullptr) std::abort();  // a program that forgot install()
  return *installed;
}

void install(Platform* platform) {
  installed = platform;
}

void exit_process(int code) {
  current().exit_process(code);
  std::abort();  // an exit service that returned
}

void wait_until(std::uint64_t deadline) {
  std::uint64_t now = current().monotonic_clock_ms();
  if (now < deadline) current().wait_ms(static_cast<unsigned>(deadline - now));
}

}  // namespace platform
