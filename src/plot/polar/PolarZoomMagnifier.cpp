#include "PolarZoomMagnifier.h"

#include "PolarCanvas.h"
#include "PolarView.h"

PolarZoomMagnifier::PolarZoomMagnifier(PolarCanvas* canvas) : QwtMagnifier(canvas), m_canvas(canvas) {}

PolarView* PolarZoomMagnifier::plot() const { return m_canvas->plot(); }

void PolarZoomMagnifier::rescale(double factor) {
  PolarView* view = plot();
  if (view == nullptr || !(factor > 0.0) || factor == 1.0) {
    return;
  }
  const bool autoReplot = view->autoReplot();
  view->setAutoReplot(false);
  view->zoom(view->zoomPos(), view->zoomFactor() * factor);
  view->setAutoReplot(autoReplot);
  view->replot();
}
