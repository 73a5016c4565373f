#pragma once

#include <qwt_symbol.h>

#include <QPointF>

// A symbol that can colour each rectangle by an intensity through the colour
// map of intensityColor(). Other styles, and calls without intensities, draw
// exactly as a plain QwtSymbol.
class IntensitySymbol : public QwtSymbol {
 public:
  using QwtSymbol::drawSymbols;
  using QwtSymbol::QwtSymbol;

  // intensities is null or holds one entry per point; the y component of an
  // entry is the point's intensity, mapped over [minimum, maximum].
  void drawSymbols(QPainter* painter, const QPointF* points, int numPoints, const QPointF* intensities,
                   float minimum, float maximum) const;

 protected:
  using QwtSymbol::renderSymbols;
  virtual void renderSymbols(QPainter* painter, const QPointF* points, int numPoints,
                             const QPointF* intensities, float minimum, float maximum) const;

 private:
  Q_DISABLE_COPY(IntensitySymbol)
};
