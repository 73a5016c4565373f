/*
 * Builds, as plain byte vectors, the bytes a serial lidar sends and the command frames a host
 * sends. encodeSample feeds both packetCheckCode and encodePacket, and both cap the sample count
 * at 255 the same way. So the one-argument encodePacket writes a check code computed over exactly
 * the samples it contains. Answers are a header plus a body; the body helpers write the
 * little-endian payloads that the named answer builders wrap.
 */
#include "sim/ScanPacketEncoder.h"

#include <algorithm>
#include <cstdio>

namespace sim {

// Example: 10 Hz is 100 in 0.1 Hz, giving (100 << 1) | 1 = 201 (0xC9). A negative input clamps to
// 0 and gives 0x01, which is still marked as a ring start.
uint8_t ringStartCt(int frequencyDeciHz) {
  const int f = std::clamp(frequencyDeciHz, 0, 127);
  return static_cast<uint8_t>((f << 1) | 1);
}

// Bit 7 of the debug value is dropped before the shift, so 0x85 gives 0x05 << 1 = 0x0A. Bit 0
// stays clear, which is what sets a data packet apart from a ring start.
uint8_t debugCt(uint8_t debugValue) { return static_cast<uint8_t>((debugValue & 0x7F) << 1); }

// The modulo keeps the shifted value within 16 bits: 23040 + 64 reduces to 64 and gives 129, and
// the largest angle, 23039, gives 46079.
uint16_t angleWord(uint32_t angleQ6) { return static_cast<uint16_t>(((angleQ6 % FullCircleQ6) << 1) | 1); }

// Applies the same bit loss as encodeSample, so tests can compare decoder output with what
// actually reached the wire. Sizes other than 2 and 3 pass the sample through unchanged.
Sample decodedSample(const Sample& sample, int sampleSize) {
  switch (sampleSize) {
    case 2:
      return Sample{sample.distance, static_cast<uint16_t>(sample.distance & 3)};
    case 3:
      return Sample{static_cast<uint16_t>(sample.distance & 0xFFFC),
                    static_cast<uint16_t>(sample.intensity & 0x3FF)};
    default:
      return sample;
  }
}

// Any size other than 2 or 3 takes the 4-byte form, intensity word first.
Bytes encodeSample(const Sample& sample, int sampleSize) {
  Bytes out;
  switch (sampleSize) {
    case 2:
      appendU16(out, sample.distance);
      break;
    case 3: {
      // b0 carries the low intensity byte, b1 the top two intensity bits
      // beside the distance's low byte, b2 the distance's high byte.
      const uint16_t d = sample.distance & 0xFFFC;
      const uint16_t i = sample.intensity & 0x3FF;
      out.push_back(static_cast<uint8_t>(i & 0xFF));
      // Example: distance 0x1234 and intensity 0x2AB give the bytes AB 36 12, where 0x36 is 0x34 &
      // 0xFC with the intensity's top bits 0x2 added.
      out.push_back(static_cast<uint8_t>((d & 0xFC) | (i >> 8)));
      out.push_back(static_cast<uint8_t>(d >> 8));
      break;
    }
    default:
      appendU16(out, sample.intensity);
      appendU16(out, sample.distance);
      break;
  }
  return out;
}

uint16_t packetCheckCode(const ScanPacket& packet) {
  // LSN is a single byte, so the count is capped at 255. encodePacket applies the same cap, so the
  // check code and the body cover the same samples.
  const size_t lsn = std::min<size_t>(packet.samples.size(), 255);
  uint16_t cs = 0x55AA;
  cs ^= packet.fsa;
  for (size_t k = 0; k < lsn; ++k) {
    const Bytes b = encodeSample(packet.samples[k], packet.sampleSize);
    // A 3-byte sample does not split into whole words, so its first byte is XORed alone and the
    // next two bytes form one word.
    if (packet.sampleSize == 3) {
      cs ^= b[0];
      cs ^= static_cast<uint16_t>(b[1] | (b[2] << 8));
    } else {
      for (size_t j = 0; j + 1 < b.size(); j += 2) cs ^= static_cast<uint16_t>(b[j] | (b[j + 1] << 8));
    }
  }
  // CT fills the low byte and LSN the high byte; lsn is at most 255, so the shifted value fits in
  // 16 bits.
  cs ^= static_cast<uint16_t>(packet.ct | (lsn << 8));
  cs ^= packet.lsa;
  return cs;
}

Bytes encodePacket(const ScanPacket& packet) { return encodePacket(packet, packetCheckCode(packet)); }

// The given check code is written unchanged, so a deliberately wrong code reaches the wire as it
// is.
Bytes encodePacket(const ScanPacket& packet, uint16_t checkCode) {
  const size_t lsn = std::min<size_t>(packet.samples.size(), 255);
  Bytes out;
  out.reserve(PacketHeaderSize + lsn * static_cast<size_t>(packet.sampleSize));
  out.push_back(PacketHeader0);
  out.push_back(PacketHeader1);
  out.push_back(packet.ct);
  out.push_back(static_cast<uint8_t>(lsn));
  appendU16(out, packet.fsa);
  appendU16(out, packet.lsa);
  appendU16(out, checkCode);
  for (size_t k = 0; k < lsn; ++k) {
    const Bytes b = encodeSample(packet.samples[k], packet.sampleSize);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::vector<double> sampleAnglesQ6(const ScanPacket& packet) {
  const size_t lsn = std::min<size_t>(packet.samples.size(), 255);
  std::vector<double> angles;
  angles.reserve(lsn);
  const double first = angleOfWord(packet.fsa);
  double last = angleOfWord(packet.lsa);
  // A last angle below the first means the packet crosses 0 degrees. For example, FSA at 22000 and
  // LSA at 1000 become 22000 to 24040, and angles past 23040 are folded back below it.
  if (last < first) last += FullCircleQ6;
  // With one sample the step is zero and that sample gets the first angle; with no samples the
  // result is empty.
  const double step = lsn > 1 ? (last - first) / static_cast<double>(lsn - 1) : 0.0;
  for (size_t k = 0; k < lsn; ++k) {
    double a = first + static_cast<double>(k) * step;
    // One subtraction is enough, because last stays below two full circles.
    if (a >= FullCircleQ6) a -= FullCircleQ6;
    angles.push_back(a);
  }
  return angles;
}

uint8_t ringCrcUpdate(uint8_t crc, uint8_t ct) {
  // A CT with bit 0 set (a ring start) replaces the running value instead of being XORed in, so
  // each revolution's CRC begins from its own ring-start CT.
  crc = (ct & 1) ? ct : static_cast<uint8_t>(crc ^ ct);
  // 0x8C is 0x31 with its bits reversed, which is the right-shifting form of the same CRC-8.
  for (int round = 0; round < 8; ++round) crc = static_cast<uint8_t>((crc >> 1) ^ ((crc & 1) ? 0x8C : 0x00));
  return crc;
}

uint8_t ringCrc(const std::vector<uint8_t>& cts) {
  uint8_t crc = 0;
  for (uint8_t ct : cts) crc = ringCrcUpdate(crc, ct);
  return crc;
}

Bytes encodeAnswerHeader(uint32_t size, uint8_t mode, uint8_t type) {
  Bytes out{AnswerSync0, AnswerSync1};
  // Example: a 20-byte body in mode 0 gives the size word 14 00 00 00; the start answer, size 5 in
  // mode 1, gives 05 00 00 40.
  appendU32(out, (size & 0x3FFFFFFFu) | (static_cast<uint32_t>(mode & 3) << 30));
  out.push_back(type);
  return out;
}

Bytes encodeAnswer(uint8_t type, const Bytes& body, uint8_t mode) {
  Bytes out = encodeAnswerHeader(static_cast<uint32_t>(body.size()), mode, type);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes deviceInfoBody(const DeviceIdentity& identity) {
  Bytes out;
  out.push_back(identity.model);
  appendU16(out, identity.firmwareVersion);
  out.push_back(identity.hardwareVersion);
  out.insert(out.end(), identity.serialNumber.begin(), identity.serialNumber.end());
  return out;
}

Bytes healthBody(uint8_t status, uint16_t errorCode) {
  Bytes out{status};
  appendU16(out, errorCode);
  return out;
}

Bytes u32Body(uint32_t value) {
  Bytes out;
  appendU32(out, value);
  return out;
}

// The signed value is sent as its two's-complement bit pattern, so -1 becomes FF FF FF FF.
Bytes i32Body(int32_t value) { return u32Body(static_cast<uint32_t>(value)); }

Bytes u8Body(uint8_t value) { return Bytes{value}; }

Bytes deviceInfoAnswer(const DeviceIdentity& identity) {
  return encodeAnswer(AnswerTypeData, deviceInfoBody(identity));
}

Bytes healthAnswer(uint8_t status, uint16_t errorCode) {
  return encodeAnswer(AnswerTypeHealth, healthBody(status, errorCode));
}

Bytes scanFrequencyAnswer(uint32_t centiHz) { return encodeAnswer(AnswerTypeData, u32Body(centiHz)); }

Bytes sampleRateAnswer(uint8_t code) { return encodeAnswer(AnswerTypeData, u8Body(code)); }

Bytes zeroOffsetAnswer(int32_t offset) { return encodeAnswer(AnswerTypeData, i32Body(offset)); }

Bytes startScanAnswer() { return encodeAnswerHeader(5, 1, AnswerTypeStartScan); }

Bytes encodeCommand(uint8_t code) { return Bytes{CommandSync, code}; }

Bytes encodeCommand(uint8_t code, const Bytes& payload) {
  // The length field is one byte, so payloads longer than 255 bytes are cut to 255.
  const size_t length = std::min<size_t>(payload.size(), 255);
  Bytes out{CommandSync, static_cast<uint8_t>(code | 0x80), static_cast<uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
  uint8_t sum = 0;
  // The XOR runs over everything already in out: the sync byte, the flagged code, the length and
  // the payload.
  for (uint8_t b : out) sum ^= b;
  out.push_back(sum);
  return out;
}

void appendU16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendU32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string hexString(const Bytes& bytes) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Four bytes hold the two hex digits and the terminator.
    std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
    if (i) out += ' ';
    out += buffer;
  }
  return out;
}

}  // namespace sim
