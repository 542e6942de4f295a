// Exit codes, as the BBS's answering batch file tests them.
#pragma once

namespace ringsec {

enum ExitCode : int {
  // The caller pressed ENTER: the batch file starts the BBS.
  EXIT_LET_ON = 0,
  // The call was ended, refused or lost, or the run could not start: the
  // batch file resets the modem and waits for the next call.
  EXIT_CALL_ENDED = 1,
  // A bad command-line argument, or the setup screen could not write
  // RINGSEC.CFG: the batch file stops for the sysop.
  EXIT_BAD_ARGUMENT = 3,
};

}  // namespace ringsec
