// The six serial driver calls. Each passes com_port - 1 as the port; while
// com_port is 0 (LOCAL) none of them reaches the driver.
#pragma once

#include <cstdint>

namespace ringsec {

// Function 04h; returns the driver's answer (1954h when it serves the port),
// 0 in LOCAL mode.
std::uint16_t fossil_initialise();
// Function 01h: one byte, waiting while the driver cannot take it, for a
// bounded time. False when the line stopped taking bytes (the caller no
// longer reads); true in LOCAL mode.
bool fossil_transmit(std::uint8_t byte);
// Function 03h: AL bit 7 carrier, AH bit 0 data ready.
std::uint16_t fossil_status();
// Function 02h.
std::uint8_t fossil_receive();
// Function 06h: AL = 0 lowers DTR, 1 raises it.
void fossil_set_dtr(bool raised);
// Function 05h.
void fossil_deinitialise();

}  // namespace ringsec
