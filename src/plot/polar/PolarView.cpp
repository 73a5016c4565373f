#include "PolarView.h"

#include <qwt_round_scale_draw.h>
#include <qwt_scale_engine.h>

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "PolarCanvas.h"
#include "PolarItem.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
// Pixels between the view's edge and its canvas.
constexpr int kCanvasMargin = 4;
// A step that would give more major ticks than this is unreadable (circles a
// pixel apart, labels on top of each other) ...
constexpr double kMaxReadableTicks = 100.0;
// ... and is replaced by the engine's own step for at most this many.
constexpr int kReadableMajorSteps = 10;
// Unless told otherwise, a view zooms in no further than a thousandfold: the
// rim then lies some hundred thousand pixels out, well inside what the painter
// draws exactly.
constexpr double kDefaultZoomLimit = 1.0 / 1000.0;

int index(PolarScale scale) { return static_cast<int>(scale); }

double wrapTurn(double angle) { return std::fmod(std::fmod(angle, kTwoPi) + kTwoPi, kTwoPi); }

}  // namespace

PolarView::PolarView(QWidget* parent) : QFrame(parent), m_zoomLimit(kDefaultZoomLimit) {
  m_canvas = new PolarCanvas(this);
  m_scales[index(PolarScale::Azimuth)].max = 360.0;
  m_scales[index(PolarScale::Azimuth)].step = 45.0;
  m_scales[index(PolarScale::Radius)].max = 1000.0;
  updateScaleDiv(PolarScale::Azimuth);
  updateScaleDiv(PolarScale::Radius);
}

PolarView::~PolarView() {
  // Items still attached belong to the view; each one detaches as it goes.
  const QList<PolarItem*> items = m_items;
  for (PolarItem* item : items) {
    delete item;
  }
}

PolarCanvas* PolarView::canvas() const { return m_canvas; }

void PolarView::setAutoReplot(bool on) { m_autoReplot = on; }

bool PolarView::autoReplot() const { return m_autoReplot; }

void PolarView::setPlotBackground(const QBrush& brush) {
  m_background = brush;
  update();
  autoRefresh();
}

const QBrush& PolarView::plotBackground() const { return m_background; }

void PolarView::setScale(PolarScale scale, double min, double max, double step) {
  ScaleData& data = m_scales[index(scale)];
  data.min = min;
  data.max = max;
  data.step = step;
  updateScaleDiv(scale);
  autoRefresh();
}

void PolarView::setScaleMaxMajor(PolarScale scale, int maxMajor) {
  m_scales[index(scale)].maxMajor = std::max(1, maxMajor);
  updateScaleDiv(scale);
  autoRefresh();
}

int PolarView::scaleMaxMajor(PolarScale scale) const { return m_scales[index(scale)].maxMajor; }

void PolarView::setScaleMaxMinor(PolarScale scale, int maxMinor) {
  m_scales[index(scale)].maxMinor = std::max(0, maxMinor);
  updateScaleDiv(scale);
  autoRefresh();
}

int PolarView::scaleMaxMinor(PolarScale scale) const { return m_scales[index(scale)].maxMinor; }

const QwtScaleDiv& PolarView::scaleDiv(PolarScale scale) const { return m_scales[index(scale)].div; }

QwtScaleDiv PolarView::radialDivInSight(const QRectF& canvasRect) const {
  const ScaleData& data = m_scales[index(PolarScale::Radius)];
  const QwtScaleDiv& whole = data.div;
  const QwtScaleMap radial = radialMap(canvasRect);
  if (m_zoomFactor >= 1.0 || radial.pDist() <= 0.0 || canvasRect.isEmpty()) {
    return whole;
  }
  // Pixels from the pole to the nearest and the farthest place on the canvas.
  const QPointF origin = pole(canvasRect);
  const double nearX = std::max({canvasRect.left() - origin.x(), 0.0, origin.x() - canvasRect.right()});
  const double nearY = std::max({canvasRect.top() - origin.y(), 0.0, origin.y() - canvasRect.bottom()});
  const double farX =
      std::max(std::abs(origin.x() - canvasRect.left()), std::abs(origin.x() - canvasRect.right()));
  const double farY =
      std::max(std::abs(origin.y() - canvasRect.top()), std::abs(origin.y() - canvasRect.bottom()));
  const double a = radial.invTransform(std::hypot(nearX, nearY));
  const double b = radial.invTransform(std::hypot(farX, farY));
  const double lower = std::max(std::min(a, b), std::min(whole.lowerBound(), whole.upperBound()));
  const double upper = std::min(std::max(a, b), std::max(whole.lowerBound(), whole.upperBound()));

  QList<double> ticks[QwtScaleDiv::NTickTypes];
  if (upper > lower) {
    QwtLinearScaleEngine engine;
    const QwtScaleDiv inSight = engine.divideScale(lower, upper, data.maxMajor, data.maxMinor, 0.0);
    for (int type = 0; type < QwtScaleDiv::NTickTypes; ++type) {
      ticks[type] = inSight.ticks(type);
    }
  }
  return QwtScaleDiv(whole.lowerBound(), whole.upperBound(), ticks);
}

void PolarView::updateScaleDiv(PolarScale scale) {
  ScaleData& data = m_scales[index(scale)];
  const double lower = std::min(data.min, data.max);
  const double upper = std::max(data.min, data.max);
  double step = std::abs(data.step);
  int maxMajor = data.maxMajor;
  if (step > 0.0 && (upper - lower) / step > kMaxReadableTicks) {
    // Asked for thousands of circles or rays: take the nearest step the
    // engine finds readable instead.
    step = 0.0;
    maxMajor = std::min(maxMajor, kReadableMajorSteps);
  }
  QwtLinearScaleEngine engine;
  data.div = engine.divideScale(lower, upper, maxMajor, data.maxMinor, step);
  if (data.min > data.max) {
    data.div.invert();
  }
  if (scale == PolarScale::Azimuth) {
    m_rimWidth = -1.0;
  }
  ++m_generation;
}

void PolarView::setAzimuthOrigin(double origin) {
  if (!std::isfinite(origin)) {
    return;
  }
  m_origin = wrapTurn(origin);
  autoRefresh();
}

double PolarView::azimuthOrigin() const { return m_origin; }

void PolarView::zoom(const QwtPointPolar& zoomPos, double zoomFactor) {
  if (!(zoomFactor > 0.0) || !std::isfinite(zoomPos.azimuth()) || !std::isfinite(zoomPos.radius())) {
    return;
  }
  zoomFactor = std::max(zoomFactor, m_zoomLimit);
  // Zoomed in and out by as much comes back to within rounding of 1: the whole disc.
  if (zoomFactor >= 1.0 - 1e-9) {
    m_zoomPos = QwtPointPolar();
    m_zoomFactor = 1.0;
  } else {
    // Dragged past the scene's far edge, the view stops there rather than
    // leaving nothing but background in sight.
    const QwtScaleDiv& radial = scaleDiv(PolarScale::Radius);
    const double pole = radial.lowerBound();
    const double far = radial.upperBound();
    double radius = zoomPos.radius();
    if ((far >= pole && radius > far) || (far < pole && radius < far)) {
      radius = far;
    }
    m_zoomPos = QwtPointPolar(zoomPos.azimuth(), radius);
    m_zoomFactor = zoomFactor;
  }
  autoRefresh();
}

void PolarView::unzoom() { zoom(QwtPointPolar(), 1.0); }

QwtPointPolar PolarView::zoomPos() const { return m_zoomPos; }

double PolarView::zoomFactor() const { return m_zoomFactor; }

void PolarView::zoomAbout(const QwtPointPolar& point, const QPointF& canvasPos, double zoomFactor) {
  if (!(zoomFactor > 0.0) || !std::isfinite(point.azimuth()) || !std::isfinite(point.radius()) ||
      !std::isfinite(canvasPos.x()) || !std::isfinite(canvasPos.y())) {
    return;
  }
  const QRectF rect(m_canvas->contentsRect());
  const bool autoReplot = m_autoReplot;
  m_autoReplot = false;
  zoom(m_zoomPos, zoomFactor);
  if (m_zoomFactor < 1.0) {
    // At one zoom factor a new zoom position only shifts the drawing: every
    // point moves by the same pixels. Shift the point back onto the position.
    const QPointF shift = transform(point, rect) - canvasPos;
    zoom(invTransform(plotRect(rect).center() + shift, rect), m_zoomFactor);
  }
  m_autoReplot = autoReplot;
  autoRefresh();
}

void PolarView::setZoomLimit(double minimumFactor) {
  if (!(minimumFactor > 0.0) || !(minimumFactor <= 1.0)) {
    return;
  }
  m_zoomLimit = minimumFactor;
  if (m_zoomFactor < m_zoomLimit) {
    zoom(m_zoomPos, m_zoomLimit);
  }
}

double PolarView::zoomLimit() const { return m_zoomLimit; }

QwtScaleMap PolarView::azimuthMap() const {
  const QwtScaleDiv& div = scaleDiv(PolarScale::Azimuth);
  QwtScaleMap map;
  map.setScaleInterval(div.lowerBound(), div.upperBound());
  map.setPaintInterval(m_origin, m_origin + kTwoPi);
  return map;
}

double PolarView::rimWidth() const {
  if (m_rimWidth < 0.0) {
    QwtRoundScaleDraw draw;
    draw.setScaleDiv(scaleDiv(PolarScale::Azimuth));
    m_rimWidth = std::ceil(draw.extent(m_canvas->font())) + 2.0;
  }
  return m_rimWidth;
}

QRectF PolarView::plotRect(const QRectF& canvasRect) const {
  const double side = std::max(0.0, std::min(canvasRect.width(), canvasRect.height()) - 2.0 * rimWidth());
  QRectF square(0.0, 0.0, side, side);
  square.moveCenter(canvasRect.center());
  return square;
}

QwtScaleMap PolarView::radialMap(const QRectF& canvasRect) const {
  const QwtScaleDiv& div = scaleDiv(PolarScale::Radius);
  QwtScaleMap map;
  map.setScaleInterval(div.lowerBound(), div.upperBound());
  map.setPaintInterval(0.0, 0.5 * plotRect(canvasRect).width() / m_zoomFactor);
  return map;
}

bool PolarView::isInsidePole(const QwtScaleMap& radialMap, double radius) {
  return radialMap.s1() <= radialMap.s2() ? radius <= radialMap.s1() : radius >= radialMap.s1();
}

QPointF PolarView::toPixel(const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap, const QPointF& pole,
                           double azimuth, double radius) {
  const double r = radialMap.transform(radius);
  const double a = azimuthMap.transform(azimuth);
  return QPointF(pole.x() + r * std::cos(a), pole.y() - r * std::sin(a));
}

QPointF PolarView::pole(const QRectF& canvasRect) const {
  const QPointF centre = plotRect(canvasRect).center();
  const QwtScaleMap radial = radialMap(canvasRect);
  if (isInsidePole(radial, m_zoomPos.radius())) {
    return centre;
  }
  // Put the zoom position on the centre of the disc.
  const QPointF offset =
      toPixel(azimuthMap(), radial, QPointF(0.0, 0.0), m_zoomPos.azimuth(), m_zoomPos.radius());
  return centre - offset;
}

QPointF PolarView::transform(const QwtPointPolar& point, const QRectF& canvasRect) const {
  const QwtScaleMap radial = radialMap(canvasRect);
  const QPointF origin = pole(canvasRect);
  if (isInsidePole(radial, point.radius())) {
    return origin;
  }
  return toPixel(azimuthMap(), radial, origin, point.azimuth(), point.radius());
}

QwtPointPolar PolarView::invTransform(const QPointF& pos, const QRectF& canvasRect) const {
  const QPointF origin = pole(canvasRect);
  const double dx = pos.x() - origin.x();
  const double dy = origin.y() - pos.y();
  const QwtScaleMap radial = radialMap(canvasRect);
  // A canvas too small for a disc has no radial scale to invert.
  const double radius = radial.pDist() > 0.0 ? radial.invTransform(std::hypot(dx, dy)) : radial.s1();

  const QwtScaleMap azimuth = azimuthMap();
  const double angle = m_origin + wrapTurn(std::atan2(dy, dx) - m_origin);
  double degrees = azimuth.invTransform(angle);
  // On a full turn both bounds name the origin's ray; read it as the smaller.
  const double lower = std::min(azimuth.s1(), azimuth.s2());
  const double upper = std::max(azimuth.s1(), azimuth.s2());
  if (std::abs((upper - lower) - 360.0) < 1e-9 && degrees >= upper - 1e-9) {
    degrees = lower;
  }
  return QwtPointPolar(degrees, radius);
}

const QList<PolarItem*>& PolarView::itemList() const { return m_items; }

void PolarView::attachItem(PolarItem* item, bool on) {
  if (on) {
    if (!m_items.contains(item)) {
      m_items.append(item);
    }
  } else {
    m_items.removeAll(item);
  }
  autoRefresh();
}

void PolarView::autoRefresh() {
  ++m_generation;
  if (m_autoReplot) {
    replot();
  }
}

void PolarView::replot() {
  // Schedules one repaint; several replots before the next paint cost one.
  m_canvas->update();
}

void PolarView::drawCanvas(QPainter* painter, const QRectF& canvasRect) const {
  const QwtScaleMap azimuth = azimuthMap();
  const QwtScaleMap radial = radialMap(canvasRect);
  const QPointF origin = pole(canvasRect);
  const double radius = std::abs(radial.p2() - radial.p1());
  int first = drawBackgroundLayer(painter, canvasRect, azimuth, radial, origin, radius);
  if (first < 0) {
    painter->fillRect(canvasRect, m_background);
    first = 0;
  }
  for (int i = first; i < m_items.size(); ++i) {
    const PolarItem* item = m_items.at(i);
    if (item->isVisible()) {
      painter->save();
      item->draw(painter, azimuth, radial, origin, radius, canvasRect);
      painter->restore();
    }
  }
}

int PolarView::drawBackgroundLayer(QPainter* painter, const QRectF& canvasRect, const QwtScaleMap& azimuth,
                                   const QwtScaleMap& radial, const QPointF& origin, double radius) const {
  int count = 0;
  bool anyShown = false;
  while (count < m_items.size() && m_items.at(count)->belongsToBackground()) {
    anyShown = anyShown || m_items.at(count)->isVisible();
    ++count;
  }
  // Without a grid shown a plain fill is as quick as a blit. The layer is copied
  // over what lies below, so it must cover it: an opaque background, whole
  // pixels, and a raster painter that only moves by whole pixels.
  QPaintEngine* engine = painter->paintEngine();
  const QTransform& transform = painter->deviceTransform();
  const QRect pixels = canvasRect.toRect();
  if (!anyShown || !m_background.isOpaque() || engine == nullptr || engine->type() != QPaintEngine::Raster ||
      transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
      transform.dy() != std::floor(transform.dy()) || QRectF(pixels) != canvasRect || pixels.isEmpty() ||
      painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() != 1.0) {
    return -1;
  }

  // Drawn in the format of the image below, so text and lines come out as they
  // would there.
  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  if (QPaintDevice* device = engine->paintDevice();
      device != nullptr && device->devType() == QInternal::Image) {
    const QImage::Format below = static_cast<QImage*>(device)->format();
    if (below == QImage::Format_RGB32 || below == QImage::Format_ARGB32_Premultiplied) {
      format = below;
    }
  }
  LayerKey key;
  key.generation = m_generation;
  key.size = pixels.size();
  key.format = format;
  key.font = painter->font();
  key.hints = painter->renderHints();
  if (m_layer.isNull() || !(key == m_layerKey)) {
    m_layer = QImage(key.size, format);
    QPainter layer(&m_layer);
    layer.setRenderHints(layer.renderHints(), false);
    layer.setRenderHints(key.hints, true);
    layer.setFont(key.font);
    layer.setPen(painter->pen());
    layer.setBrush(painter->brush());
    layer.setLayoutDirection(painter->layoutDirection());
    layer.translate(-canvasRect.topLeft());
    layer.fillRect(canvasRect, m_background);
    for (int i = 0; i < count; ++i) {
      const PolarItem* item = m_items.at(i);
      if (item->isVisible()) {
        layer.save();
        item->draw(&layer, azimuth, radial, origin, radius, canvasRect);
        layer.restore();
      }
    }
    m_layerKey = key;
  }
  // Every pixel of the layer is opaque: a plain copy gives what blending would.
  painter->save();
  painter->setCompositionMode(QPainter::CompositionMode_Source);
  painter->drawImage(pixels.topLeft(), m_layer);
  painter->restore();
  return count;
}

void PolarView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  m_canvas->setGeometry(
      contentsRect().adjusted(kCanvasMargin, kCanvasMargin, -kCanvasMargin, -kCanvasMargin));
}

void PolarView::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // The strip around the canvas in the canvas' colour, so the two read as one.
  QPainter painter(this);
  painter.fillRect(contentsRect(), m_background);
}

void PolarView::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    m_rimWidth = -1.0;
  }
}
