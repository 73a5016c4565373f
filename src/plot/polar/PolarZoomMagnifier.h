#pragma once

#include <qwt_magnifier.h>

class PolarCanvas;
class PolarView;

// Wheel, mouse and key zoom of a polar view about its current zoom position.
class PolarZoomMagnifier : public QwtMagnifier {
  Q_OBJECT

 public:
  explicit PolarZoomMagnifier(PolarCanvas* canvas);

  PolarView* plot() const;

 protected:
  void rescale(double factor) override;

 private:
  PolarCanvas* m_canvas;
};
