/*
 * Shows a frameless, application-modal window with a time chart: graph 0 holds the incoming
 * values, graph 1 the running mean of range values. The onAdd methods drop data while the window
 * is hidden, otherwise append through the onUpdate methods and queue a replot; the onUpdate
 * methods only append. Minimum, maximum and sum live in fields that clearData resets. The angle
 * path reuses graph 0, renaming it and the y axis, converts radians to degrees and leaves the
 * statistics and graph 1 alone.
 */
#include "DataPlot.h"

#include <qcustomplot.h>

#include <cmath>

#include "ChartSupport.h"
#include "FramelessWindowHelper.h"
#include "ui_DataPlot.h"

namespace {
// Six significant digits: 1234.56789 shows as "1234.57".
QString general(double value) { return QString::number(value, 'g', 6); }
}  // namespace

DataPlot::DataPlot(QWidget* parent) : QWidget(parent), ui(new Ui::DataPlot) {
  ui->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setMouseTracking(true);
  frameless = new FramelessWindowHelper(this, 4);

  QCustomPlot* plot = ui->plot;
  ChartSupport::setBackground(plot, QColor(80, 80, 80), QColor(50, 50, 50));
  ChartSupport::styleAxis(plot->xAxis, tr("时间"));
  ChartSupport::styleAxis(plot->yAxis, tr("距离"));
  QLinearGradient axisRectGradient(0, 0, 0, 350);
  axisRectGradient.setColorAt(0, QColor(80, 80, 80));
  axisRectGradient.setColorAt(1, QColor(30, 30, 30));
  plot->axisRect()->setBackground(axisRectGradient);

  plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iMultiSelect | QCP::iSelectPlottables);
  plot->addGraph();
  // The date-time ticker reads x values as seconds since the epoch.
  QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
  ticker->setDateTimeFormat(QStringLiteral("MM-dd HH:mm:ss:zzz\nyyyy"));
  ticker->setTickCount(2);
  plot->xAxis->setTicker(ticker);
  plot->graph(0)->setPen(QPen(QColor(100, 180, 75)));
  plot->graph(0)->setName(tr("range"));
  plot->addGraph();
  plot->graph(1)->setPen(QPen(Qt::green));
  plot->graph(1)->setName(tr("mean"));
  plot->legend->setVisible(true);

  // Sets the starting statistics before any data arrives.
  clearData();
}

DataPlot::~DataPlot() { delete ui; }

QCustomPlot* DataPlot::chart() const { return ui->plot; }

void DataPlot::onAddData(double stamp, double range) {
  if (isHidden()) return;
  onUpdateData(stamp, range);
  replotData();
}

void DataPlot::onUpdateData(double stamp, double range) {
  // A value that is not a number would poison the statistics and the axes for good.
  if (!std::isfinite(stamp) || !std::isfinite(range)) return;
  // After a clear, ranges 5 and 7 give maximum 7, minimum 5, sum 12 and mean 12 / 2 = 6.
  if (range > m_max) m_max = range;
  if (range < m_min) m_min = range;
  m_sum += range;
  ui->plot->graph(0)->addData(stamp, range);
  // Counted after the add above, so the divisor is at least 1.
  const double mean = m_sum / ui->plot->graph(0)->dataCount();
  ui->MeanLabel->setText(tr("最小: %1 最大: %2 均值: %3").arg(general(m_min), general(m_max), general(mean)));
  ui->plot->graph(1)->addData(stamp, mean);
}

void DataPlot::onAddAngleData(double stamp, double angle) {
  if (isHidden()) return;
  onUpdateAngleData(stamp, angle);
  replotData();
}

void DataPlot::onUpdateAngleData(double stamp, double angle) {
  if (!std::isfinite(stamp) || !std::isfinite(angle)) return;
  QCPGraph* graph = ui->plot->graph(0);
  const QString angleName = tr("angle");
  // The name and the axis label are switched on the first angle and clearData does not switch them
  // back.
  if (graph->name() != angleName) graph->setName(angleName);
  const QString axisLabel = tr("角度");
  if (ui->plot->yAxis->label() != axisLabel) ui->plot->yAxis->setLabel(axisLabel);
  // For example 1.5708 radians gives about 90 degrees.
  const double degrees = angle * 180.0 / M_PI;
  graph->addData(stamp, degrees);
  ui->MeanLabel->setText(tr("航向角度: %1").arg(general(degrees)));
}

void DataPlot::clearData() {
  ui->plot->graph(0)->data()->clear();
  ui->plot->graph(1)->data()->clear();
  m_max = 0;
  m_sum = 0;
  // Starts high so the first smaller range replaces it.
  m_min = 100000;
  ui->plot->replot();
}

void DataPlot::updateGraphName(QString name) { ui->plot->graph(0)->setName(name); }

void DataPlot::replotData() {
  // Fits both axes to graph 0 only; the mean always lies between the minimum and maximum of graph
  // 0's ranges.
  ui->plot->graph(0)->rescaleAxes(false);
  // A queued replot lets many additions in one pass of the event loop share one repaint.
  ui->plot->replot(QCustomPlot::rpQueuedReplot);
}

void DataPlot::onUpdateTitleName(QString name) {
  // Made once and reused; every call sets all its properties again.
  if (!m_titleItem) m_titleItem = new QCPItemText(ui->plot);
  m_titleItem->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
  m_titleItem->position->setType(QCPItemPosition::ptAxisRectRatio);
  // Horizontally centred at the top edge of the axis rectangle.
  m_titleItem->position->setCoords(0.5, 0);
  m_titleItem->setFont(QFont(font().family(), 12));
  m_titleItem->setTextAlignment(Qt::AlignLeft);
  m_titleItem->setText(name);
  m_titleItem->setBrush(Qt::NoBrush);
  m_titleItem->setColor(Qt::white);
}

void DataPlot::on_clearBtn_clicked() { clearData(); }

void DataPlot::on_pushButton_clicked() {
  // Cleared before closing, so the window opens empty next time.
  clearData();
  close();
}

void DataPlot::on_saveAsPngBtn_clicked() { ChartSupport::askAndSavePng(ui->plot, this); }
