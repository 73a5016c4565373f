#pragma once

#include <qwt_text.h>

class PolarView;
class QPainter;
class QPointF;
class QRectF;
class QwtScaleMap;

// Something drawn on a polar view: a grid, a curve. Items are drawn in the
// order they were attached; an item detaches itself when it is deleted, and a
// view deletes the items still attached to it when it goes.
class PolarItem {
 public:
  explicit PolarItem(const QwtText& title = QwtText());
  virtual ~PolarItem();

  void attach(PolarView* plot);
  void detach();
  PolarView* plot() const;

  void setTitle(const QwtText& title);
  const QwtText& title() const;

  void setVisible(bool on);
  bool isVisible() const;
  void show() { setVisible(true); }
  void hide() { setVisible(false); }

  // azimuthMap: degrees -> radians counter-clockwise from the screen's x axis;
  // radialMap: radius -> pixels from the pole; radius: pixels of the outer
  // radius of the radial scale.
  virtual void draw(QPainter* painter, const QwtScaleMap& azimuthMap, const QwtScaleMap& radialMap,
                    const QPointF& pole, double radius, const QRectF& canvasRect) const = 0;

  // True for an item drawn from the view's scales and its own settings alone
  // (a grid), never from data that changes without itemChanged(): the view may
  // then keep it in a cached background layer.
  virtual bool belongsToBackground() const { return false; }

 protected:
  // Tells the view that the item looks different now (auto replot).
  void itemChanged();

 private:
  PolarItem(const PolarItem&) = delete;
  PolarItem& operator=(const PolarItem&) = delete;

  PolarView* m_plot = nullptr;
  QwtText m_title;
  bool m_visible = true;
};
