// The serial port as a byte channel of the lidar drivers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ChannelDevice.h"

namespace serial {

enum DataBits : int { FiveBits = 5, SixBits = 6, SevenBits = 7, EightBits = 8 };
enum Parity : int { ParityNone = 0, ParityOdd = 1, ParityEven = 2, ParityMark = 3, ParitySpace = 4 };
enum StopBits : int { StopBitsOne = 1, StopBitsTwo = 2, StopBitsOnePointFive = 3 };
enum FlowControl : int { FlowNone = 0, FlowSoftware = 1, FlowHardware = 2 };

// Time-outs in ms. A read of n bytes waits at most readTimeoutConstant +
// n x readTimeoutMultiplier, a write likewise (0 and 0: no limit). The port itself
// sets the inter-byte interval (a read returns early after a gap of that length
// once bytes have arrived) and the write multiplier from the line settings, so
// only the read limits and the write constant of this record take effect.
// The defaults are what the lidar drivers use.
struct Timeout {
  uint32_t interByteTimeout = 0xFFFFFFFF;
  uint32_t readTimeoutConstant = 2000;
  uint32_t readTimeoutMultiplier = 0;
  uint32_t writeTimeoutConstant = 2000;
  uint32_t writeTimeoutMultiplier = 0;
};

// Maps a system error (errno; -1 = the last one recorded by a channel of this
// thread) to a driver status code (DriverStatus).
int getSystemError(int code = -1);

class Serial : public ChannelDevice {
 public:
  // A non-empty port name opens the port at once.
  explicit Serial(const std::string& port = std::string(), uint32_t baudrate = 9600,
                  Timeout timeout = Timeout(), DataBits dataBits = EightBits, Parity parity = ParityNone,
                  StopBits stopBits = StopBitsOne, FlowControl flowControl = FlowNone);
  ~Serial() override;
  Serial(const Serial&) = delete;
  Serial& operator=(const Serial&) = delete;

  bool open() override;
  bool isOpen() override;
  void close() override;
  size_t available() override;
  void flush() override;
  int32_t waitForData(size_t count, uint32_t timeout, size_t* available) override;
  std::string readString(size_t n) override;
  size_t write(const uint8_t* data, size_t n) override;
  size_t read(uint8_t* buffer, size_t n) override;
  bool setDTR(bool level) override;
  uint32_t byteTime() override;
  const char* errorText() override;

  // Settings for the next open; an open port is reconfigured at once.
  void setPort(const std::string& port);
  std::string port() const;
  bool setBaudrate(uint32_t baudrate);
  uint32_t baudrate() const;
  bool setDataBits(DataBits dataBits);
  DataBits dataBits() const;
  bool setParity(Parity parity);
  Parity parity() const;
  bool setStopBits(StopBits stopBits);
  StopBits stopBits() const;
  bool setFlowControl(FlowControl flowControl);
  FlowControl flowControl() const;
  void setTimeout(const Timeout& timeout);
  Timeout timeout() const;

  // errno recorded at the last failing call of this port (0 after a successful open).
  int lastError() const;
  // The text errorText() gives for a system error number. errorText() also names
  // the device and the group that owns it when the user may not open the port.
  static const char* errorTextOf(int systemError);

  class SerialImpl;

 private:
  std::unique_ptr<SerialImpl> pimpl_;
};

}  // namespace serial
