/*
 * Draws a circular gauge as a donut, a pie or a line ring, filling an arc clockwise from
 * startAngle in proportion to the value's place in [minimum, maximum]. The value colours become a
 * conical gradient in the palette's Highlight brush, rebuilt at the next paint only while
 * brushDirty is set. paintEvent draws the layers in a fixed order: base, value, inner disc, then
 * text. A left-button drag sets the value from the pointer's angle around the centre, but only
 * within the limit range and in small steps.
 */
#include "QRoundProgressBar.h"

#include <QConicalGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>

QRoundProgressBar::QRoundProgressBar(QWidget* parent) : QWidget(parent) {
  // A window of its own, owned by its parent, shown over it without a frame.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
}

QSize QRoundProgressBar::minimumSizeHint() const { return QSize(32, 32); }
// Square: a layout that honours height-for-width gives it as much height as width.
int QRoundProgressBar::heightForWidth(int width) const { return width; }
bool QRoundProgressBar::hasHeightForWidth() const { return true; }

// The value is clamped into the new range without emitting valueChanged. Example: range 0..50 with
// value 80 leaves value 50.
void QRoundProgressBar::setRange(double min, double max) {
  if (min > max) std::swap(min, max);
  minimum = min;
  maximum = max;
  value = qBound(minimum, value, maximum);
  if (!valueColors.isEmpty()) brushDirty = true;
  update();
}

void QRoundProgressBar::setMinimum(double min) { setRange(min, maximum); }
void QRoundProgressBar::setMaximum(double max) { setRange(minimum, max); }

// Clamps the value into the limit range, again without a signal; mouseMoveEvent also accepts
// dragged values only inside it.
void QRoundProgressBar::setLimitRange(double min, double max) {
  if (min > max) std::swap(min, max);
  limitMinimum = min;
  limitMaximum = max;
  value = qBound(limitMinimum, value, limitMaximum);
  if (!valueColors.isEmpty()) brushDirty = true;
  update();
}

void QRoundProgressBar::setLimitMaximum(double max) { setLimitRange(limitMinimum, max); }

// An equal value does nothing. Any other value is clamped to [minimum, maximum], not to the limit
// range, and emitted. Example: at value 100 with maximum 100, setValue(150) emits
// valueChanged(100).
void QRoundProgressBar::setValue(double val) {
  if (val != value) applyValue(val);
}

void QRoundProgressBar::setValue(int val) { setValue(static_cast<double>(val)); }

void QRoundProgressBar::applyValue(double x) {
  value = qBound(minimum, x, maximum);
  emit valueChanged(value);
  update();
}

// The angle also sets where the conical gradient starts, hence the rebuild.
void QRoundProgressBar::setStartAngle(double angle) {
  if (angle == startAngle) return;
  startAngle = angle;
  if (!valueColors.isEmpty()) brushDirty = true;
  update();
}

void QRoundProgressBar::setGaugeStyle(int style) {
  if (style == gaugeStyle) return;
  gaugeStyle = style;
  update();
}

void QRoundProgressBar::setBaseLineWidth(double width) {
  if (width == baseLineWidth) return;
  baseLineWidth = width;
  update();
}

void QRoundProgressBar::setValueLineWidth(double width) {
  if (width == valueLineWidth) return;
  valueLineWidth = width;
  update();
}

void QRoundProgressBar::setValueColors(const QGradientStops& stops) {
  if (stops == valueColors) return;
  valueColors = stops;
  brushDirty = true;
  update();
}

void QRoundProgressBar::setTextPattern(const QString& pattern) {
  if (pattern == textPattern) return;
  textPattern = pattern;
  patternChanged();
}

void QRoundProgressBar::clearTextPattern() {
  textPattern.clear();
  patternChanged();
}

void QRoundProgressBar::setTextDecimals(int count) {
  // Negative counts are ignored.
  if (count < 0 || count == textDecimals) return;
  textDecimals = count;
  patternChanged();
}

void QRoundProgressBar::setInnerRatio(float ratio) {
  if (ratio == innerRatio) return;
  innerRatio = ratio;
  update();
}

// The flags are cached here so valueText replaces only the placeholders the pattern holds.
void QRoundProgressBar::patternChanged() {
  patternFlags = 0;
  if (textPattern.contains(QLatin1String("%v"))) patternFlags |= PatternValue;
  if (textPattern.contains(QLatin1String("%p"))) patternFlags |= PatternPercent;
  if (textPattern.contains(QLatin1String("%m"))) patternFlags |= PatternMaximum;
  update();
}

// Example: range 0..200, v 50, one decimal and pattern "%p%" give "25.0%". %m is the span plus
// one, so range 0..99 with no decimals gives "100".
QString QRoundProgressBar::valueText(double v) const {
  QString text = textPattern;
  if (patternFlags & PatternValue) text.replace(QLatin1String("%v"), QString::number(v, 'f', textDecimals));
  if (patternFlags & PatternPercent) {
    // An empty range has nothing to fill: it reads as 0 %.
    const double span = maximum - minimum;
    const double percent = span > 0 ? (v - minimum) / span * 100 : 0.0;
    text.replace(QLatin1String("%p"), QString::number(percent, 'f', textDecimals));
  }
  if (patternFlags & PatternMaximum)
    text.replace(QLatin1String("%m"), QString::number(maximum - minimum + 1, 'f', textDecimals));
  return text;
}

// In degrees. Example: range 0..200 and v 50 give 90.
double QRoundProgressBar::arcLengthFor(double v) const {
  const double span = maximum - minimum;
  return span > 0 ? 360.0 / span * (v - minimum) : 0.0;
}

void QRoundProgressBar::paintEvent(QPaintEvent*) {
  const double side = std::min(width(), height());
  // The circle is as wide as the shorter side, inset by one pixel on each side.
  const QRectF baseRect(1, 1, side - 2, side - 2);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  refreshValueBrush();
  paintBackground(painter, QRectF(0, 0, width(), height()));
  QRectF innerRect;
  double innerDiameter = 0;
  innerCircle(baseRect, side, innerRect, innerDiameter);
  paintBase(painter, baseRect, innerRect);
  paintValue(painter, baseRect, value, arcLengthFor(value), innerRect, innerDiameter);
  // The inner disc is drawn after the value so it covers the donut's hole, and the text comes last
  // so it lies on top.
  paintInnerBackground(painter, innerRect);
  paintText(painter, innerRect, innerDiameter, value);
}

void QRoundProgressBar::refreshValueBrush() {
  if (!brushDirty) return;
  brushDirty = false;
  // StretchToDeviceMode puts the centre at the middle of the widget. Qt's conical gradient runs
  // counter-clockwise while the arc runs clockwise, so each stop position is mirrored as 1 -
  // position.
  QConicalGradient gradient(0.5, 0.5, startAngle);
  gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
  for (const QGradientStop& stop : qAsConst(valueColors)) gradient.setColorAt(1.0 - stop.first, stop.second);
  QPalette pal = palette();
  pal.setBrush(QPalette::Highlight, QBrush(gradient));
  setPalette(pal);
}

void QRoundProgressBar::paintBackground(QPainter& painter, const QRectF& rect) {
  // No fill: the translucent window stays clear around the circle.
  painter.fillRect(rect, QBrush());
}

void QRoundProgressBar::innerCircle(const QRectF&, double side, QRectF& innerRect,
                                    double& innerDiameter) const {
  // Example: side 100 with innerRatio 0.6 gives diameter 60, offset 20 and rect (20, 20, 60, 60);
  // in line style with baseLineWidth 8 the diameter is 92.
  innerDiameter = gaugeStyle == GaugeLine ? side - baseLineWidth : innerRatio * side;
  const double d = (side - innerDiameter) / 2;
  innerRect = QRectF(d, d, innerDiameter, innerDiameter);
}

void QRoundProgressBar::paintBase(QPainter& painter, const QRectF& rect, const QRectF& innerRect) {
  const QPalette& pal = palette();
  switch (gaugeStyle) {
    case GaugeDonut: {
      QPainterPath ring;
      // Odd-even filling of the two ellipses leaves the hole empty.
      ring.setFillRule(Qt::OddEvenFill);
      ring.moveTo(rect.center());
      ring.addEllipse(rect);
      ring.addEllipse(innerRect);
      painter.setPen(QPen(pal.shadow().color(), baseLineWidth));
      painter.setBrush(pal.base());
      painter.drawPath(ring);
      break;
    }
    case GaugePie:
      painter.setPen(QPen(pal.base().color(), baseLineWidth));
      painter.setBrush(pal.base());
      painter.drawEllipse(rect);
      break;
    case GaugeLine: {
      const double half = baseLineWidth / 2;
      painter.setPen(QPen(pal.base().color(), baseLineWidth));
      painter.setBrush(Qt::NoBrush);
      // Inset by half the pen width so the stroke stays inside rect.
      painter.drawEllipse(rect.adjusted(half, half, -half, -half));
      break;
    }
    default:
      break;
  }
}

void QRoundProgressBar::paintValue(QPainter& painter, const QRectF& rect, double v, double arcLength,
                                   const QRectF& innerRect, double) {
  // Nothing is drawn at the minimum.
  if (v == minimum) return;
  const QPalette& pal = palette();

  if (gaugeStyle == GaugeLine) {
    const double half = baseLineWidth / 2;
    painter.setPen(QPen(pal.highlight().color(), valueLineWidth));
    painter.setBrush(Qt::NoBrush);
    // QPainter takes angles in sixteenths of a degree, and a negative span runs clockwise.
    // Example: a 90-degree arc is -1440.
    painter.drawArc(rect.adjusted(half, half, -half, -half), qRound(startAngle * 16),
                    qRound(-arcLength * 16));
    return;
  }

  const QPointF centre = rect.center();
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.moveTo(centre);
  // The negative sweep draws clockwise from startAngle, matching the line style.
  path.arcTo(rect, startAngle, -arcLength);

  if (gaugeStyle == GaugePie) {
    path.lineTo(centre);
    painter.setPen(QPen(pal.shadow().color(), valueLineWidth));
  } else {
    // A donut sector: the inner pie is traced the other way round, so the winding
    // rule leaves it unfilled.
    const QPointF outerEnd = path.currentPosition();
    path.lineTo(centre + (outerEnd - centre) * innerRatio);
    path.moveTo(centre);
    path.arcTo(innerRect, startAngle - arcLength, arcLength);
    const QPointF innerEnd = path.currentPosition();
    path.lineTo(centre + (innerEnd - centre) * (2 - innerRatio));
    painter.setPen(Qt::NoPen);
  }
  painter.setBrush(pal.highlight());
  painter.drawPath(path);
}

void QRoundProgressBar::paintInnerBackground(QPainter& painter, const QRectF& innerRect) {
  // The painter keeps its last pen: NoPen after a donut value, or the base's shadow outline when
  // the value equals minimum and no value was drawn.
  if (gaugeStyle != GaugeDonut) return;
  painter.setBrush(palette().alternateBase());
  painter.drawEllipse(innerRect);
}

void QRoundProgressBar::paintText(QPainter& painter, const QRectF& innerRect, double innerDiameter,
                                  double v) {
  if (textPattern.isEmpty()) return;
  QFont textFont(font());
  // Each decimal shrinks the text by 0.08 of the inner diameter, down to at least 0.05 of it.
  // Example: a diameter of 60 gives 21 px with no decimals, 11 px with two, and 3 px with four or
  // more.
  const double pixels = std::max(0.35 - textDecimals * 0.08, 0.05) * innerDiameter;
  textFont.setPixelSize(std::max(1, static_cast<int>(pixels)));  // Qt refuses sizes below 1
  painter.setFont(textFont);
  painter.setPen(palette().text().color());
  painter.drawText(innerRect, Qt::AlignCenter, valueText(v));
}

void QRoundProgressBar::mousePressEvent(QMouseEvent* event) {
  // Set only by a left press, and cleared by any release.
  if (event->button() == Qt::LeftButton) dragging = true;
  QWidget::mousePressEvent(event);
}

void QRoundProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  dragging = false;
  QWidget::mouseReleaseEvent(event);
}

void QRoundProgressBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging && event->buttons() != Qt::NoButton) {
    const double side = std::min(width(), height()) - 2;
    // The same centre as the circle in paintEvent, which is inset by one pixel.
    const double c = side * 0.5 + 1;
    const QPointF screen = event->screenPos();
    const QPoint p = mapFromGlobal(QPoint(qRound(screen.x()), qRound(screen.y())));
    dragPoint = QPoint(static_cast<int>(p.x() - c), static_cast<int>(p.y() - c));
    // y grows downwards, so the angle runs clockwise on screen, as the arc does;
    // folded into [0, 360) whatever the start angle.
    double angle = std::fmod(qRadiansToDegrees(std::atan2(dragPoint.y(), dragPoint.x())) + startAngle, 360.0);
    if (angle < 0) angle += 360;
    const double span = maximum - minimum;
    const double v = minimum + angle * span / 360;
    // A move is taken only when the new value is within the limit range, less than 15 % of the
    // span from the current value, and different from it. This means a jump across the start
    // point, such as 99 to 1, is ignored.
    if (v >= limitMinimum && v <= limitMaximum && std::abs(v - value) < 0.15 * span && v != value)
      applyValue(v);
  }
  QWidget::mouseMoveEvent(event);
}
