// The setup screen: a full-screen editor of RINGSEC.CFG at the console.
// It works on the local keyboard and screen only, until it is left: 1
// after saving or leaving without saving, 3 when the file cannot be
// written.
#pragma once

namespace ringsec {

// Returns the exit code.
int run_setup();

// Rows 3 to 21 with the values of `config`, drawn over the screen as it
// stands; the cursor is left after "SELECT OPTION:" (column 15, row 21).
void draw_setup_menu();

// The presets screen: fills the five search strings from one device's
// preset, or leaves them alone on ESC.
void choose_modem_preset();

}  // namespace ringsec
