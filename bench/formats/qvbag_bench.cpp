// Cost of recording and replaying one 7,200-point revolution, beside the same payload
// through plain zlib: the ratio shows what the format adds on top of compression.
// Target: a whole record written (encoding, compression, the file's write and flush) in
// at most 0.35x the time of plain zlib `compress` of its payload.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "PairedTiming.h"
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

// A recording of 100 revolutions in `dir`; its file name.
QString recordingOf100Revolutions(const QTemporaryDir& dir) {
  const QString name = dir.filePath("bench.qvbag");
  QFile file(name);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  Utility::WriteHeader(DataHeader{}, &file);
  for (int i = 0; i < 100; ++i) Utility::WriteMessage(revolution(), &file);
  return name;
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
  QFile file(recordingOf100Revolutions(dir));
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

// Both in one run, in turns: a record written into a real file, against zlib's
// `compress` alone on the same payload.
void BM_WriteRevolution_BesidePlainZlib_at_most_0_35x(benchmark::State& state) {
  QTemporaryDir dir;
  QFile file(dir.filePath("bench.qvbag"));
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  const LaserScan scan = revolution();
  const std::vector<uchar> raw = payload();
  std::vector<uchar> out(compressBound(uLong(raw.size())));
  int written = 0;
  bench::timeBesideBaseline(
      state,
      [&] {
        if (++written == 1000) {  // keep the file small; the medians leave this one out
          file.resize(0);
          file.seek(0);
          written = 0;
        }
        benchmark::DoNotOptimize(Utility::WriteMessage(scan, &file));
      },
      [&] {
        uLongf len = uLongf(out.size());
        benchmark::DoNotOptimize(compress(out.data(), &len, raw.data(), uLong(raw.size())));
      },
      0.35);
  // And what the stream costs on disk against zlib's own.
  file.resize(0);
  file.seek(0);
  Utility::WriteMessage(scan, &file);
  uLongf zlibSize = uLongf(out.size());
  compress(out.data(), &zlibSize, raw.data(), uLong(raw.size()));
  state.counters["stream_size_vs_zlib"] = double(file.size() - 8) / double(zlibSize);
}
BENCHMARK(BM_WriteRevolution_BesidePlainZlib_at_most_0_35x)->UseManualTime()->Unit(benchmark::kMillisecond);

// A record read back from the file, against zlib's `uncompress` alone on its stream.
void BM_ReadRevolution_BesidePlainZlib(benchmark::State& state) {
  QTemporaryDir dir;
  QFile file(recordingOf100Revolutions(dir));
  file.open(QIODevice::ReadOnly);
  file.seek(DataHeaderSize);
  const std::vector<uchar> raw = payload();
  std::vector<uchar> packed(compressBound(uLong(raw.size())));
  uLongf packedLen = uLongf(packed.size());
  compress(packed.data(), &packedLen, raw.data(), uLong(raw.size()));
  std::vector<uchar> out(raw.size());
  LaserScan scan;
  bench::timeBesideBaseline(
      state,
      [&] {
        if (file.atEnd()) file.seek(DataHeaderSize);
        benchmark::DoNotOptimize(Utility::ReadMessage(scan, &file));
      },
      [&] {
        uLongf len = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &len, packed.data(), packedLen));
      },
      1.0);
}
BENCHMARK(BM_ReadRevolution_BesidePlainZlib)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
