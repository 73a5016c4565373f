// The byte channel the lidar drivers talk through. The serial port and the
// sockets implement it, so the serial protocol runs unchanged over TCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ChannelDevice {
 public:
  virtual ~ChannelDevice() = default;

  // Sets the address and the port (sockets) or is ignored (the serial port takes
  // its name and baud rate at construction).
  virtual bool bind(const char* address, uint32_t portOrBaud) {
    (void)address;
    (void)portOrBaud;
    return true;
  }
  virtual bool open() = 0;
  virtual bool isOpen() = 0;
  virtual void close() = 0;
  // Bytes waiting to be read.
  virtual size_t available() = 0;
  // Drops whatever is waiting in both directions.
  virtual void flush() = 0;
  // Waits until at least `count` bytes are waiting: 0 ready, -1 time-out,
  // -2 failure (closed, hung up, error). `available` (may be null) gets the bytes
  // waiting. The time-out is in ms; 0x0FFFFFFF waits without limit.
  virtual int32_t waitForData(size_t count, uint32_t timeout, size_t* available) = 0;
  virtual std::string readString(size_t n) = 0;
  // Bytes written; 0 on error.
  virtual size_t write(const uint8_t* data, size_t n) = 0;
  // Bytes read; 0 on error or time-out.
  virtual size_t read(uint8_t* buffer, size_t n) = 0;
  virtual bool setDTR(bool level) {
    (void)level;
    return true;
  }
  // Time one byte takes on the line, ns; 0 where that has no meaning.
  virtual uint32_t byteTime() { return 0; }
  // Text of the last error of this channel.
  virtual const char* errorText() = 0;
};

namespace quorvel {
using ::ChannelDevice;
}  // namespace quorvel
