#pragma once

#include <QRect>
#include <QVector>
#include <QtGlobal>

class QPainter;

// The 32-bit raster image under a painter, for putting many small opaque marks
// straight into its pixels where that gives exactly what the painter itself
// would draw: a raster engine on an RGB32 / ARGB32 image, a transform that only
// moves by whole pixels, source-over at full opacity. Writes keep to the
// painter's clip, the engine's system clip (a widget's dirty region) and the
// image. Anything else is not valid, and the caller paints through QPainter.
class RasterTarget {
 public:
  explicit RasterTarget(QPainter* painter);

  bool isValid() const { return m_bits != nullptr; }

  // Device pixel of a logical one.
  int deviceX(int x) const { return x + m_dx; }
  int deviceY(int y) const { return y + m_dy; }

  // A block of w x h device pixels at (x, y): its border in `edge`, the pixels
  // inside the border in `inside` (both opaque). True when that is done: the
  // block lies inside the clip, or wholly outside it. False for a block that
  // the clip cuts, which is left alone: where QPainter clips a shape it does not
  // always keep every pixel of it inside the clip, so such a block goes through
  // the painter to come out the same.
  bool fillBlock(int x, int y, int w, int h, quint32 edge, quint32 inside);

 private:
  uchar* m_bits = nullptr;
  qsizetype m_stride = 0;
  int m_dx = 0;
  int m_dy = 0;
  // Device rectangles that may be written; one in the usual case.
  QVector<QRect> m_clip;
};
