// The signals that would end a sysop's tool held back while it replaces a
// file, so that the replacement is made whole or not at all and leaves no
// file of its own behind; a signal that came meanwhile takes effect when
// they are let go, and the waits meanwhile end early for it. And the
// file-size limit made a failed write rather than the end of the process.
#pragma once

#include <signal.h>

namespace platform {

class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_;
};

// Whether a signal held back by a HeldSignals is waiting to be let go: a
// wait for another program then ends, as the sysop asked the tool to.
bool held_signal_pending();

// A write beyond the file-size limit fails (EFBIG) and the file is put back,
// where SIGXFSZ would otherwise end the process with its work half done.
void write_beyond_size_limit_fails();

}  // namespace platform
