#include "IntensitySymbol.h"

#include <qwt_painter.h>

#include <QPainter>
#include <cmath>
#include <cstring>

#include "IntensityColor.h"
#include "RasterTarget.h"

namespace {

// A position far beyond any canvas (or not a number) lands on no pixel; it is
// skipped before it is rounded to an int.
bool onSomeCanvas(const QPointF& pos) { return std::abs(pos.x()) < 1e9 && std::abs(pos.y()) < 1e9; }

// A lidar reports few distinct intensities, so the colour of each is looked up
// once per request: keyed by the value's exact bits, the colour is the very one
// the map gives.
class ColourMemo {
 public:
  ColourMemo(float minimum, float maximum) : m_minimum(minimum), m_maximum(maximum) {}

  QRgb colour(float intensity) {
    quint32 bits;
    std::memcpy(&bits, &intensity, sizeof bits);
    const quint32 slot = (bits * 2654435761u) >> 24;
    if (!m_used[slot] || m_bits[slot] != bits) {
      m_used[slot] = true;
      m_bits[slot] = bits;
      m_colours[slot] = intensityToColor(intensity, m_minimum, m_maximum).rgba();
    }
    return m_colours[slot];
  }

 private:
  float m_minimum;
  float m_maximum;
  bool m_used[256] = {};
  quint32 m_bits[256];
  QRgb m_colours[256];
};

}  // namespace

void IntensitySymbol::drawSymbols(QPainter* painter, const QPointF* points, int numPoints,
                                  const QPointF* intensities, float minimum, float maximum) const {
  if (numPoints <= 0 || points == nullptr) {
    return;
  }
  if (intensities == nullptr) {
    // The library path may blit a cached image of the symbol: its own colours.
    QwtSymbol::drawSymbols(painter, points, numPoints);
    return;
  }
  painter->save();
  renderSymbols(painter, points, numPoints, intensities, minimum, maximum);
  painter->restore();
}

void IntensitySymbol::renderSymbols(QPainter* painter, const QPointF* points, int numPoints,
                                    const QPointF* intensities, float minimum, float maximum) const {
  if (style() != QwtSymbol::Rect || intensities == nullptr) {
    QwtSymbol::renderSymbols(painter, points, numPoints);
    return;
  }

  QPen pen = this->pen();
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(brush());
  painter->setRenderHint(QPainter::Antialiasing, false);
  QBrush coloured = painter->brush();

  const QSize symbolSize = size();
  const bool align = QwtPainter::roundingAlignment(painter);
  const int sw = symbolSize.width();
  const int sh = symbolSize.height();
  const int sw2 = sw / 2;
  const int sh2 = sh / 2;
  const double fw2 = 0.5 * symbolSize.width();
  const double fh2 = 0.5 * symbolSize.height();

  // An aliased integer rectangle with a one-pixel solid pen and a solid brush in
  // the same colour covers (w + 1) x (h + 1) pixels, the last point on top: put
  // those pixels straight into the image instead of two state changes and a
  // rectangle through the painter per point.
  const bool blocks = align && sw > 0 && sh > 0 && pen.style() == Qt::SolidLine && pen.widthF() <= 1.0 &&
                      coloured.style() == Qt::SolidPattern;
  RasterTarget target(blocks ? painter : nullptr);
  if (target.isValid()) {
    ColourMemo colours(minimum, maximum);
    for (int k = 0; k < numPoints; ++k) {
      const QPointF& pos = points[k];
      if (!onSomeCanvas(pos)) {
        continue;
      }
      const QRgb colour = colours.colour(static_cast<float>(intensities[k].y()));
      const QRect rect(qRound(pos.x()) - sw2, qRound(pos.y()) - sh2, sw, sh);
      if (!target.fillBlock(target.deviceX(rect.x()), target.deviceY(rect.y()), sw + 1, sh + 1, colour,
                            colour)) {
        pen.setColor(colour);
        coloured.setColor(colour);
        painter->setPen(pen);
        painter->setBrush(coloured);
        painter->drawRect(rect);
      }
    }
    return;
  }

  for (int k = 0; k < numPoints; ++k) {
    const QColor colour = intensityToColor(static_cast<float>(intensities[k].y()), minimum, maximum);
    pen.setColor(colour);
    coloured.setColor(colour);
    painter->setPen(pen);
    painter->setBrush(coloured);

    const QPointF& pos = points[k];
    if (align) {
      painter->drawRect(QRect(qRound(pos.x()) - sw2, qRound(pos.y()) - sh2, sw, sh));
    } else {
      painter->drawRect(QRectF(pos.x() - fw2, pos.y() - fh2, symbolSize.width(), symbolSize.height()));
    }
  }
}
