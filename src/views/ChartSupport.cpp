/*
 * Static helpers the charts share: a background gradient, axis colours, and PNG export.
 * askAndSavePng asks for a name, passes it through pngFileName and then savePng. savePng renders
 * the chart, writes it through a QSaveFile and shows the first failing step's error in a message
 * box.
 */
#include "ChartSupport.h"

#include <qcustomplot.h>

#include <QFileDialog>
#include <QImageWriter>
#include <QMessageBox>
#include <QSaveFile>

#include "PlainMessageBox.h"

void ChartSupport::setBackground(QCustomPlot* plot, const QColor& top, const QColor& bottom) {
  // Pixel coordinates of the widget; with the default pad spread, everything below 350 pixels
  // takes the bottom colour.
  QLinearGradient gradient(0, 0, 0, 350);
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  plot->setBackground(gradient);
}

void ChartSupport::styleAxis(QCPAxis* axis, const QString& label) {
  const QPen grey(QColor(80, 80, 80), 1);
  axis->setBasePen(grey);
  axis->setTickPen(grey);
  axis->setSubTickPen(grey);
  axis->setTickLabelColor(Qt::white);
  axis->setLabelColor(Qt::white);
  axis->setLabel(label);
}

QString ChartSupport::pngFileName(const QString& chosen) {
  // Case-sensitive, as typed: "chart.PNG" becomes "chart.PNG.png".
  return chosen.contains(QLatin1String(".png")) ? chosen : chosen + QLatin1String(".png");
}

bool ChartSupport::savePng(QCustomPlot* plot, const QString& fileName, QWidget* parent) {
  QImage image = plot->toPixmap(0, 0, 1.0).toImage();
  // 96 dots per inch over 0.0254 metres per inch is 3779.5, rounded to 3780.
  const int dotsPerMetre = qRound(96 / 0.0254);
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);

  QSaveFile file(fileName);
  QString error;
  // The first failing step's message is kept; later steps do not run.
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
  } else {
    QImageWriter writer(&file, "png");
    if (!writer.write(image))
      error = writer.errorString();
    else if (!file.commit())
      error = file.errorString();
  }
  if (error.isEmpty()) return true;

  PlainMessageBox box(QMessageBox::Critical, tr("失败"), tr("图像无法保存到 %1").arg(fileName),
                      QMessageBox::Ok, parent);
  box.setPlainInformativeText(error);
  box.exec();
  return false;
}

void ChartSupport::askAndSavePng(QCustomPlot* plot, QWidget* parent) {
  const QString chosen = QFileDialog::getSaveFileName(
      parent, tr("保存成图像"), QCoreApplication::applicationDirPath(), tr("PNG image (*.png)"));
  // A cancelled dialog returns an empty name.
  if (chosen.isEmpty()) return;
  savePng(plot, pngFileName(chosen), parent);
}
