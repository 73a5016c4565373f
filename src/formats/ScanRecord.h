// The payload of one .qvbag record: a big-endian image of one LaserScan, and the
// size limits the reader applies before it allocates anything.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <vector>

#include "QuorvelTypes.h"

// First eight bytes of every payload; a record without it is not a revolution.
constexpr uint64_t ScanRecordTag = 0x8DD6384072AD99D4ULL;

// Payload bytes of a revolution with no points, and per point (angle, range, intensity).
constexpr uint32_t ScanRecordFixedSize = 74;
constexpr uint32_t ScanRecordPointSize = 12;

// Only debug bytes 0..12 are recorded; the rest of the block is not part of the format.
constexpr int ScanRecordDebugBytes = 13;

// Largest revolution a recording may hold. Far above what any 2-D lidar delivers per
// revolution (the live display drops scans above 7,200 points), yet small enough that a
// hostile size field costs at most about 1.5 MiB before it is found out.
constexpr uint32_t ScanRecordMaxPoints = 131072;
constexpr uint32_t ScanRecordMaxRawSize = ScanRecordFixedSize + ScanRecordPointSize * ScanRecordMaxPoints;

// Payload size of a revolution of n points.
constexpr uint32_t scanRecordRawSize(uint32_t n) { return ScanRecordFixedSize + ScanRecordPointSize * n; }

// Points a record is written with: never more than the scan really holds, whatever its
// pointCount field says.
uint32_t scanRecordPointCount(const LaserScan& scan);

// Builds the whole payload (tag first). False when the revolution is too large for the
// format; `payload` is then left empty.
bool encodeLaserScan(const LaserScan& scan, std::vector<uchar>& payload);

// Decodes the fields that follow the tag, from data[pos] with `length` bytes available.
// Returns the bytes used (66 + 12 n) or -1 when they run short or the count is bad;
// fields decoded before a failure keep their new values, debug bytes 13..37 are untouched.
int decodeLaserScan(LaserScan& scan, const uchar* data, int pos, int length);

// Big-endian 32-bit helpers; floats pass through them as their bit patterns. Both
// return 4, or -1 (leaving the target alone) when fewer than 4 bytes remain.
int readInt32BE(const uchar* buffer, int pos, int remaining, int* out);
int writeInt32BE(char* buffer, int pos, int remaining, const int* in);
