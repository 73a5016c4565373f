// Cost of drawing one full coloured revolution in the polar view, against the
// same squares drawn with plain QPainter calls, one point at a time. Target: the
// whole replot (background, grid, 7,200 coloured points) within 1.5 ms at
// 1000x1000 and at most 0.4x the per-point baseline timed beside it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include "PairedTiming.h"
#include "Plot.h"
#include "polar/IntensityColor.h"
#include "polar/PolarCanvas.h"

namespace {

constexpr int kPoints = 7200;
constexpr int kSide = 1000;
constexpr float kMaxIntensity = 255.0f;

struct Revolution {
  QVector<QPointF> points;
  QVector<QPointF> intensities;
};

// A room-like outline: ranges between 2 and 30 m, intensities over the range.
const Revolution& revolution() {
  static const Revolution scan = [] {
    Revolution r;
    for (int i = 0; i < kPoints; ++i) {
      const double a = 2.0 * M_PI * i / kPoints;
      const double range = 16000.0 + 14000.0 * std::sin(3.0 * a) * std::cos(5.0 * a);
      r.points.append(QPointF(a, range));
      r.intensities.append(QPointF(a, (i * 37) % 256));
    }
    return r;
  }();
  return scan;
}

// A view of kSide x kSide holding the revolution, coloured or in the symbol's own white.
std::unique_ptr<Plot> viewOfRevolution(bool coloured) {
  auto plot = std::make_unique<Plot>(nullptr, kPoints);
  plot->resize(kSide, kSide);
  plot->setIntensityRange(0.0f, kMaxIntensity);
  plot->updateLaserScan(revolution().points, revolution().intensities, coloured);
  return plot;
}

// One replot of the whole canvas into `image`, as a paint event draws it.
void replot(const Plot& plot, QImage& image) {
  QPainter painter(&image);
  painter.setFont(plot.canvas()->font());
  plot.drawCanvas(&painter, QRectF(0, 0, kSide, kSide));
}

void BM_PlotReplotColouredRevolution(benchmark::State& state) {
  const auto plot = viewOfRevolution(true);
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    replot(*plot, image);
  }
  benchmark::DoNotOptimize(image.constBits());
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlotReplotColouredRevolution)->Unit(benchmark::kMillisecond);

// The floor: background, then per point the polar-to-pixel step, the colour,
// pen and brush, and a 2x2 square.
void drawPerPoint(QImage& image) {
  const QRectF rect(0, 0, kSide, kSide);
  const QPointF pole = rect.center();
  const double scale = 0.5 * (kSide - 60) / 64000.0;
  const Revolution& scan = revolution();
  QPainter painter(&image);
  painter.fillRect(rect, QColor(13, 34, 97));
  QPen pen(Qt::white);
  QBrush brush(Qt::white);
  for (int i = 0; i < kPoints; ++i) {
    const QPointF& p = scan.points[i];
    const double r = p.y() * scale;
    const double a = M_PI / 2.0 - p.x();
    const QColor colour = intensityToColor(static_cast<float>(scan.intensities[i].y()), 0.0f, kMaxIntensity);
    pen.setColor(colour);
    brush.setColor(colour);
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawRect(
        QRect(qRound(pole.x() + r * std::cos(a)) - 1, qRound(pole.y() - r * std::sin(a)) - 1, 2, 2));
  }
}

void BM_PlainPainterRectangles(benchmark::State& state) {
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    drawPerPoint(image);
  }
  benchmark::DoNotOptimize(image.constBits());
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlainPainterRectangles)->Unit(benchmark::kMillisecond);

// Both in one run, in turns: the view's replot against the per-point floor.
void BM_PlotReplot_BesidePerPointPainter_at_most_0_4x(benchmark::State& state) {
  const auto plot = viewOfRevolution(true);
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  QImage floor(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  bench::timeBesideBaseline(
      state, [&] { replot(*plot, image); }, [&] { drawPerPoint(floor); }, 0.4);
  state.counters["target_ms"] = 1.5;
}
BENCHMARK(BM_PlotReplot_BesidePerPointPainter_at_most_0_4x)->UseManualTime()->Unit(benchmark::kMillisecond);

// A lidar without intensities: the same revolution in the symbol's own white.
void BM_PlotReplotWhiteRevolution(benchmark::State& state) {
  const auto plot = viewOfRevolution(false);
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    replot(*plot, image);
  }
  benchmark::DoNotOptimize(image.constBits());
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlotReplotWhiteRevolution)->Unit(benchmark::kMillisecond);

// The full on-screen path: a shown view repainted into its backing store.
void BM_PlotRepaintShownWidget(benchmark::State& state) {
  Plot plot(nullptr, kPoints);
  plot.resize(kSide, kSide);
  plot.setIntensityRange(0.0f, kMaxIntensity);
  plot.updateLaserScan(revolution().points, revolution().intensities, true);
  plot.show();
  QApplication::processEvents();
  for (auto _ : state) {
    plot.canvas()->repaint();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_PlotRepaintShownWidget)->Unit(benchmark::kMillisecond);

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
