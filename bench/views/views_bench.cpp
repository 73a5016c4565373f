// The charts beside the polar view, shown offscreen at their form size.
// Targets: the time chart replotted with 100,000 points in at most 16 ms; one
// intensity profile of 100 bars taken and drawn in at most 2 ms.
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <QApplication>
#include <cmath>

#include "DataPlot.h"
#include "QcustomPlotForm.h"

namespace {

void BM_TimeChartReplot(benchmark::State& state) {
  const int points = int(state.range(0));
  DataPlot plot;
  plot.show();
  QCoreApplication::processEvents();
  // Ten revolutions a second with a slowly wandering range, as the live chart gets them.
  const double start = 1700000000.0;
  for (int i = 0; i < points; ++i)
    plot.onUpdateData(start + i * 0.1, 2000.0 + 150.0 * std::sin(i * 0.001) + (i * 7919 % 13));
  for (auto _ : state) {
    plot.replotData();
    plot.chart()->replot(QCustomPlot::rpImmediateRefresh);
  }
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_TimeChartReplot)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One new value and the replot, as each revolution brings it.
void BM_TimeChartAddValue(benchmark::State& state) {
  const int points = int(state.range(0));
  DataPlot plot;
  plot.show();
  QCoreApplication::processEvents();
  double stamp = 1700000000.0;
  for (int i = 0; i < points; ++i) plot.onUpdateData(stamp += 0.1, 2000.0 + (i % 97));
  for (auto _ : state) {
    plot.onAddData(stamp += 0.1, 2000.0);
    plot.chart()->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_TimeChartAddValue)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_IntensityProfileUpdate(benchmark::State& state) {
  QcustomPlotForm form;
  form.show();
  QCoreApplication::processEvents();
  QVector<double> values(int(state.range(0)));
  int shift = 0;
  for (auto _ : state) {
    for (int i = 0; i < values.size(); ++i) values[i] = (i * 37 + shift) % 256;
    ++shift;
    form.onIntensityData(values, 8, 0);
    form.chart()->replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(BM_IntensityProfileUpdate)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
