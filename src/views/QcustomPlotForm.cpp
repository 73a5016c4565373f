/*
 * Builds and feeds the intensity profile window. The constructor styles both axes, adds a second
 * right-hand axis, and puts the profile graph on a layer above "main" and the grids on one below
 * it. It then creates the bars, the tag and the threshold graph. onIntensityData replaces the keys
 * and values as a whole and hands the same arrays to graph 0 and to the bars. It resets the value
 * range only when the bit width changes. clearData empties graph 0 alone, so the bars and the
 * threshold line stay until new data or a new threshold replaces them.
 */
#include "QcustomPlotForm.h"

#include <qcustomplot.h>

#include <QCloseEvent>
#include <cmath>

#include "AxisTag.h"
#include "ChartSupport.h"
#include "FramelessWindowHelper.h"
#include "ui_QcustomPlotForm.h"

QcustomPlotForm::QcustomPlotForm(QWidget* parent) : QWidget(parent), ui(new Ui::QcustomPlotForm) {
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setMouseTracking(true);
  QCustomPlot* plot = ui->plotwidget;
  ChartSupport::setBackground(plot, QColor(80, 80, 80), QColor(50, 50, 50));
  frameless = new FramelessWindowHelper(this, 4);

  const QCPLineEnding arrow(QCPLineEnding::esSpikeArrow, 8, 10);
  for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
    ChartSupport::styleAxis(axis, axis == plot->xAxis ? tr("点数") : tr("光强"));
    axis->grid()->setPen(QPen(QColor(140, 140, 140), 1, Qt::DotLine));
    axis->grid()->setSubGridPen(QPen(QColor(80, 80, 80), 1, Qt::DotLine));
    axis->grid()->setSubGridVisible(true);
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->setUpperEnding(arrow);
  }

  plot->axisRect()->addAxis(QCPAxis::atRight);
  plot->axisRect()->axis(QCPAxis::atRight, 0)->setPadding(30);
  plot->axisRect()->axis(QCPAxis::atRight, 1)->setPadding(30);

  QCPGraph* profile = plot->addGraph();
  profile->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::black, 1.5), QBrush(Qt::white), 9));
  profile->setPen(QPen(QColor(120, 120, 120), 2));
  // A 2-pixel polyline with smooth joins costs several milliseconds a revolution;
  // drawn as segments it fits the frame with joins that are hard to tell apart.
  plot->setPlottingHint(QCP::phFastPolylines, true);
  plot->addLayer(QStringLiteral("abovemain"), plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
  plot->addLayer(QStringLiteral("belowmain"), plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
  profile->setLayer(QStringLiteral("abovemain"));
  plot->xAxis->grid()->setLayer(QStringLiteral("belowmain"));
  plot->yAxis->grid()->setLayer(QStringLiteral("belowmain"));

  m_bars = new QCPBars(plot->xAxis, plot->yAxis);
  m_bars->setPen(Qt::NoPen);
  m_bars->setBrush(QColor(10, 140, 70, 160));
  m_bars->setWidth(0.4);

  m_tag = new AxisTag(profile->valueAxis());
  m_tag->setPen(QPen(QColor(250, 120, 0)));

  profile->setName(tr("光强"));
  // Graph order matters: drawThreshold and clearData reach the threshold as graph(1) and the
  // profile as graph(0).
  QCPGraph* threshold = plot->addGraph();
  threshold->setPen(QPen(Qt::red));
  threshold->setName(tr("mean"));
  threshold->setLineStyle(QCPGraph::lsLine);

  // m_scale and graph 1 must exist before MaxIntensity's value is set: if that changes the value,
  // the auto-connected slot runs drawThreshold, which uses both.
  m_scale = 100;
  plot->rescaleAxes();
  m_intensityLimit = 255;
  m_byteSize = 8;
  ui->MaxIntensity->setMaximum(255);
  plot->yAxis->setRange(0, 255);
  plot->xAxis->setRange(0, 100);
  ui->MaxIntensity->setValue(255);
  ui->IntensityThrd->setMaximum(255);
  if (ui->IntensityThrd->value() > 0) drawThreshold();

  clearData();
}

QcustomPlotForm::~QcustomPlotForm() { delete ui; }

int QcustomPlotForm::intensityLimit(int bits) { return 65535 >> ((16 - bits) & 31); }

QCustomPlot* QcustomPlotForm::chart() const { return ui->plotwidget; }

void QcustomPlotForm::onIntensityData(QVector<double> data, int bytesize, int version) {
  Q_UNUSED(version)
  if (isHidden()) return;
  QCustomPlot* plot = ui->plotwidget;
  // For a bytesize of 10 the limit is 1023, so the y range, the MaxIntensity maximum and its value
  // all become 1023. rescaleAxes first fits the x axis to the data still held, and the y range is
  // then overwritten.
  if (bytesize != m_byteSize) {
    plot->rescaleAxes();
    const int limit = intensityLimit(bytesize);
    plot->yAxis->setRange(0, limit);
    m_intensityLimit = limit;
    ui->MaxIntensity->setMaximum(limit);
    ui->MaxIntensity->setValue(limit);
    m_byteSize = bytesize;
  }
  // Keys are plain indices, so 5 values plot at x 0 to 4; the x range stays as onIntensityScale
  // set it.
  m_keys.resize(data.size());
  for (int i = 0; i < data.size(); ++i) m_keys[i] = i;
  m_values = std::move(data);
  plot->graph(0)->setData(m_keys, m_values, true);
  m_bars->setData(m_keys, m_values, true);
  // Index size/2 picks the upper of two middles: for 4 values index 2, and for 5 values also index
  // 2.
  const double middle = m_values.isEmpty() ? 0.0 : m_values[m_values.size() / 2];
  // A value that is not a number has no height: the tag then stays at 0.
  m_tag->updatePosition(std::isfinite(middle) ? middle : 0.0);
  // The text shows the middle value even when it is not finite, while the position falls back to
  // 0.
  m_tag->setText(QString::number(middle, 'f', 2));
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void QcustomPlotForm::onIntensityScale(int scale) {
  // Repeating the current scale does nothing, so the axes are reset only on a real change.
  if (scale == m_scale) return;
  QCustomPlot* plot = ui->plotwidget;
  plot->rescaleAxes();
  m_scale = scale;
  plot->xAxis->setRange(0, scale);
  plot->yAxis->setRange(0, m_intensityLimit);
}

void QcustomPlotForm::on_IntensityThrd_valueChanged(int arg1) {
  Q_UNUSED(arg1)
  drawThreshold();
}

void QcustomPlotForm::on_MaxIntensity_valueChanged(int arg1) {
  ui->plotwidget->rescaleAxes();
  ui->plotwidget->yAxis->setRange(0, arg1);
  drawThreshold();
}

void QcustomPlotForm::drawThreshold() {
  QCPGraph* threshold = ui->plotwidget->graph(1);
  threshold->data()->clear();
  // A threshold of 0 hides the line.
  const double value = ui->IntensityThrd->value();
  // Two points at x 0 and m_scale make a horizontal line across the scaled width at the threshold
  // value.
  if (value > 0) threshold->setData({0.0, double(m_scale)}, {value, value}, true);
  ui->plotwidget->replot();
}

void QcustomPlotForm::clearData() {
  m_keys.clear();
  m_values.clear();
  ui->plotwidget->graph(0)->data()->clear();
  ui->plotwidget->replot();
}

void QcustomPlotForm::updateGraphName(QString name) { ui->plotwidget->graph(0)->setName(name); }

void QcustomPlotForm::replotData() { ui->plotwidget->replot(QCustomPlot::rpQueuedReplot); }

void QcustomPlotForm::on_clearBtn_clicked() { clearData(); }

// close() already triggers closeEvent's clearData; the signal comes last, after the window is
// shut.
void QcustomPlotForm::on_pushButton_clicked() {
  clearData();
  close();
  emit closeCustomPlot();
}

void QcustomPlotForm::on_saveAsPngBtn_clicked() { ChartSupport::askAndSavePng(ui->plotwidget, this); }

// Every way of closing the window empties the profile, so it reopens without old points.
void QcustomPlotForm::closeEvent(QCloseEvent* event) {
  clearData();
  event->accept();
}
