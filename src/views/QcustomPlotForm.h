// The frameless, always-on-top intensity profile around the tracked angle: one bar
// and one marker per point, a threshold line the user sets and a tag showing the
// value of the middle point.
#pragma once

#include <QPointer>
#include <QVector>
#include <QWidget>

class AxisTag;
class FramelessWindowHelper;
class QCPBars;
class QCustomPlot;

namespace Ui {
class QcustomPlotForm;
}

class QcustomPlotForm : public QWidget {
  Q_OBJECT

 public:
  explicit QcustomPlotForm(QWidget* parent = nullptr);
  ~QcustomPlotForm() override;

  // The largest intensity of the given bit width: 255 for 8 bits, 1023 for 10, 65535
  // for 16; 0 for widths of 0, below 0 or above 16 (the shift is taken modulo 32).
  static int intensityLimit(int bits);

  QCustomPlot* chart() const;
  AxisTag* tag() const { return m_tag; }

 signals:
  // Only the Close button: the main window unchecks its menu action.
  void closeCustomPlot();

 public slots:
  // Profiles arriving while the window is hidden are dropped; version is unused.
  void onIntensityData(QVector<double> data, int bytesize, int version);
  void onIntensityScale(int scale);

 private slots:
  void on_IntensityThrd_valueChanged(int arg1);
  void on_MaxIntensity_valueChanged(int arg1);
  void clearData();
  void updateGraphName(QString name);
  void replotData();
  void on_clearBtn_clicked();
  void on_pushButton_clicked();
  void on_saveAsPngBtn_clicked();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void drawThreshold();

  Ui::QcustomPlotForm* ui;
  QPointer<QCPBars> m_bars;
  AxisTag* m_tag = nullptr;
  QVector<double> m_keys;
  QVector<double> m_values;
  int m_scale = 100;
  FramelessWindowHelper* frameless;
  int m_intensityLimit = 255;
  int m_byteSize = 8;
};
