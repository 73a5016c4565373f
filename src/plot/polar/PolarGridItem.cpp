/*
 * Draws the polar grid and its axes from the view's scale divisions: circles for radius ticks,
 * rays for azimuth ticks, a round azimuth scale at the rim and up to four straight radius scales
 * from the pole. draw() fetches the radial division limited to the visible canvas once and passes
 * it to both the circles and the radius axes, so they match under zoom. Grid flags and pens per
 * scale, and visibility and pens per axis, live in two fixed arrays indexed by enum value. Every
 * setter asks the view to refresh. Anonymous helpers rework scale divisions and format labels.
 */
#include "PolarGridItem.h"

#include <qwt_round_scale_draw.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "PolarView.h"

namespace {

// Enum values start at 0 and are contiguous, so they index m_grids and m_axes directly.
int index(PolarScale scale) { return static_cast<int>(scale); }
int index(PolarAxis axis) { return static_cast<int>(axis); }

// The tolerance is relative for large values and absolute below 1. For example, around 360 any
// difference up to 3.6e-7 counts as equal.
bool sameValue(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(a)); }

// Both colour roles the scale draw may read are set to the pen's colour, so ticks and labels match
// the axis pen.
QPalette axisPalette(const QPen& pen) {
  QPalette palette;
  palette.setColor(QPalette::Text, pen.color());
  palette.setColor(QPalette::WindowText, pen.color());
  return palette;
}

// The scale div without the ticks equal to `value`.
QwtScaleDiv withoutTick(const QwtScaleDiv& div, double value) {
  // Every tick type is filtered the same way, and the bounds are kept as they were.
  QList<double> ticks[QwtScaleDiv::NTickTypes];
  for (int type = 0; type < QwtScaleDiv::NTickTypes; ++type) {
    for (double tick : div.ticks(type)) {
      if (!sameValue(tick, value)) {
        ticks[type].append(tick);
      }
    }
  }
  return QwtScaleDiv(div.lowerBound(), div.upperBound(), ticks);
}

// Azimuth labels within one turn, so the origin's ray reads 0 whichever way
// the scale runs.
class AzimuthScaleDraw : public QwtRoundScaleDraw {
 public:
  QwtText label(double value) const override {
    // The double fmod maps negatives into [0, 360). For example, -45 gives 315 and 720 gives 0.
    double degrees = std::fmod(std::fmod(value, 360.0) + 360.0, 360.0);
    // Rounding can leave a value just below 360 (e.g. a tiny negative input), which would
    // otherwise print as 360.
    if (sameValue(degrees, 360.0)) {
      degrees = 0.0;
    }
    return QwtText(QString::number(degrees, 'g', 10));
  }
};

// Plain numbers: group separators only make the labels collide sooner.
class RadiusScaleDraw : public QwtScaleDraw {
 public:
  QwtText label(double value) const override { return QwtText(QString::number(value, 'g', 10)); }
};

// Labels side by side along a horizontal axis collide long before the circles
// crowd: keep every n-th major tick (counted from the pole) so they fit.
QwtScaleDiv thinnedForWidth(const QwtScaleDiv& div, const QwtScaleMap& radialMap,
                            const QFontMetricsF& metrics) {
  QList<double> majors = div.ticks(QwtScaleDiv::MajorTick);
  if (majors.size() < 2) {
    return div;
  }
  // Sorted by pixel distance from the pole, so majors[0] and majors[1] are the two ticks nearest
  // the pole, whichever way the scale runs.
  std::sort(majors.begin(), majors.end(), [&](double a, double b) {
    return std::abs(radialMap.transform(a)) < std::abs(radialMap.transform(b));
  });
  const double spacing = std::abs(radialMap.transform(majors[1]) - radialMap.transform(majors[0]));
  double widest = 0.0;
  for (double value : majors) {
    widest = std::max(widest, metrics.horizontalAdvance(QString::number(value, 'g', 10)));
  }
  // The label width plus one average character of gap is divided by the tick spacing. For example,
  // widest 30 px, gap 6 px and spacing 20 px give ceil(36 / 20) = 2, so every second tick keeps
  // its label. A zero spacing leaves the division unchanged.
  const int every =
      spacing > 0.0 ? static_cast<int>(std::ceil((widest + metrics.averageCharWidth()) / spacing)) : 1;
  if (every <= 1) {
    return div;
  }
  // Position counted from the radial scale's start, so the same values stay.
  const double step = std::abs(majors[1] - majors[0]);
  QList<double> ticks[QwtScaleDiv::NTickTypes];
  ticks[QwtScaleDiv::MinorTick] = div.ticks(QwtScaleDiv::MinorTick);
  ticks[QwtScaleDiv::MediumTick] = div.ticks(QwtScaleDiv::MediumTick);
  for (double value : div.ticks(QwtScaleDiv::MajorTick)) {
    // With ticks 0, 100, 200, 300, step 100 and every = 2, ticks 0 and 200 stay major. Ticks 100
    // and 300 become medium ticks: they are still marked, but without labels.
    const long long n = std::llround(std::abs(value - radialMap.s1()) / step);
    if (n % every == 0) {
      ticks[QwtScaleDiv::MajorTick].append(value);
    } else {
      ticks[QwtScaleDiv::MediumTick].append(value);
    }
  }
  return QwtScaleDiv(div.lowerBound(), div.upperBound(), ticks);
}

}  // namespace

// Grids start with major lines on and minor lines off, per GridData's defaults, and minor lines
// are dotted. Of the axes, only the azimuth rim starts visible.
PolarGridItem::PolarGridItem() : PolarItem(QwtText("Grid")) {
  for (GridData& grid : m_grids) {
    grid.majorPen = QPen(Qt::gray);
    grid.minorPen = QPen(Qt::gray, 0, Qt::DotLine);
  }
  for (AxisData& axis : m_axes) {
    axis.pen = QPen(Qt::gray);
  }
  m_axes[index(PolarAxis::Azimuth)].visible = true;
}

PolarGridItem::~PolarGridItem() = default;

// This replaces the minor pens too, so the dotted minor style is lost.
void PolarGridItem::setPen(const QPen& pen) {
  for (GridData& grid : m_grids) {
    grid.majorPen = pen;
    grid.minorPen = pen;
  }
  for (AxisData& axis : m_axes) {
    axis.pen = pen;
  }
  itemChanged();
}

// No equality check here: every call triggers a refresh.
void PolarGridItem::showGrid(PolarScale scale, bool show) {
  m_grids[index(scale)].major = show;
  itemChanged();
}

bool PolarGridItem::isGridVisible(PolarScale scale) const { return m_grids[index(scale)].major; }

void PolarGridItem::showMinorGrid(PolarScale scale, bool show) {
  m_grids[index(scale)].minor = show;
  itemChanged();
}

bool PolarGridItem::isMinorGridVisible(PolarScale scale) const { return m_grids[index(scale)].minor; }

void PolarGridItem::setMajorGridPen(PolarScale scale, const QPen& pen) {
  m_grids[index(scale)].majorPen = pen;
  itemChanged();
}

QPen PolarGridItem::majorGridPen(PolarScale scale) const { return m_grids[index(scale)].majorPen; }

void PolarGridItem::setMinorGridPen(PolarScale scale, const QPen& pen) {
  m_grids[index(scale)].minorPen = pen;
  itemChanged();
}

QPen PolarGridItem::minorGridPen(PolarScale scale) const { return m_grids[index(scale)].minorPen; }

void PolarGridItem::showAxis(PolarAxis axis, bool show) {
  m_axes[index(axis)].visible = show;
  itemChanged();
}

bool PolarGridItem::isAxisVisible(PolarAxis axis) const { return m_axes[index(axis)].visible; }

void PolarGridItem::setAxisPen(PolarAxis axis, const QPen& pen) {
  m_axes[index(axis)].pen = pen;
  itemChanged();
}

QPen PolarGridItem::axisPen(PolarAxis axis) const { return m_axes[index(axis)].pen; }

void PolarGridItem::draw(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
                         const QPointF& pole, double radius, const QRectF& canvasRect) const {
  // Without a view there is no scale division to read, and a disc of zero radius has nothing to
  // draw.
  if (plot() == nullptr || radius <= 0.0) {
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setBrush(Qt::NoBrush);
  // These ticks cover only the radii visible on the canvas, so circles and labels keep their
  // density when zoomed in.
  const QwtScaleDiv radialDiv = plot()->radialDivInSight(canvasRect);
  // The order puts grid lines first, so the axes and their labels are drawn over them.
  drawCircles(painter, radialDiv, radialMap, pole);
  drawRays(painter, azimuthMap, pole, radius);
  if (m_axes[index(PolarAxis::Azimuth)].visible) {
    drawAzimuthAxis(painter, azimuthMap, pole, radius);
  }
  for (PolarAxis axis : {PolarAxis::Left, PolarAxis::Right, PolarAxis::Top, PolarAxis::Bottom}) {
    if (m_axes[index(axis)].visible) {
      drawRadiusAxis(painter, axis, radialDiv, radialMap, pole, radius);
    }
  }
}

void PolarGridItem::drawCircles(QPainter* painter, const QwtScaleDiv& div, const QwtScaleMap& radialMap,
                                const QPointF& pole) const {
  const GridData& grid = m_grids[index(PolarScale::Radius)];
  auto circles = [&](int type, const QPen& pen) {
    painter->setPen(pen);
    for (double value : div.ticks(type)) {
      // The radial map's pixel range starts at the pole, so this is the circle's radius in pixels.
      // A tick at the pole gives r = 0 and is skipped rather than drawn as a dot.
      const double r = std::abs(radialMap.transform(value) - radialMap.p1());
      if (r > 0.5) {
        painter->drawEllipse(pole, r, r);
      }
    }
  };
  // Minor and medium ticks share the minor pen and are drawn before the majors, so major lines end
  // up on top.
  if (grid.minor) {
    circles(QwtScaleDiv::MinorTick, grid.minorPen);
    circles(QwtScaleDiv::MediumTick, grid.minorPen);
  }
  if (grid.major) {
    circles(QwtScaleDiv::MajorTick, grid.majorPen);
  }
}

void PolarGridItem::drawRays(QPainter* painter, const QwtScaleMap& azimuthMap, const QPointF& pole,
                             double radius) const {
  const GridData& grid = m_grids[index(PolarScale::Azimuth)];
  const QwtScaleDiv& div = plot()->scaleDiv(PolarScale::Azimuth);
  auto rays = [&](int type, const QPen& pen) {
    painter->setPen(pen);
    for (double value : div.ticks(type)) {
      const double a = azimuthMap.transform(value);
      // Screen y grows downward, so the sine is subtracted. For example, a = π/2 gives a point
      // straight above the pole.
      painter->drawLine(pole, QPointF(pole.x() + radius * std::cos(a), pole.y() - radius * std::sin(a)));
    }
  };
  if (grid.minor) {
    rays(QwtScaleDiv::MinorTick, grid.minorPen);
    rays(QwtScaleDiv::MediumTick, grid.minorPen);
  }
  if (grid.major) {
    rays(QwtScaleDiv::MajorTick, grid.majorPen);
  }
}

void PolarGridItem::drawAzimuthAxis(QPainter* painter, const QwtScaleMap& azimuthMap, const QPointF& pole,
                                    double radius) const {
  const QwtScaleDiv& div = plot()->scaleDiv(PolarScale::Azimuth);
  QwtScaleDiv shown = div;
  if (sameValue(std::abs(div.upperBound() - div.lowerBound()), 360.0)) {
    // Both bounds fall on the origin's ray; keep the one at the start of the
    // sweep (the round scale leaves out labels a full turn away from it).
    shown = withoutTick(div, div.upperBound());
  }

  // The round scale draw counts degrees clockwise from 12 o'clock.
  const double radToDeg = 180.0 / M_PI;
  // The azimuth map's angle grows counter-clockwise from 3 o'clock. For example, p1 = 0 gives
  // start 90 (3 o'clock) and p1 = π/2 gives 0 (12 o'clock).
  double start = 90.0 - azimuthMap.p1() * radToDeg;
  start = std::fmod(std::fmod(start, 360.0) + 360.0, 360.0);
  const double sweep = (azimuthMap.p2() - azimuthMap.p1()) * radToDeg;

  const AxisData& axis = m_axes[index(PolarAxis::Azimuth)];
  AzimuthScaleDraw draw;
  draw.setScaleDiv(shown);
  draw.moveCenter(pole);
  draw.setRadius(radius);
  // The map's angles grow counter-clockwise while the round draw's grow clockwise, so the end
  // angle is start minus sweep. A full 2π paint interval gives a 360° sweep.
  draw.setAngleRange(start, start - sweep);
  painter->setPen(axis.pen);
  draw.draw(painter, axisPalette(axis.pen));
}

void PolarGridItem::drawRadiusAxis(QPainter* painter, PolarAxis axis, const QwtScaleDiv& div,
                                   const QwtScaleMap& radialMap, const QPointF& pole, double radius) const {
  // The pole needs no label of its own on every axis.
  QwtScaleDiv shown = withoutTick(div, radialMap.s1());

  RadiusScaleDraw draw;
  // Right and Top run from the pole to the rim as they are. Left and Bottom start at the rim and
  // are inverted so their values still grow away from the pole.
  switch (axis) {
    case PolarAxis::Right:
      draw.setAlignment(QwtScaleDraw::BottomScale);
      draw.move(pole);
      break;
    case PolarAxis::Left:
      draw.setAlignment(QwtScaleDraw::BottomScale);
      draw.move(pole.x() - radius, pole.y());
      shown.invert();
      break;
    case PolarAxis::Top:
      draw.setAlignment(QwtScaleDraw::LeftScale);
      draw.move(pole.x(), pole.y() - radius);
      break;
    case PolarAxis::Bottom:
      draw.setAlignment(QwtScaleDraw::LeftScale);
      draw.move(pole);
      shown.invert();
      break;
    // The azimuth axis is not a straight radius axis, so nothing is drawn.
    case PolarAxis::Azimuth:
      return;
  }
  // Labels on a vertical axis sit one above another, so only the horizontal axes need thinning.
  if (axis == PolarAxis::Left || axis == PolarAxis::Right) {
    shown = thinnedForWidth(shown, radialMap, QFontMetricsF(painter->font()));
  }
  draw.setScaleDiv(shown);
  // Each radius axis spans exactly pole to rim in pixels.
  draw.setLength(radius);
  const QPen& pen = m_axes[index(axis)].pen;
  painter->setPen(pen);
  draw.draw(painter, axisPalette(pen));
}
