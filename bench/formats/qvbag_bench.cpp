// Cost of recording and replaying one 7,200-point revolution, beside the same payload
// through plain zlib: the ratio shows what the format adds on top of compression.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "ScanRecord.h"
#include "Utility.h"

namespace {

constexpr int points = 7200;

// A plausible revolution: a room a few metres across, some noise, 8-bit intensities.
LaserScan revolution() {
  LaserScan scan;
  scan.stamp = 1619683200123456789ULL;
  scan.pointCount = points;
  uint32_t noise = 12345;
  for (int i = 0; i < points; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const float angle = float(2 * M_PI * i / points);
    const float range = 2.5f + std::fabs(std::cos(angle * 2)) + float(noise >> 24) / 4096.f;
    scan.points.push_back({angle, range, float((noise >> 16) & 0xFF)});
  }
  scan.config = {0.f, float(2 * M_PI), float(2 * M_PI / points), 1e-5f, 0.1f, 0.1f, 16.f};
  scan.scanFrequency = 10.0;
  scan.sampleRate = 72000;
  scan.intensityBits = 8;
  return scan;
}

std::vector<uchar> payload() {
  std::vector<uchar> bytes;
  encodeLaserScan(revolution(), bytes);
  return bytes;
}

void BM_WriteRevolution(benchmark::State& state) {
  QTemporaryDir dir;
  QFile file(dir.filePath("bench.qvbag"));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  const LaserScan scan = revolution();
  int written = 0;
  for (auto _ : state) {
    Utility::WriteMessage(scan, &file);
    if (++written == 1000) {  // keep the file small
      state.PauseTiming();
      file.resize(0);
      file.seek(0);
      written = 0;
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scanRecordRawSize(points)));
}
BENCHMARK(BM_WriteRevolution);

void BM_ReadRevolution(benchmark::State& state) {
  QTemporaryDir dir;
  const QString name = dir.filePath("bench.qvbag");
  {
    QFile file(name);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    Utility::WriteHeader(DataHeader{}, &file);
    for (int i = 0; i < 100; ++i) Utility::WriteMessage(revolution(), &file);
  }
  QFile file(name);
  file.open(QIODevice::ReadOnly);
  file.seek(DataHeaderSize);
  LaserScan scan;
  for (auto _ : state) {
    if (file.atEnd()) file.seek(DataHeaderSize);
    benchmark::DoNotOptimize(Utility::ReadMessage(scan, &file));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scanRecordRawSize(points)));
}
BENCHMARK(BM_ReadRevolution);

// The format's own share of reading: decoding the inflated payload into a scan.
void BM_DecodePayload(benchmark::State& state) {
  const std::vector<uchar> raw = payload();
  LaserScan scan;
  for (auto _ : state) benchmark::DoNotOptimize(decodeLaserScan(scan, raw.data(), 8, int(raw.size()) - 8));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}
BENCHMARK(BM_DecodePayload);

void BM_PlainZlibCompress(benchmark::State& state) {
  const std::vector<uchar> raw = payload();
  std::vector<uchar> out(compressBound(uLong(raw.size())));
  for (auto _ : state) {
    uLongf len = uLongf(out.size());
    benchmark::DoNotOptimize(compress(out.data(), &len, raw.data(), uLong(raw.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}
BENCHMARK(BM_PlainZlibCompress);

void BM_PlainZlibUncompress(benchmark::State& state) {
  const std::vector<uchar> raw = payload();
  std::vector<uchar> packed(compressBound(uLong(raw.size())));
  uLongf packedLen = uLongf(packed.size());
  compress(packed.data(), &packedLen, raw.data(), uLong(raw.size()));
  std::vector<uchar> out(raw.size());
  for (auto _ : state) {
    uLongf len = uLongf(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &len, packed.data(), packedLen));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw.size()));
}
BENCHMARK(BM_PlainZlibUncompress);

}  // namespace

BENCHMARK_MAIN();
