// The byte channel the lidar drivers talk through. The serial port and the
// sockets implement it, so the serial protocol runs unchanged over TCP.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Clock.h"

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

  // Every wait of this channel ends early, as a failure (the serial port records
  // ECANCELED, a socket SocketInterrupted), once the time in `at` (ms of
  // quorvel::millisecondsNow; 0 = never) has come: its owner stopped waiting for
  // the device. Null: waits run their time. The owner keeps `at` alive.
  void setAbandonTime(const std::atomic<int64_t>* at) { abandonAt_ = at; }
  // An owner watches the waits (a wait then looks every few ms whether to end).
  bool waitsWatched() const { return abandonAt_.load() != nullptr; }
  // The owner gave up on the waits.
  bool waitsAbandoned() const {
    const std::atomic<int64_t>* at = abandonAt_.load();
    if (at == nullptr) return false;
    const int64_t when = at->load();
    return when != 0 && quorvel::millisecondsNow() >= when;
  }

 private:
  std::atomic<const std::atomic<int64_t>*> abandonAt_{nullptr};
};

namespace quorvel {
using ::ChannelDevice;
}  // namespace quorvel
