// Records that move measurements through the lidar SDK: what the drivers
// deliver (node_info), what the lidar answers to queries, one revolution as the
// application sees it (LaserScan) and one lidar model preset (LidarModel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Result codes of every SDK operation that talks to a device.
enum : int32_t {
  ResultOk = 0,
  ResultTimeout = -1,
  ResultFailure = -2,
};

// Waiting this long (ms) means waiting without limit.
constexpr uint32_t WaitForever = 0x0FFFFFFF;

// Driver status codes; their texts come from driverStatusText.
enum DriverStatus : int {
  NoError = 0,
  DeviceNotFound = 1,
  DeviceNotPermitted = 2,
  DeviceAlreadyOpen = 3,
  ParityError = 4,
  FramingError = 5,
  BreakConditionError = 6,
  WriteError = 7,
  ReadError = 8,
  DeviceDisappeared = 9,
  UnsupportedOperation = 10,
  UnknownError = 11,
  OperationTimedOut = 12,
  DeviceNotOpen = 13,
  DeviceBlock = 14,
  DeviceFailed = 15,
  DeviceTremble = 16,
  LaserFailure = 17,
};

struct LaserPoint {
  float angle = 0.f;      // radians, in [0, 2*pi)
  float range = 0.f;      // metres; 0 = no valid return
  float intensity = 0.f;  // decoded intensity
};

struct LaserConfig {
  float min_angle = 0.f;
  float max_angle = 0.f;
  float angle_increment = 0.f;
  float time_increment = 0.f;
  float scan_time = 0.f;
  float min_range = 0.f;
  float max_range = 0.f;
};
static_assert(sizeof(LaserConfig) == 7 * sizeof(float), "LaserConfig is seven floats");

constexpr size_t LaserDebugSize = 38;

// The debug block assembled from the one debug byte each packet carries.
struct LaserDebug {
  uint8_t bytes[LaserDebugSize] = {};
};
static_assert(sizeof(LaserDebug) == LaserDebugSize, "LaserDebug is 38 bytes");

struct LaserScan {
  uint64_t stamp = 0;  // ns on the nanosecondsNow clock, time of the first kept point
  uint32_t pointCount = 0;
  std::vector<LaserPoint> points;
  LaserConfig config;
  LaserDebug debug;
  double scanFrequency = 0.0;  // Hz
  int32_t sampleRate = 0;      // measured points per second
  int8_t intensityBits = 0;    // <= 0: the model sends no intensities
};

#pragma pack(push, 1)

// One measured point as a driver delivers it. Multi-byte fields little-endian.
struct node_info {
  uint8_t syncFlag;       // 1 ring start, 2 any other node
  uint16_t intensity;     // raw intensity
  uint16_t angle;         // 1/64 degree, shifted left by one with the check bit set
  uint16_t distance;      // raw distance
  uint64_t stamp;         // ns, meaning set by the driver
  uint8_t scanFrequency;  // 0.1 Hz on ring-start nodes of good packets, else 0
  uint8_t debugValue;     // on the first node of a packet, else 255
  uint8_t debugIndex;     // index of that debug value, else 255
  uint8_t checkError;     // 1 when the packet's check code did not match
  uint8_t streamError;    // 1 when stray bytes, a broken header or a CRC mismatch preceded it
  uint8_t extraByte;      // data version 1: the byte sent between two packets, else 255
};

struct device_info {
  uint8_t model;
  uint16_t firmwareVersion;  // high byte major, low byte minor
  uint8_t hardwareVersion;
  uint8_t serialNumber[16];  // one decimal digit per byte
};

struct device_health {
  uint8_t status;  // 0 good, 2 error
  uint16_t errorCode;
};

struct scan_frequency {
  uint32_t frequency;  // 1/100 Hz
};

struct sample_rate {
  uint8_t rate;  // code 0-3, meaning by model
};

struct zero_offset {
  int32_t angle;  // device units
};

#pragma pack(pop)

static_assert(sizeof(node_info) == 21, "node_info is 21 bytes on the wire and in copies");
static_assert(sizeof(device_info) == 20, "device_info is 20 bytes");
static_assert(sizeof(device_health) == 3, "device_health is 3 bytes");
static_assert(sizeof(scan_frequency) == 4, "scan_frequency is 4 bytes");
static_assert(sizeof(sample_rate) == 1, "sample_rate is 1 byte");
static_assert(sizeof(zero_offset) == 4, "zero_offset is 4 bytes");

enum LidarType : int32_t {
  LidarTypeTOF = 0,
  LidarTypeTriangle = 1,
  LidarTypeNetwork = 2,
};

// One lidar model preset; the JSON model files use these field names as keys.
struct LidarModel {
  std::string lidarName;
  int32_t baudrate = 0;    // serial baud rate, or the port of a network lidar
  int32_t samplerate = 0;  // kHz
  int32_t byteSize = -1;   // intensity width in bits; -1 = no intensities
  int32_t code = -1;       // model code device_info must report; -1 = any
  int32_t lidarType = LidarTypeTOF;
  int32_t azimuthOrigin = 0;
  int32_t version = 0;  // data version 0-3
  bool zeroCalibration = false;
  bool channel = true;  // two-way lidar that answers commands
  bool intensity = false;
  bool lidarDtr = false;
  bool noSecondLevel = false;
};
