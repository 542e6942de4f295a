// The search strings of four caller-ID devices, offered by the setup
// screen's presets screen. Byte 255 stands for a line break inside the
// device's caller-ID message.
#pragma once

#include <cstddef>

namespace ringsec {

struct ModemPreset {
  const char* device;
  const char* time_template;
  const char* name_string;
  const char* long_distance_string;
  const char* out_of_area_string;
  const char* call_block_string;
};

inline constexpr std::size_t MODEM_PRESET_COUNT = 4;

// In the order of their keys, 1 to 4.
extern const ModemPreset MODEM_PRESETS[MODEM_PRESET_COUNT];

}  // namespace ringsec
