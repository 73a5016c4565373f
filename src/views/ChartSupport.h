// What the time chart and the intensity profile share: their dark look and the
// PNG image of a chart.
#pragma once

#include <QCoreApplication>
#include <QString>

class QCPAxis;
class QColor;
class QCustomPlot;
class QWidget;

class ChartSupport {
  Q_DECLARE_TR_FUNCTIONS(ChartSupport)

 public:
  // A vertical gradient over the top 350 pixels of the chart, from top to bottom.
  static void setBackground(QCustomPlot* plot, const QColor& top, const QColor& bottom);
  // Grey axis line and ticks, white tick labels and label.
  static void styleAxis(QCPAxis* axis, const QString& label);

  // ".png" is appended to a name that holds no ".png" anywhere.
  static QString pngFileName(const QString& chosen);
  // Writes the chart as it is on screen (scale 1, 96 dots per inch) into a temporary
  // file that replaces fileName only when complete; a failure is shown to the user
  // in a box over parent and returned as false.
  static bool savePng(QCustomPlot* plot, const QString& fileName, QWidget* parent);
  // Asks for the file name, then savePng. A cancelled dialog does nothing.
  static void askAndSavePng(QCustomPlot* plot, QWidget* parent);
};
