// PosixPlatform's standard output: the local copy of the caller's text, in
// DOS text mode on a terminal and as raw bytes elsewhere.
#include <cstdint>
#include <string_view>

#include "platform/posix_platform.h"
#include "platform/posix_platform_state.h"
#include "platform/terminal_text.h"

namespace platform {

void PosixPlatform::stdout_put(std::uint8_t byte) {
  if (s_->hold(State::Held::Kind::Stdout, byte)) return;
  s_->leave_lost_console();
  if (s_->out.terminal) {
    // An escape sequence may change the terminal's colours under the
    // console's feet.
    if (byte == 0x1B) s_->attribute = -1;
    s_->local.put(s_->out.fd, terminal_stdout_bytes(byte));
  } else {
    char raw = static_cast<char>(byte);
    s_->local.put(s_->out.fd, std::string_view(&raw, 1));
  }
}

}  // namespace platform
