/*
 * Hosts one Plot in a grid layout, swaps it for a new one of a given capacity on demand, and
 * re-lays its overlay labels out on every resize, passing along whether the mean and deviation
 * labels are shown.
 */
#include "PlotWindow.h"

#include <QGridLayout>
#include <QResizeEvent>

#include "Plot.h"

PlotWindow::PlotWindow(QWidget* parent) : QWidget(parent) {
  // Sized for the largest revolution accepted, so none is cut short.
  plot = new Plot(this, kMaxScanPoints);
  layout = new QGridLayout(this);
  layout->addWidget(plot);
}

PlotWindow::~PlotWindow() {
  delete plot;
  plot = nullptr;
  delete layout;
  layout = nullptr;
}

void PlotWindow::setMeanAndStdvVisible(bool visible) { meanAndStdvVisible = visible; }

void PlotWindow::recreatePlot(int capacity) {
  // The old plot leaves the layout before deletion.
  if (plot != nullptr) {
    layout->removeWidget(plot);
    delete plot;
  }
  plot = new Plot(this, capacity);
  layout->addWidget(plot);
}

void PlotWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (plot != nullptr) {
    plot->relayoutLabels(meanAndStdvVisible);
  }
}
