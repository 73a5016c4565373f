#pragma once

#include <qwt_point_polar.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <QBrush>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QPainter>

#include "PolarScales.h"

class PolarCanvas;
class PolarItem;

// A polar plot: an azimuth scale (degrees) around a pole and a radius scale
// outward from it, drawn on a PolarCanvas with the attached items on top.
//
// Geometry: the unzoomed disc is the largest square that fits in the canvas
// less a rim for the azimuth labels. The azimuth scale's lower bound lies on
// the azimuth origin (radians, counter-clockwise from the screen's x axis)
// and its upper bound one full turn further; a scale from 360 down to 0 thus
// counts clockwise. Zooming keeps a polar point at the centre of that disc and
// shows zoomFactor times the radius range.
class PolarView : public QFrame {
  Q_OBJECT

 public:
  explicit PolarView(QWidget* parent = nullptr);
  ~PolarView() override;

  PolarCanvas* canvas() const;

  void setAutoReplot(bool on = true);
  bool autoReplot() const;

  void setPlotBackground(const QBrush& brush);
  const QBrush& plotBackground() const;

  // Bounds are kept in the order given (min above max runs the scale the other
  // way round). The step's sign is ignored, the bounds give the direction; a
  // step of 0 lets the scale engine choose one.
  void setScale(PolarScale scale, double min, double max, double step = 0.0);
  void setScaleMaxMajor(PolarScale scale, int maxMajor);
  int scaleMaxMajor(PolarScale scale) const;
  void setScaleMaxMinor(PolarScale scale, int maxMinor);
  int scaleMaxMinor(PolarScale scale) const;
  const QwtScaleDiv& scaleDiv(PolarScale scale) const;
  // The radius ticks for what the canvas shows. Over the whole disc they are
  // the scale's own; zoomed in, the scale engine divides the radii in sight
  // afresh, so a room shown across the canvas gets circles and labels a
  // fraction of a metre apart as the whole range gets them metres apart. The
  // bounds stay the scale's, so the ticks sit on the same radial map.
  QwtScaleDiv radialDivInSight(const QRectF& canvasRect) const;

  // Radians; kept in [0, 2*pi).
  void setAzimuthOrigin(double origin);
  double azimuthOrigin() const;

  // A factor of 1 or more shows the whole disc again, centred on the pole. A
  // factor below the zoom limit is raised to it, and a position beyond the
  // radial scale's far end is drawn back onto it, so the centre of a zoomed
  // view always lies on the whole disc.
  void zoom(const QwtPointPolar& zoomPos, double zoomFactor);
  void unzoom();
  QwtPointPolar zoomPos() const;
  double zoomFactor() const;
  // Zooms to the factor and moves the view so that the polar point is drawn at
  // the canvas position: the point under the pointer stays under it while the
  // wheel turns or a drag goes on.
  void zoomAbout(const QwtPointPolar& point, const QPointF& canvasPos, double zoomFactor);
  // The deepest zoom; in (0, 1].
  void setZoomLimit(double minimumFactor);
  double zoomLimit() const;

  // Maps and positions for a canvas rectangle (the canvas' contents when drawn
  // on screen). The azimuth map goes from degrees to radians.
  QwtScaleMap azimuthMap() const;
  QwtScaleMap radialMap(const QRectF& canvasRect) const;
  QRectF plotRect(const QRectF& canvasRect) const;
  QPointF pole(const QRectF& canvasRect) const;
  QPointF transform(const QwtPointPolar& point, const QRectF& canvasRect) const;
  QwtPointPolar invTransform(const QPointF& pos, const QRectF& canvasRect) const;

  // A radius on or inside the radial scale's start is drawn at the pole.
  static bool isInsidePole(const QwtScaleMap& radialMap, double radius);
  static QPointF toPixel(const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap, const QPointF& pole,
                         double azimuth, double radius);

  const QList<PolarItem*>& itemList() const;

  // Paints the background and every visible item, in attach order. The
  // background with the items in front that belong to it (the grid) is kept as
  // an image and redrawn only when the view changes: its scales, origin, zoom,
  // background, items, size or font.
  void drawCanvas(QPainter* painter, const QRectF& canvasRect) const;

 public slots:
  virtual void replot();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class PolarItem;

  struct ScaleData {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int maxMajor = 8;
    int maxMinor = 5;
    QwtScaleDiv div;
  };

  // What the cached background layer was drawn for.
  struct LayerKey {
    quint64 generation = 0;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    QFont font;
    QPainter::RenderHints hints;
    bool operator==(const LayerKey& other) const {
      return generation == other.generation && size == other.size && format == other.format &&
             font == other.font && hints == other.hints;
    }
  };

  void attachItem(PolarItem* item, bool on);
  // The view looks different now: the cached layer is stale, and with auto
  // replot on the view repaints.
  void autoRefresh();
  // Blits the background layer (drawing it first when stale) and returns the
  // number of leading items it holds; -1 when the painter cannot take it, and
  // the caller draws everything itself.
  int drawBackgroundLayer(QPainter* painter, const QRectF& canvasRect, const QwtScaleMap& azimuth,
                          const QwtScaleMap& radial, const QPointF& origin, double radius) const;
  void updateScaleDiv(PolarScale scale);
  double rimWidth() const;

  PolarCanvas* m_canvas = nullptr;
  QList<PolarItem*> m_items;
  ScaleData m_scales[kPolarScaleCount];
  QBrush m_background{Qt::white};
  double m_origin = 0.0;
  QwtPointPolar m_zoomPos;
  double m_zoomFactor = 1.0;
  double m_zoomLimit;
  bool m_autoReplot = false;
  mutable double m_rimWidth = -1.0;
  quint64 m_generation = 1;
  mutable QImage m_layer;
  mutable LayerKey m_layerKey;
};
