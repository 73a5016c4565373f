// What the kernel holds as a tty's line settings, read back for the tests.
#pragma once

#include <cstdint>

struct PtyLineState {
  bool ok = false;
  uint32_t inputSpeed = 0;
  uint32_t outputSpeed = 0;
  int dataBits = 0;
  bool parityOn = false;
  bool parityOdd = false;
  bool stickParity = false;  // mark or space
  bool twoStopBits = false;
  bool rtsCts = false;
  bool xonXoff = false;
  bool canonical = true;
  bool echo = true;
  int readMinimum = -1;  // bytes a read waits for (VMIN)
};

PtyLineState readPtyLineState(int fd);
