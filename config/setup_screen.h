// The setup screen: a full-screen editor of RINGSEC.CFG at the console.
#pragma once

namespace ringsec {

[[noreturn]] void run_setup();

}  // namespace ringsec
