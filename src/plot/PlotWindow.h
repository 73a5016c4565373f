#pragma once

#include <QWidget>

class Plot;
class QGridLayout;

// The main window's central widget: one Plot in a grid layout.
class PlotWindow : public QWidget {
 public:
  // The most points of one revolution the main window passes on.
  static constexpr int kMaxScanPoints = 7200;

  explicit PlotWindow(QWidget* parent = nullptr);
  ~PlotWindow() override;

  void setMeanAndStdvVisible(bool visible);
  void recreatePlot(int capacity);

  Plot* plot = nullptr;
  QGridLayout* layout = nullptr;
  bool meanAndStdvVisible = false;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
