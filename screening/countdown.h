// The last stage of every call: the caller must press ENTER before the
// count runs out. It ends every call it reaches: let on, or hung up.
#pragma once

namespace ringsec {

void confirm_entry();

}  // namespace ringsec
