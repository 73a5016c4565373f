// A small frameless chart window that plots one value over time: the tracked range
// with its running mean and its minimum, maximum and mean, or a heading angle.
#pragma once

#include <QWidget>

class FramelessWindowHelper;
class QCPItemText;
class QCustomPlot;

namespace Ui {
class DataPlot;
}

class DataPlot : public QWidget {
  Q_OBJECT

 public:
  explicit DataPlot(QWidget* parent = nullptr);
  ~DataPlot() override;

  QCustomPlot* chart() const;

 public slots:
  // Keys are seconds since the epoch; a value sent while the window is hidden is dropped.
  void onAddData(double stamp, double range);
  void onUpdateData(double stamp, double range);
  void onAddAngleData(double stamp, double angle);
  void onUpdateAngleData(double stamp, double angle);
  void clearData();
  void updateGraphName(QString name);
  void replotData();
  void onUpdateTitleName(QString name);

 private slots:
  void on_clearBtn_clicked();
  void on_pushButton_clicked();
  void on_saveAsPngBtn_clicked();

 private:
  Ui::DataPlot* ui;
  FramelessWindowHelper* frameless;
  double m_max = 0;
  double m_min = 100000;
  double m_sum = 0;
  QCPItemText* m_titleItem = nullptr;
};
