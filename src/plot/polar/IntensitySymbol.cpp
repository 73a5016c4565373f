#include "IntensitySymbol.h"

#include <qwt_painter.h>

#include <QPainter>

#include "IntensityColor.h"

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
