// RINGSEC.CFG as a file: the record from its bytes and back, a new record,
// the names of the BBS types. The record itself is in run/config_layout.h.
#pragma once

#include <cstdint>

#include "run/config_layout.h"

namespace ringsec {

// The record from its file bytes, and back. The magic is converted
// explicitly, so the layout does not depend on the machine's byte order.
void decode_config(const std::uint8_t* bytes, ConfigRecord& record);
void encode_config(const ConfigRecord& record, std::uint8_t* bytes);

// A new record: all zero but port 1, type 0, the phone log C:\RINGSEC.D1
// and the hint "Press [L] For Auto-Setup" as the time template. The magic
// stays 0 until the record is saved.
ConfigRecord new_config_record();

// The name the setup screen shows for a BbsType, or null above 4.
const char* bbs_type_name(unsigned bbs_type);
inline constexpr unsigned BBS_TYPE_COUNT = 5;

}  // namespace ringsec
