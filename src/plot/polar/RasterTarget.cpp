#include "RasterTarget.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <cmath>

RasterTarget::RasterTarget(QPainter* painter) {
  if (painter == nullptr || !painter->isActive()) {
    return;
  }
  QPaintEngine* engine = painter->paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
    return;
  }
  // A widget's painter is redirected to its backing store's image; a pixmap's
  // and an image's engine draw on the image itself.
  QPaintDevice* device = engine->paintDevice();
  if (device == nullptr || device->devType() != QInternal::Image) {
    return;
  }
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied) {
    return;
  }
  if (painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() != 1.0) {
    return;
  }
  const QTransform& transform = painter->deviceTransform();
  if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx()) ||
      transform.dy() != std::floor(transform.dy())) {
    return;
  }
  m_dx = static_cast<int>(transform.dx());
  m_dy = static_cast<int>(transform.dy());

  QRegion allowed(image->rect());
  const QRegion system = engine->systemClip();
  if (!system.isEmpty()) {
    allowed &= system;
  }
  if (painter->hasClipping()) {
    allowed &= painter->clipRegion().translated(m_dx, m_dy);
  }
  for (const QRect& rect : allowed) {
    m_clip.append(rect);
  }
  // The engine draws into the very buffer it was given at begin(); constBits()
  // names it without detaching the image from another holder.
  m_bits = const_cast<uchar*>(image->constBits());
  m_stride = image->bytesPerLine();
}

bool RasterTarget::fillBlock(int x, int y, int w, int h, quint32 edge, quint32 inside) {
  if (m_bits == nullptr || w <= 0 || h <= 0) {
    return false;
  }
  const QRect block(x, y, w, h);
  for (const QRect& clip : qAsConst(m_clip)) {
    const QRect part = block & clip;
    if (part.isEmpty()) {
      continue;
    }
    if (part != block) {
      return false;
    }
    for (int row = 0; row < h; ++row) {
      auto* line = reinterpret_cast<quint32*>(m_bits + (y + row) * m_stride) + x;
      const quint32 middle = (row == 0 || row == h - 1) ? edge : inside;
      line[0] = edge;
      for (int col = 1; col < w - 1; ++col) {
        line[col] = middle;
      }
      line[w - 1] = edge;
    }
    return true;
  }
  // Outside every clip rectangle: nothing of it can show.
  return true;
}
