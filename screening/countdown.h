// The last stage of every call: the caller must press ENTER before the
// count runs out. Never returns.
#pragma once

namespace ringsec {

[[noreturn]] void confirm_entry();

}  // namespace ringsec
