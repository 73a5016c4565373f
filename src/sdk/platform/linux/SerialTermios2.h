// Line settings of a Linux tty through the termios2 interface, which takes any
// baud rate (the lidars run at 128000 and 512000, which termios has no constant
// for). Kept apart from Serial.cpp because the kernel's termios2 header cannot
// share a translation unit with <termios.h>.
#pragma once

#include <cstdint>

namespace serial {
namespace tty {

struct LineSettings {
  uint32_t baudrate = 0;
  int dataBits = 8;     // 5-8
  int parity = 0;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int stopBits = 1;     // 1 one, 2 two, 3 one and a half
  int flowControl = 0;  // 0 none, 1 XON/XOFF, 2 RTS/CTS
};

// Raw mode with the given settings, a read returning from one byte on (VMIN 1,
// VTIME 0); 0 or an errno value.
int applyLineSettings(int fd, const LineSettings& settings);

// Sum of the framing, overrun, parity and break errors the driver has counted;
// 0 or an errno value (ptys and some adapters do not count).
int lineErrorCount(int fd, uint64_t* count);

}  // namespace tty
}  // namespace serial
