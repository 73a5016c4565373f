// Cost of one repaint of the scan-frequency knob at the main window's size
// (214 x 214), set up as the window sets it: gradient arc, value text, start at
// 6 o'clock. Target: at most 1 ms per repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "QRoundProgressBar.h"

namespace {

constexpr int kSide = 214;

void setUpAsTheWindowDoes(QRoundProgressBar& knob) {
  QPalette pal = knob.palette();
  pal.setBrush(QPalette::AlternateBase, Qt::black);
  pal.setBrush(QPalette::Text, Qt::blue);
  knob.setPalette(pal);
  knob.setValueColors({{0.0, Qt::green}, {0.5, Qt::yellow}, {1.0, Qt::red}});
  knob.setTextPattern(QStringLiteral("%v"));
  knob.setStartAngle(-90);
  knob.setFixedSize(kSide, kSide);
}

// A shown knob repainted into its backing store, the value changing each time as
// while the user drags it.
void BM_KnobRepaintShown(benchmark::State& state) {
  QRoundProgressBar knob;
  setUpAsTheWindowDoes(knob);
  knob.show();
  QApplication::processEvents();
  double value = 3;
  for (auto _ : state) {
    value = value >= 18 ? 3 : value + 0.1;
    knob.setValue(value);
    knob.repaint();
  }
}
BENCHMARK(BM_KnobRepaintShown)->Unit(benchmark::kMicrosecond);

// The drawing alone, into an image.
void BM_KnobRenderToImage(benchmark::State& state) {
  QRoundProgressBar knob;
  setUpAsTheWindowDoes(knob);
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  double value = 3;
  for (auto _ : state) {
    value = value >= 18 ? 3 : value + 0.1;
    knob.setValue(value);
    image.fill(Qt::transparent);
    knob.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_KnobRenderToImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
