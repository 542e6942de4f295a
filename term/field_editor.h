// The setup screen's single-line editor, on the local keyboard and screen.
#pragma once

#include <cstdint>

namespace ringsec {

// Edits the NUL-terminated `text` in place until ENTER. The buffer holds at
// least `maximum` + 1 bytes, or the text's own length + 1 when that is more.
// The cursor must stand on the field's first column, which is not column 1.
// Typed letters become capitals; trailing backslashes are removed on leaving.
void edit_field(char* text, std::uint8_t maximum);

}  // namespace ringsec
