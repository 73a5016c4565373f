/*
 * Draws a polar series as a polyline and/or symbols. draw() clamps the sample count to int range.
 * drawCurve maps every sample to a pixel, snapping samples inside the pole onto the pole point.
 * drawSymbols does the same in chunks of kSymbolChunk and hands each chunk to the IntensitySymbol,
 * with or without per-point intensities. Each setter changes state only when the value differs,
 * then calls itemChanged so an attached view refreshes. The item owns the symbol and series it is
 * given and deletes them when they are replaced and on destruction.
 */
#include "PolarCurveItem.h"

#include <qwt_scale_map.h>

#include <QPainter>
#include <QPolygonF>
#include <QVector>
#include <algorithm>
#include <climits>

#include "IntensitySymbol.h"
#include "PolarSeriesData.h"
#include "PolarView.h"

PolarCurveItem::PolarCurveItem(const QwtText& title) : PolarItem(title) {}

// Both pointers are owned here; deleting a null one does nothing.
PolarCurveItem::~PolarCurveItem() {
  delete m_symbol;
  delete m_data;
}

void PolarCurveItem::setStyle(CurveStyle style) {
  if (style != m_style) {
    m_style = style;
    itemChanged();
  }
}

PolarCurveItem::CurveStyle PolarCurveItem::style() const { return m_style; }

void PolarCurveItem::setPen(const QPen& pen) {
  if (pen != m_pen) {
    m_pen = pen;
    itemChanged();
  }
}

const QPen& PolarCurveItem::pen() const { return m_pen; }

void PolarCurveItem::setSymbol(IntensitySymbol* symbol) {
  // Passing the pointer already held is a no-op, so the current symbol is never deleted while
  // still in use.
  if (symbol != m_symbol) {
    delete m_symbol;
    m_symbol = symbol;
    itemChanged();
  }
}

const IntensitySymbol* PolarCurveItem::symbol() const { return m_symbol; }

void PolarCurveItem::setData(PolarSeriesData* data) {
  // Same rule as setSymbol: the old series is deleted before the new one is taken.
  if (data != m_data) {
    delete m_data;
    m_data = data;
    itemChanged();
  }
}

PolarSeriesData* PolarCurveItem::data() const { return m_data; }

size_t PolarCurveItem::dataSize() const { return m_data != nullptr ? m_data->size() : 0; }

void PolarCurveItem::setPoleSymbolsHidden(bool on) {
  if (on != m_poleSymbolsHidden) {
    m_poleSymbolsHidden = on;
    itemChanged();
  }
}

bool PolarCurveItem::poleSymbolsHidden() const { return m_poleSymbolsHidden; }

void PolarCurveItem::draw(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
                          const QPointF& pole, double, const QRectF&) const {
  const size_t count = dataSize();
  if (count == 0) {
    return;
  }
  // Indices are ints, so only the first INT_MAX samples can be reached. For example, 3 samples
  // give to = 2.
  const int to = static_cast<int>(std::min<size_t>(count, static_cast<size_t>(INT_MAX))) - 1;
  if (m_style == Lines) {
    drawCurve(painter, azimuthMap, radialMap, pole, 0, to);
  }
  // Symbols come after the line so they sit on top of it. A NoSymbol style draws none.
  if (m_symbol != nullptr && m_symbol->style() != QwtSymbol::NoSymbol) {
    drawSymbols(painter, *m_symbol, azimuthMap, radialMap, pole, 0, to);
  }
}

void PolarCurveItem::drawCurve(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
                               const QPointF& pole, int from, int to) const {
  // A polyline needs two points, so a one-sample series (from = to = 0) draws no line.
  if (to <= from) {
    return;
  }
  QPolygonF polyline;
  polyline.reserve(to - from + 1);
  for (int i = from; i <= to; ++i) {
    const QwtPointPolar point = m_data->sample(static_cast<size_t>(i));
    // Samples inside the pole collapse onto the pole pixel, so the line still runs through the
    // pole.
    polyline.append(PolarView::isInsidePole(radialMap, point.radius())
                        ? pole
                        : PolarView::toPixel(azimuthMap, radialMap, pole, point.azimuth(), point.radius()));
  }
  painter->setPen(m_pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawPolyline(polyline);
}

void PolarCurveItem::drawSymbols(QPainter* painter, const IntensitySymbol& symbol,
                                 const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
                                 const QPointF& pole, int from, int to) const {
  painter->setBrush(symbol.brush());
  painter->setPen(symbol.pen());

  const float minimum = m_data->minValue();
  const float maximum = m_data->maxValue();
  // Decided for the whole request, not per chunk, so the short last chunk of
  // a long series is coloured like the rest.
  const bool colourable = (to - from + 1) > kCachedSymbolLimit;
  // Once any sample in any chunk has a non-(0, 0) intensity, this stays true. Later chunks are
  // then coloured even if all of theirs are zero.
  bool intensitySeen = false;

  QVector<QPointF> points;
  QVector<QPointF> intensities;
  points.reserve(kSymbolChunk);
  intensities.reserve(kSymbolChunk);

  for (int i = from; i <= to; i += kSymbolChunk) {
    const int n = std::min(kSymbolChunk, to - i + 1);
    points.clear();
    intensities.clear();
    for (int j = i; j < i + n; ++j) {
      const QwtPointPolar point = m_data->sample(static_cast<size_t>(j));
      const bool atPole = PolarView::isInsidePole(radialMap, point.radius());
      // A hidden pole sample adds neither a point nor an intensity, which keeps the two vectors
      // index-aligned.
      if (atPole && m_poleSymbolsHidden) {
        continue;
      }
      points.append(
          atPole ? pole : PolarView::toPixel(azimuthMap, radialMap, pole, point.azimuth(), point.radius()));
      const QwtPointPolar intensity = m_data->intensitySample(static_cast<size_t>(j));
      if (intensity.azimuth() != 0.0 || intensity.radius() != 0.0) {
        intensitySeen = true;
      }
      intensities.append(QPointF(intensity.azimuth(), intensity.radius()));
    }
    // A chunk whose every sample was hidden at the pole draws nothing.
    if (points.isEmpty()) {
      continue;
    }
    if (colourable && intensitySeen) {
      symbol.drawSymbols(painter, points.constData(), points.size(), intensities.constData(), minimum,
                         maximum);
    } else {
      // No intensity array and the no-intensity range, so the symbol keeps its own colours. For
      // example, a 40-point request always lands here, because 40 is not above kCachedSymbolLimit.
      symbol.drawSymbols(painter, points.constData(), points.size(), nullptr, kNoIntensityMin,
                         kNoIntensityMax);
    }
  }
}
