// The main of a benchmark program whose code needs a Qt application object.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

inline int runQtBenchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
