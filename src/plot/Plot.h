#pragma once

#include <QMap>
#include <QPointF>
#include <QString>
#include <QVector>

#include "polar/PolarView.h"

class CalceData;
class LineData;
class LineScanData;
class PolarCurveItem;
class PolarGridItem;
class QwtLegendLabel;
class QwtTextLabel;
class ScanData;

// The live polar view: the points of the current revolution as small squares
// coloured by intensity, the ray to the tracked angle, overlay labels and a
// logo on a dark blue background with a grey polar grid. It computes nothing
// about the scan; the main window hands it prepared series and texts, and
// replots once per revolution.
class Plot : public PolarView {
  Q_OBJECT

 public:
  Plot(QWidget* parent, int capacity);
  ~Plot() override;

  // Lays the overlay labels out for the current size, back to their
  // placeholder texts.
  void relayoutLabels(bool statisticsVisible);
  void setMirrored(bool mirrored);

  // Read access for the window and its tests.
  ScanData* scanData() const { return m_scanData; }
  PolarCurveItem* curve(const QString& key) const { return m_curves.value(key, nullptr); }
  PolarGridItem* grid() const { return m_grid; }
  QwtTextLabel* trackLabel() const { return m_trackLabel; }
  QwtTextLabel* sampleRateLabel() const { return m_sampleRateLabel; }
  QwtTextLabel* scanFrequencyLabel() const { return m_scanFrequencyLabel; }
  QwtTextLabel* playTimeLabel() const { return m_playTimeLabel; }
  QwtTextLabel* meanLabel() const { return m_meanLabel; }
  QwtTextLabel* stdLabel() const { return m_stdLabel; }
  QwtTextLabel* minMaxLabel() const { return m_minMaxLabel; }
  QwtLegendLabel* logoLabel() const { return m_logoLabel; }

 signals:
  void mouseMoveAngle(float angle);

 public slots:
  void updateLaserScan(QVector<QPointF> data, QVector<QPointF> intensity_data, bool has_intensity = false);
  void updateMouseTracking(double angle, double distance, double intensity);
  void setIntensityRange(float min_value, float max_value);
  void updateMeanAndDev(double distance, double mean, double stddev, double minRange, double maxRange,
                        bool visible = true);
  void updateSampleRate(QString rate);
  void updateScanFrequency(QString frequency);
  void updatePlayTime(QString time);
  void updatedata(QVector<QPointF> linedata, int index);
  void clear();
  void baseLine(double hight);
  void showGrid(bool show);
  void rotate();
  void ClockwiseRotate();
  void mirror();
  int getCount();
  double getAngle();
  void setViewIntensity(bool view);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void setupPlot();
  void setupScales();
  void setupLabels(bool statisticsVisible);
  void fixLabelWidths();
  QwtTextLabel* textLabel(QwtTextLabel* label, int pixelSize, int flags);

  PolarGridItem* m_grid = nullptr;
  QMap<QString, PolarCurveItem*> m_curves;
  ScanData* m_scanData = nullptr;
  CalceData* m_trackData = nullptr;
  LineData* m_lineData = nullptr;
  QVector<LineScanData*> m_lineScanData;
  QwtTextLabel* m_trackLabel = nullptr;
  QwtTextLabel* m_sampleRateLabel = nullptr;
  QwtTextLabel* m_scanFrequencyLabel = nullptr;
  QwtLegendLabel* m_logoLabel = nullptr;
  QwtTextLabel* m_playTimeLabel = nullptr;
  QwtTextLabel* m_meanLabel = nullptr;
  QwtTextLabel* m_stdLabel = nullptr;
  QwtTextLabel* m_minMaxLabel = nullptr;
  int m_labelBase = 0;
  int m_lineScanCount = 30;
  bool m_mirrored = true;
  bool m_viewIntensity = false;
  int m_capacity;
  double m_mouseAzimuth = 0.0;
};
