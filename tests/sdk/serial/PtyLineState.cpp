// Kept apart from the tests: the kernel's termios2 header cannot meet <termios.h>.
#include "PtyLineState.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

// TCGETS2 returns the real numeric input and output speeds. If the ioctl fails, the default state
// with ok false is returned.
PtyLineState readPtyLineState(int fd) {
  PtyLineState state;
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return state;
  state.ok = true;
  state.inputSpeed = tio.c_ispeed;
  state.outputSpeed = tio.c_ospeed;
  // Any character size other than CS5 to CS7 is reported as 8 data bits.
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      state.dataBits = 5;
      break;
    case CS6:
      state.dataBits = 6;
      break;
    case CS7:
      state.dataBits = 7;
      break;
    default:
      state.dataBits = 8;
      break;
  }
  state.parityOn = (tio.c_cflag & PARENB) != 0;
  state.parityOdd = (tio.c_cflag & PARODD) != 0;
  state.stickParity = (tio.c_cflag & CMSPAR) != 0;
  state.twoStopBits = (tio.c_cflag & CSTOPB) != 0;
  state.rtsCts = (tio.c_cflag & CRTSCTS) != 0;
  // Software flow control counts as on only when both IXON and IXOFF are set.
  state.xonXoff = (tio.c_iflag & IXON) && (tio.c_iflag & IXOFF);
  state.canonical = (tio.c_lflag & ICANON) != 0;
  state.echo = (tio.c_lflag & ECHO) != 0;
  state.readMinimum = tio.c_cc[VMIN];
  return state;
}
