#pragma once

#include <qwt_scale_div.h>

#include <QPen>

#include "PolarItem.h"
#include "PolarScales.h"

// Circles for the radius scale (for the radii in sight, so they follow a
// zoom), rays for the azimuth scale (major and minor
// ticks each), the round azimuth axis at the rim and four radius axes from the
// pole to the left, right, top and bottom.
class PolarGridItem : public PolarItem {
 public:
  PolarGridItem();
  ~PolarGridItem() override;

  // Every grid and axis pen.
  void setPen(const QPen& pen);

  void showGrid(PolarScale scale, bool show = true);
  bool isGridVisible(PolarScale scale) const;
  void showMinorGrid(PolarScale scale, bool show = true);
  bool isMinorGridVisible(PolarScale scale) const;
  void setMajorGridPen(PolarScale scale, const QPen& pen);
  QPen majorGridPen(PolarScale scale) const;
  void setMinorGridPen(PolarScale scale, const QPen& pen);
  QPen minorGridPen(PolarScale scale) const;

  void showAxis(PolarAxis axis, bool show = true);
  bool isAxisVisible(PolarAxis axis) const;
  void setAxisPen(PolarAxis axis, const QPen& pen);
  QPen axisPen(PolarAxis axis) const;

  void draw(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
            const QPointF& pole, double radius, const QRectF& canvasRect) const override;
  bool belongsToBackground() const override { return true; }

 private:
  struct GridData {
    bool major = true;
    bool minor = false;
    QPen majorPen;
    QPen minorPen;
  };
  struct AxisData {
    bool visible = false;
    QPen pen;
  };

  void drawCircles(QPainter* painter, const QwtScaleDiv& div, const QwtScaleMap& radialMap,
                   const QPointF& pole) const;
  void drawRays(QPainter* painter, const QwtScaleMap& azimuthMap, const QPointF& pole, double radius) const;
  void drawAzimuthAxis(QPainter* painter, const QwtScaleMap& azimuthMap, const QPointF& pole,
                       double radius) const;
  void drawRadiusAxis(QPainter* painter, PolarAxis axis, const QwtScaleDiv& div, const QwtScaleMap& radialMap,
                      const QPointF& pole, double radius) const;

  GridData m_grids[kPolarScaleCount];
  AxisData m_axes[kPolarAxisCount];
};
