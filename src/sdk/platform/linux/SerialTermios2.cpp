#include "SerialTermios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace serial {
namespace tty {

namespace {

tcflag_t sizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

int applyLineSettings(int fd, const LineSettings& settings) {
  if (settings.baudrate == 0) return EINVAL;
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;

  // Binary and raw: no translation, no echo, no signals, no error markers.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK |
                   IGNPAR | IUCLC | IMAXBEL);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
  // CLOCAL: the lidar has no carrier line; CREAD: receive.
  tio.c_cflag |= CREAD | CLOCAL | sizeFlag(settings.dataBits);

  switch (settings.parity) {
    case 1:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 2:
      tio.c_cflag |= PARENB;
      break;
    case 3:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 4:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // Bytes that fail the parity check arrive as 0 and are counted as line errors.
  if (settings.parity >= 1 && settings.parity <= 4) tio.c_iflag |= INPCK;

  // Linux has no 1.5 stop bits setting; two stop bits gives 1.5 at 5 data bits.
  if (settings.stopBits == 2 || settings.stopBits == 3) tio.c_cflag |= CSTOPB;

  if (settings.flowControl == 1) tio.c_iflag |= IXON | IXOFF;
  if (settings.flowControl == 2) tio.c_cflag |= CRTSCTS;

  // Any rate, standard or not; input rate follows the output rate.
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = settings.baudrate;
  tio.c_ospeed = settings.baudrate;

  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

int lineErrorCount(int fd, uint64_t* count) {
  struct serial_icounter_struct counters {};
  if (ioctl(fd, TIOCGICOUNT, &counters) != 0) return errno;
  *count = static_cast<uint64_t>(static_cast<uint32_t>(counters.frame)) +
           static_cast<uint32_t>(counters.overrun) + static_cast<uint32_t>(counters.parity) +
           static_cast<uint32_t>(counters.brk) + static_cast<uint32_t>(counters.buf_overrun);
  return 0;
}

}  // namespace tty
}  // namespace serial
