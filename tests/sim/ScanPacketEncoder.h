// Byte-exact encoder of the serial lidar protocol, written from the lidar's
// side: scan packets (0xAA 0x55 ...), answers (0xA5 0x5A ...) and, for the
// host's side of a test, command frames (0xA5 ...). Pure functions without I/O,
// so parser tests can build tables of packets in memory. Shares no code with
// the driver: a fault in the driver's decoder cannot hide in a shared helper.
//
// All multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// ---- Scan packets ----------------------------------------------------------

constexpr uint8_t PacketHeader0 = 0xAA;
constexpr uint8_t PacketHeader1 = 0x55;
constexpr size_t PacketHeaderSize = 10;   // AA 55 CT LSN FSA(2) LSA(2) CS(2)
constexpr uint16_t FullCircleQ6 = 23040;  // 360 degrees in 1/64 degree

// One sample as the lidar measured it. What reaches the wire depends on the
// sample size:
//  2 bytes: the word is `distance`; its two low bits double as the intensity,
//           so `intensity` is ignored (the decoder sees distance & 3).
//  3 bytes: 10-bit intensity, distance with its two low bits cleared.
//  4 bytes: 16-bit intensity, 16-bit distance.
struct Sample {
  uint16_t distance = 0;
  uint16_t intensity = 0;
};

// The fields of one packet before encoding. `fsa` and `lsa` are the raw words
// as sent (angle in 1/64 degree shifted left by one, check bit 0 set); use
// angleWord() to make them.
struct ScanPacket {
  uint8_t ct = 0;
  uint16_t fsa = 1;
  uint16_t lsa = 1;
  int sampleSize = 2;           // 2, 3 or 4
  std::vector<Sample> samples;  // at most 255
};

// CT of a ring-start packet: frequency in 0.1 Hz in bits 1-7, bit 0 set.
// Frequencies above 12.7 Hz do not fit in seven bits and are clamped to 127.
uint8_t ringStartCt(int frequencyDeciHz);
// CT of any other packet: the 7-bit debug value in bits 1-7, bit 0 clear.
uint8_t debugCt(uint8_t debugValue);
// Raw FSA/LSA word for an angle in 1/64 degree (reduced modulo 360 degrees).
uint16_t angleWord(uint32_t angleQ6);
// Angle in 1/64 degree held by a raw FSA/LSA word.
inline uint16_t angleOfWord(uint16_t word) { return static_cast<uint16_t>(word >> 1); }

// What a decoder must read back from a sample of the given size: for 2-byte
// samples intensity = distance & 3; for 3-byte samples the distance loses its
// two low bits and the intensity keeps ten bits.
Sample decodedSample(const Sample& sample, int sampleSize);

// Bytes of one sample in the given size.
Bytes encodeSample(const Sample& sample, int sampleSize);

// The check code: XOR of the words 0x55AA, FSA, every sample word, CT + 256 x LSN
// and LSA. Sample words are the little-endian words of the sample area for 2-
// and 4-byte samples; for 3-byte samples b0 and b1 + 256 x b2 per sample.
uint16_t packetCheckCode(const ScanPacket& packet);

// The whole packet with its correct check code.
Bytes encodePacket(const ScanPacket& packet);
// The whole packet with the given check code (for wrong-check-code cases).
Bytes encodePacket(const ScanPacket& packet, uint16_t checkCode);

// Angles the decoder derives for the samples of a packet, in 1/64 degree:
// first + k x step with step = (last - first) / (LSN - 1), a wrap through
// 0 degrees taken as the short way round, results brought into [0, 23040).
// No triangulation correction is applied (that is the receiver's business).
std::vector<double> sampleAnglesQ6(const ScanPacket& packet);

// Ring CRC of data version 1 (CRC-8, reflected form of polynomial 0x31) over
// the CT bytes of a revolution: a ring-start CT restarts it (crc = CT), other
// CTs are XORed in; eight shift rounds follow each CT byte.
uint8_t ringCrcUpdate(uint8_t crc, uint8_t ct);
// CRC over a revolution's CT bytes, the first being the ring-start CT.
uint8_t ringCrc(const std::vector<uint8_t>& cts);

// ---- Answers (lidar to host) -----------------------------------------------

constexpr uint8_t AnswerSync0 = 0xA5;
constexpr uint8_t AnswerSync1 = 0x5A;
constexpr size_t AnswerHeaderSize = 7;

constexpr uint8_t AnswerTypeStartScan = 0x81;
constexpr uint8_t AnswerTypeData = 0x04;  // device info, zero offset, frequency, rate
constexpr uint8_t AnswerTypeHealth = 0x06;

// A5 5A, u32 (low 30 bits size, high 2 bits mode), type.
Bytes encodeAnswerHeader(uint32_t size, uint8_t mode, uint8_t type);
// Header with size = body.size() followed by the body.
Bytes encodeAnswer(uint8_t type, const Bytes& body, uint8_t mode = 0);

struct DeviceIdentity {
  uint8_t model = 6;
  uint16_t firmwareVersion = 0x0102;  // high byte major, low byte minor
  uint8_t hardwareVersion = 1;
  std::array<uint8_t, 16> serialNumber{{2, 0, 2, 4, 0, 6, 1, 5, 0, 0, 0, 0, 0, 0, 0, 1}};  // one digit a byte
};

Bytes deviceInfoBody(const DeviceIdentity& identity);  // 20 bytes
Bytes healthBody(uint8_t status, uint16_t errorCode);  // 3 bytes
Bytes u32Body(uint32_t value);                         // frequency in 1/100 Hz
Bytes i32Body(int32_t value);                          // zero offset
Bytes u8Body(uint8_t value);                           // sample-rate code

Bytes deviceInfoAnswer(const DeviceIdentity& identity);  // type 4, size 20
Bytes healthAnswer(uint8_t status, uint16_t errorCode);  // type 6, size 3
Bytes scanFrequencyAnswer(uint32_t centiHz);             // type 4, size 4
Bytes sampleRateAnswer(uint8_t code);                    // type 4, size 1
Bytes zeroOffsetAnswer(int32_t offset);                  // type 4, size 4
// The start answer is a header alone (size 5, continuous mode 1, type 0x81);
// the scan stream follows it directly.
Bytes startScanAnswer();

// ---- Commands (host to lidar) ----------------------------------------------

constexpr uint8_t CommandSync = 0xA5;

namespace cmd {
constexpr uint8_t StopPrelude = 0x00;
constexpr uint8_t Stop = 0x65;
constexpr uint8_t StartScan = 0x60;
constexpr uint8_t ForceStartScan = 0x61;
constexpr uint8_t Reset = 0x40;
constexpr uint8_t DeviceInfo = 0x90;
constexpr uint8_t Health = 0x92;
constexpr uint8_t ZeroOffset = 0x93;
constexpr uint8_t ScanFrequency = 0x0D;
constexpr uint8_t FrequencyUp = 0x0B;
constexpr uint8_t FrequencyDown = 0x0C;
constexpr uint8_t FrequencyUpFine = 0x09;
constexpr uint8_t FrequencyDownFine = 0x0A;
constexpr uint8_t SampleRate = 0xD1;
constexpr uint8_t StepSampleRate = 0xD0;
constexpr uint8_t DebugMode = 0xF0;
constexpr uint8_t TextMode = 0xFA;
constexpr uint8_t SaveToFlash = 0xD6;
constexpr uint8_t TextC8 = 0xC8;
constexpr uint8_t TextC9 = 0xC9;
constexpr uint8_t TextCA = 0xCA;
constexpr uint8_t TextCB = 0xCB;
constexpr uint8_t TextDA = 0xDA;
}  // namespace cmd

// Without payload: A5, code. With payload: A5, code | 0x80, length, payload,
// XOR of everything before it.
Bytes encodeCommand(uint8_t code);
Bytes encodeCommand(uint8_t code, const Bytes& payload);

// ---- Small helpers ---------------------------------------------------------

void appendU16(Bytes& out, uint16_t value);
void appendU32(Bytes& out, uint32_t value);
Bytes bytesOf(const std::string& text);
std::string hexString(const Bytes& bytes);  // "a5 5a 14 ..." for test messages

}  // namespace sim
