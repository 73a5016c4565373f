#pragma once

#include <QPen>

#include "PolarItem.h"

class IntensitySymbol;
class PolarSeriesData;

// A polar series drawn as connected lines and/or symbols. With a Rect symbol
// and a series that carries intensities, every symbol takes the colour of its
// point's intensity.
class PolarCurveItem : public PolarItem {
 public:
  enum CurveStyle { NoCurve, Lines };

  explicit PolarCurveItem(const QwtText& title = QwtText());
  ~PolarCurveItem() override;

  void setStyle(CurveStyle style);
  CurveStyle style() const;

  void setPen(const QPen& pen);
  const QPen& pen() const;

  // The curve owns its symbol and its series and deletes the previous ones.
  void setSymbol(IntensitySymbol* symbol);
  const IntensitySymbol* symbol() const;
  void setData(PolarSeriesData* data);
  PolarSeriesData* data() const;
  size_t dataSize() const;

  // Samples at the pole mean "no return" for a scan; with this on their
  // symbols are left out instead of piling up at the pole. Lines still run
  // through the pole.
  void setPoleSymbolsHidden(bool on);
  bool poleSymbolsHidden() const;

  void draw(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
            const QPointF& pole, double radius, const QRectF& canvasRect) const override;

  // Symbols go to the painter in chunks of this many points.
  static constexpr int kSymbolChunk = 500;
  // A draw request of this many points or fewer goes through the symbol's
  // cached image, in the symbol's own colours.
  static constexpr int kCachedSymbolLimit = 50;

 protected:
  virtual void drawCurve(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
                         const QPointF& pole, int from, int to) const;
  virtual void drawSymbols(QPainter* painter, const IntensitySymbol& symbol, const QwtScaleMap& azimuthMap,
                           const QwtScaleMap& radialMap, const QPointF& pole, int from, int to) const;

 private:
  CurveStyle m_style = Lines;
  QPen m_pen;
  IntensitySymbol* m_symbol = nullptr;
  PolarSeriesData* m_data = nullptr;
  bool m_poleSymbolsHidden = false;
};
