/*
 * Holds the literal search strings that the setup screen copies into the global `config`.
 */
#include "config/modem_presets.h"

namespace ringsec {

// A hex escape swallows every hex digit after it, so text starting with 0-9 or A-F right after
// \xFF needs a split literal.
const ModemPreset MODEM_PRESETS[MODEM_PRESET_COUNT] = {
    {"ZyXel", "TIME: @1-@2 @3:@4", "CALLER NAME: ", "CALLER NUMBER: 1", "NUMBER: OUT-OF-AREA",
     "NUMBER: PRIVACY"},
    {"Supra", "DATE = @1@2\xFFTIME = @3@4", "NAME = ", "MESG = 1", "NMBR = O", "NMBR = P"},
    {"USRobotics", "DATE = @1@2\xFFTIME = @3@4", "NAME = ", "NMBR = 1", "NMBR = O", "NMBR = P"},
    {"CID Box", "@1/@2 @3:@4", "\xFF", "\xFF\xFFL", "\xFF\xFFO", "\xFF\xFFP"},
};

}  // namespace ringsec
