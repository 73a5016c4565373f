/*
 * Draws a lidar scan on a polar view with several series, each held by its own curve under a key
 * in m_curves: the scan, a base line, the pointer's track ray and thirty extracted line segments.
 * Text labels lie over the canvas for the tracked point, statistics, sample rate, scan frequency
 * and play time, and a logo sits in one corner. The update methods replace a series' samples or a
 * label's text. setupLabels places the labels from the widget's current size and can run again,
 * while fixLabelWidths sets widths that survive such a relayout.
 */
#include "Plot.h"

#include <qwt_legend_label.h>
#include <qwt_text_label.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <cmath>

#include "CalceData.h"
#include "LineData.h"
#include "LineScanData.h"
#include "ScanData.h"
#include "polar/IntensitySymbol.h"
#include "polar/PolarCanvas.h"
#include "polar/PolarCurveItem.h"
#include "polar/PolarDragPanner.h"
#include "polar/PolarGridItem.h"
#include "polar/PolarZoomMagnifier.h"

namespace {

// Millimetres and degrees: what every series of the view is made for.
const QwtInterval s_radialInterval(0.0, 64000.0, QwtInterval::IncludeBorders);
const QwtInterval s_azimuthInterval(0.0, 360.0, QwtInterval::IncludeBorders);

const char* const kLabelStyle = "background: transparent;border:none;color:rgb(240,240,240)";
const char* const kLogoStyle = "background: transparent;border:none";
// The placeholders give the labels their first sizes: setupLabels sizes the strip labels from the
// hint of this text.
const char* const kSampleRatePlaceholder = "20(20000)K";
const char* const kScanFrequencyPlaceholder = "05(00)Hz";
const char* const kPlayTimePlaceholder = "00000/00000";
const char* const kLogoImage = ":/resources/images/logo_white.png";

// The deepest zoom shows 100 mm from the centre to the rim: neighbouring points
// of a fine revolution (0.05 degrees apart, under 1 mm at 1 m) and a range's
// millimetre jitter come apart, and a 4 m x 3 m room fills the view long
// before.
constexpr double kDeepestZoomRadius = 100.0;

// Widest values the labels are expected to show; digits share one width in
// the fonts we use, so eights stand for any digits.
const char* const kWideNumber = "-88888.8";
// Has two decimals to match the 'f', 2 format of the min/max label.
const char* const kWideFixed = "-88888.88";

// Uses six significant digits, so 1234.56789 shows as 1234.57 and 64000 as 64000; very large or
// small values turn to exponent form.
QString general(double value) { return QString::number(value, 'g', 6); }

void setLabelText(QwtTextLabel* label, const QString& text) {
  // Only the text is changed on the label's own QwtText, so the render flags set by textLabel are
  // kept.
  QwtText content = label->text();
  content.setText(text);
  label->setText(content);
}

// Width that shows the widest of the texts in this label's font and flags.
int widthForTexts(const QwtTextLabel* label, const QStringList& texts) {
  // A separate, unparented probe measures each text, so the real label's text and size stay
  // untouched.
  QwtTextLabel probe;
  probe.setFont(label->font());
  probe.setStyleSheet(label->styleSheet());
  QwtText content = label->text();
  int width = 0;
  for (const QString& text : texts) {
    content.setText(text);
    probe.setText(content);
    width = std::max(width, probe.sizeHint().width());
  }
  // A few pixels of slack against rounding in the text layout.
  return width + 4;
}

void placeFixedWidth(QwtTextLabel* label, int x, int y) {
  // The width stays fixed; the height is what the current text needs at that width once word wrap
  // applies.
  label->setGeometry(x, y, label->width(), label->heightForWidth(label->width()));
}

}  // namespace

Plot::Plot(QWidget* parent, int capacity) : PolarView(parent), m_capacity(capacity) {
  // Series, curves and labels exist before setupScales sets the scales they are drawn on.
  setupPlot();
  setupScales();
}

Plot::~Plot() {
  // Deleting a child widget takes it off its parent, so these labels are not deleted again when
  // the plot is.
  delete m_trackLabel;
  delete m_sampleRateLabel;
  delete m_scanFrequencyLabel;
  delete m_logoLabel;
  delete m_playTimeLabel;
  delete m_meanLabel;
  delete m_stdLabel;
  delete m_minMaxLabel;
  // Curves take their series with them and detach themselves.
  qDeleteAll(m_curves);
  m_curves.clear();
  delete m_grid;
}

void Plot::setupPlot() {
  // The scan series is made for m_capacity samples, the count that getCount reports.
  m_scanData = new ScanData(s_radialInterval, s_azimuthInterval, m_capacity);
  m_trackData = new CalceData(s_radialInterval, s_azimuthInterval, 2);
  m_lineData = new LineData(s_radialInterval, s_azimuthInterval, 3);
  // Thirty segment series, each drawn by its own curve keyed linescan0 to linescan29; updatedata
  // fills them by index.
  m_lineScanCount = 30;
  for (int i = 0; i < m_lineScanCount; ++i) {
    m_lineScanData.append(new LineScanData(s_radialInterval, s_azimuthInterval, 2));
  }

  // Labels are styled before their widths are fixed, because fixLabelWidths measures with the
  // fonts and flags that setupLabels sets.
  setupLabels(false);
  fixLabelWidths();

  m_grid = new PolarGridItem();
  m_grid->setPen(QPen(Qt::darkGray, 0, Qt::SolidLine));
  // Both scales get major and minor grid lines in the same dark grey.
  for (PolarScale scale : {PolarScale::Azimuth, PolarScale::Radius}) {
    m_grid->showGrid(scale, true);
    m_grid->showMinorGrid(scale, true);
    m_grid->setMinorGridPen(scale, QPen(Qt::darkGray));
  }
  m_grid->setAxisPen(PolarAxis::Azimuth, QPen(Qt::darkGray));
  m_grid->showAxis(PolarAxis::Azimuth, true);
  m_grid->showAxis(PolarAxis::Right, true);
  m_grid->showAxis(PolarAxis::Top, true);
  m_grid->showAxis(PolarAxis::Left, false);
  m_grid->showAxis(PolarAxis::Bottom, false);
  m_grid->attach(this);

  // Each curve takes the given symbol and series, and its key in m_curves lets the destructor
  // delete every curve.
  auto addCurve = [this](const QString& key, const QString& title, PolarCurveItem::CurveStyle style,
                         const QPen& pen, IntensitySymbol* symbol, PolarSeriesData* data) {
    auto* curve = new PolarCurveItem(QwtText(title));
    curve->setStyle(style);
    curve->setPen(pen);
    curve->setSymbol(symbol);
    curve->setData(data);
    m_curves.insert(key, curve);
    curve->attach(this);
    return curve;
  };
  PolarCurveItem* scan = addCurve(
      "scan", "Scan", PolarCurveItem::NoCurve, QPen(Qt::white, 2),
      new IntensitySymbol(QwtSymbol::Rect, QBrush(Qt::white), QPen(Qt::white), QSize(2, 2)), m_scanData);
  // A range of 0 is a point without a return: nothing to show at the pole.
  scan->setPoleSymbolsHidden(true);
  addCurve("line", "Line", PolarCurveItem::Lines, QPen(Qt::red, 2),
           new IntensitySymbol(QwtSymbol::Rect, QBrush(Qt::cyan), QPen(Qt::white), QSize(3, 3)), m_lineData);
  addCurve("track", "Track", PolarCurveItem::Lines, QPen(Qt::red, 1),
           new IntensitySymbol(QwtSymbol::Rect, QBrush(Qt::cyan), QPen(Qt::white), QSize(3, 3)), m_trackData);
  for (int i = 0; i < m_lineScanCount; ++i) {
    addCurve(QStringLiteral("linescan%1").arg(i), QStringLiteral("LineScan%1").arg(i), PolarCurveItem::Lines,
             QPen(Qt::green, 2),
             new IntensitySymbol(QwtSymbol::Rect, QBrush(Qt::green), QPen(Qt::green), QSize(2, 2)),
             m_lineScanData[i]);
  }

  // With tracking on, mouseMoveEvent fires without a held button, so the track angle follows the
  // pointer.
  setMouseTracking(true);
  canvas()->setMouseTracking(true);
  setCursor(Qt::OpenHandCursor);
  canvas()->setCursor(Qt::OpenHandCursor);
  // Home and the zoom keys reach the canvas once it is clicked or wheeled.
  canvas()->setFocusPolicy(Qt::WheelFocus);
  auto* magnifier = new PolarZoomMagnifier(canvas());
  // Zooming with the mouse is bound to the right button with Shift held.
  magnifier->setMouseButton(Qt::RightButton, Qt::ShiftModifier);
  new PolarDragPanner(canvas());
}

void Plot::setupScales() {
  // m_mirrored starts true to match the 360-to-0 azimuth scale set below, so setMirrored(true)
  // changes nothing at first.
  m_mirrored = true;
  m_viewIntensity = false;
  setAutoReplot(true);
  setPlotBackground(QBrush(QColor(13, 34, 97)));
  // From 360 down to 0: azimuths grow clockwise from the origin, as the lidar turns.
  setScale(PolarScale::Azimuth, 360.0, 0.0, -(360.0 - 0.0) / 6.0);
  setScaleMaxMinor(PolarScale::Azimuth, 2);
  // A step of 1.5 mm would mean some 40,000 circles; the view falls back to
  // the nearest readable step (10 m) for this range.
  setScale(PolarScale::Radius, s_radialInterval.minValue(), s_radialInterval.maxValue(), 1.5);
  setScaleMaxMinor(PolarScale::Radius, 1);
  // 100 / 64000 = 0.0015625 of the full radius is the deepest zoom allowed.
  setZoomLimit(kDeepestZoomRadius / s_radialInterval.maxValue());
  setAzimuthOrigin(M_PI / 2.0);
}

QwtTextLabel* Plot::textLabel(QwtTextLabel* label, int pixelSize, int flags) {
  // The first call creates the label; later calls restyle the same label, which lets setupLabels
  // run again for a new layout.
  if (label == nullptr) {
    label = new QwtTextLabel(this);
    // The labels lie over the canvas; clicks and the wheel go through to it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  label->setStyleSheet(kLabelStyle);
  QwtText content = label->text();
  content.setRenderFlags(flags);
  label->setText(content);
  return label;
}

void Plot::setupLabels(bool statisticsVisible) {
  // Labels are placed from the size at call time; a later size change needs relayoutLabels to move
  // them.
  const int w = width();
  const int h = height();

  m_trackLabel = textLabel(m_trackLabel, 20, Qt::AlignLeft | Qt::TextWordWrap);
  setLabelText(m_trackLabel, tr("角度: 000.0000 | 距离: 00000"));
  m_trackLabel->show();
  placeFixedWidth(m_trackLabel, 0, 0);
  // The smaller side scales the strips and the logo: for 800×600, m_labelBase is 600, strip is 50,
  // and the play-time and logo widths are 100.
  m_labelBase = std::min(w, h);

  m_meanLabel = textLabel(m_meanLabel, 20, Qt::AlignLeft | Qt::TextWordWrap);
  setLabelText(m_meanLabel, tr("均值: 00.000 | 00.000"));
  m_stdLabel = textLabel(m_stdLabel, 20, Qt::AlignLeft | Qt::TextWordWrap);
  setLabelText(m_stdLabel, tr("标准差: 00000.000"));
  m_minMaxLabel = textLabel(m_minMaxLabel, 20, Qt::AlignLeft | Qt::TextWordWrap);
  setLabelText(m_minMaxLabel, tr("最小最大值: 00000.000 | 00000.000"));
  QwtTextLabel* above = m_trackLabel;
  for (QwtTextLabel* label : {m_meanLabel, m_stdLabel, m_minMaxLabel}) {
    const int ownHeight = label->heightForWidth(label->width());
    // Each statistics label goes two of its own heights below the top of the label above. With
    // heights of 24 and the track label at y 0, mean sits at 48, std at 96 and min/max at 144.
    placeFixedWidth(label, 0, above->y() + 2 * ownHeight);
    label->setVisible(statisticsVisible);
    above = label;
  }

  const int strip = m_labelBase / 12;
  m_sampleRateLabel = textLabel(m_sampleRateLabel, 30, Qt::AlignCenter);
  setLabelText(m_sampleRateLabel, kSampleRatePlaceholder);
  m_sampleRateLabel->setFixedHeight(strip);
  // The height is the strip and the width just fits the placeholder; the label sits at the bottom
  // left.
  m_sampleRateLabel->resize(m_sampleRateLabel->sizeHint().width(), strip);
  m_sampleRateLabel->show();
  m_sampleRateLabel->move(0, h - m_sampleRateLabel->height());

  m_scanFrequencyLabel = textLabel(m_scanFrequencyLabel, 30, Qt::AlignCenter);
  setLabelText(m_scanFrequencyLabel, kScanFrequencyPlaceholder);
  m_scanFrequencyLabel->setFixedHeight(strip);
  m_scanFrequencyLabel->resize(m_scanFrequencyLabel->sizeHint().width(), strip);
  // It stays hidden until updateScanFrequency receives a non-empty text.
  m_scanFrequencyLabel->hide();
  m_scanFrequencyLabel->move(w - m_scanFrequencyLabel->width(), 0);

  m_playTimeLabel = textLabel(m_playTimeLabel, 30, Qt::AlignCenter);
  setLabelText(m_playTimeLabel, kPlayTimePlaceholder);
  m_playTimeLabel->setFixedHeight(strip);
  m_playTimeLabel->setFixedWidth(m_labelBase / 6);
  m_playTimeLabel->hide();
  // Centred horizontally along the top edge.
  m_playTimeLabel->move(w / 2 - m_playTimeLabel->width() / 2, 0);

  if (m_logoLabel == nullptr) {
    m_logoLabel = new QwtLegendLabel(this);
    m_logoLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const QPixmap logo(kLogoImage);
  m_logoLabel->setIcon(
      logo.isNull() ? logo
                    : logo.scaled(m_labelBase / 6, strip, Qt::KeepAspectRatio, Qt::FastTransformation));
  m_logoLabel->show();
  m_logoLabel->setStyleSheet(kLogoStyle);
  m_logoLabel->setFixedWidth(m_labelBase / 6);
  m_logoLabel->setFixedHeight(strip);
  // The label leaves a fifth of its width clear of the right edge: with width 100 on an 800-wide
  // plot, x is 680.
  m_logoLabel->move(static_cast<int>(w - 1.2 * m_logoLabel->width()), h - m_logoLabel->height());
}

void Plot::fixLabelWidths() {
  // Wide enough for the placeholder and for any value the label takes, and
  // kept when the labels are laid out again.
  const QString number = kWideNumber;
  const QString fixed = kWideFixed;
  // Each width is measured against both the placeholder and the format filled with the widest
  // numbers, so no update needs a wider label.
  m_trackLabel->setFixedWidth(widthForTexts(
      m_trackLabel,
      {tr("角度: 000.0000 | 距离: 00000"), tr("角度: %1 | 距离: %2(%3)").arg(number, number, number)}));
  m_meanLabel->setFixedWidth(
      widthForTexts(m_meanLabel, {tr("均值: 00.000 | 00.000"), tr("均值: %1 | %2").arg(number, number)}));
  m_stdLabel->setFixedWidth(
      widthForTexts(m_stdLabel, {tr("标准差: 00000.000"), tr("标准差: %1").arg(number)}));
  m_minMaxLabel->setFixedWidth(widthForTexts(
      m_minMaxLabel, {tr("最小最大值: 00000.000 | 00000.000"), tr("最小最大值: %1 | %2").arg(fixed, fixed)}));
  for (QwtTextLabel* label : {m_trackLabel, m_meanLabel, m_stdLabel, m_minMaxLabel}) {
    // Heights are refitted to the new fixed widths without moving the labels.
    placeFixedWidth(label, label->x(), label->y());
  }
}

// The existing labels are reused, so only placement and visibility change and the fixed widths
// stay.
void Plot::relayoutLabels(bool statisticsVisible) { setupLabels(statisticsVisible); }

void Plot::setMirrored(bool mirrored) {
  if (mirrored != m_mirrored) {
    m_mirrored = mirrored;
    // mirror swaps the azimuth bounds, which reverses the direction of the angles.
    mirror();
  }
}

void Plot::updateLaserScan(QVector<QPointF> data, QVector<QPointF> intensity_data, bool has_intensity) {
  m_scanData->setSamples(data);
  // Without intensity, an empty vector replaces any intensities from the previous scan.
  m_scanData->setIntensitySamples(has_intensity ? intensity_data : QVector<QPointF>());
}

void Plot::updateMouseTracking(double angle, double distance, double intensity) {
  const double degrees = angle * 180.0 / M_PI;
  // The ray runs from the pole to the pointer. The angle arrives in radians and is stored in
  // degrees, as the track series reads it.
  m_trackData->setSamples({QwtPointPolar(0.0, 0.0), QwtPointPolar(degrees, distance)});
  setLabelText(m_trackLabel,
               tr("角度: %1 | 距离: %2(%3)").arg(general(degrees), general(distance), general(intensity)));
  m_trackLabel->show();
}

void Plot::setIntensityRange(float min_value, float max_value) {
  m_scanData->setIntensityRange(min_value, max_value);
}

void Plot::updateMeanAndDev(double distance, double mean, double stddev, double minRange, double maxRange,
                            bool visible) {
  // Hiding leaves the previous texts in place for the next time the labels are shown.
  if (!visible) {
    m_meanLabel->hide();
    m_stdLabel->hide();
    m_minMaxLabel->hide();
    return;
  }
  setLabelText(m_meanLabel, tr("均值: %1 | %2").arg(general(distance), general(mean)));
  setLabelText(m_stdLabel, tr("标准差: %1").arg(general(stddev)));
  setLabelText(
      m_minMaxLabel,
      tr("最小最大值: %1 | %2").arg(QString::number(minRange, 'f', 2), QString::number(maxRange, 'f', 2)));
  m_meanLabel->show();
  m_stdLabel->show();
  m_minMaxLabel->show();
}

void Plot::updateSampleRate(QString rate) {
  setLabelText(m_sampleRateLabel, rate);
  // No fixed width: grow or shrink with the text, anchored bottom-left.
  m_sampleRateLabel->resize(m_sampleRateLabel->sizeHint().width(), m_sampleRateLabel->height());
}

void Plot::updateScanFrequency(QString frequency) {
  setLabelText(m_scanFrequencyLabel, frequency);
  if (frequency.isEmpty()) {
    m_scanFrequencyLabel->hide();
    replot();
    return;
  }
  // Anchored top-right as the text changes width.
  m_scanFrequencyLabel->resize(m_scanFrequencyLabel->sizeHint().width(), m_scanFrequencyLabel->height());
  m_scanFrequencyLabel->move(width() - m_scanFrequencyLabel->width(), 0);
  if (m_scanFrequencyLabel->isHidden()) {
    m_scanFrequencyLabel->show();
  }
}

void Plot::updatePlayTime(QString time) {
  setLabelText(m_playTimeLabel, time);
  if (time.isEmpty()) {
    m_playTimeLabel->hide();
    replot();
    return;
  }
  if (m_playTimeLabel->isHidden()) {
    m_playTimeLabel->show();
  }
}

void Plot::updatedata(QVector<QPointF> linedata, int index) {
  // An index outside the curve count or the series list is ignored.
  if (index >= 0 && index < m_lineScanCount && index < m_lineScanData.size()) {
    m_lineScanData[index]->setSamples(linedata);
  }
}

void Plot::clear() {
  for (LineScanData* data : qAsConst(m_lineScanData)) {
    // Emptied segments report size 0 and draw nothing.
    data->setSamples(QVector<QPointF>());
  }
}

void Plot::baseLine(double hight) {
  // A distance of 0 removes the base line, because the series then reports no samples.
  m_lineData->setDistance(hight);
  replot();
}

void Plot::showGrid(bool show) {
  m_grid->setVisible(show);
  replot();
}

void Plot::rotate() {
  // Quarter-degree steps on a quarter-degree grid.
  const double q = std::floor(azimuthOrigin() * 180.0 / M_PI * 4.0 + 0.5);
  setAzimuthOrigin((0.25 + 0.25 * q) * M_PI / 180.0);
  replot();
}

void Plot::ClockwiseRotate() {
  // The rounding is done on the negated angle: 90° gives q = -360 and the new origin is 89.75°.
  const double q = std::floor(azimuthOrigin() * 180.0 / M_PI * -4.0 + 0.5);
  setAzimuthOrigin((-0.25 * q - 0.25) * M_PI / 180.0);
  replot();
}

void Plot::mirror() {
  const QwtScaleDiv& div = scaleDiv(PolarScale::Azimuth);
  const double lower = div.lowerBound();
  const double upper = div.upperBound();
  // The step is a sixth of the span, 60 degrees for the full circle.
  setScale(PolarScale::Azimuth, upper, lower, std::abs(upper - lower) / 6.0);
  replot();
}

int Plot::getCount() { return m_capacity; }

// The azimuth stored by mouseMoveEvent is in degrees and is returned in radians.
double Plot::getAngle() { return m_mouseAzimuth * M_PI / 180.0; }

void Plot::setViewIntensity(bool view) { m_viewIntensity = view; }

void Plot::mouseMoveEvent(QMouseEvent* event) {
  // The event is in the plot's coordinates; the inverse transform is the canvas'.
  const QPoint canvasPos = canvas()->mapFrom(this, event->pos());
  const QwtPointPolar polar = canvas()->invTransform(canvasPos);
  // The signal carries the azimuth as a float before the base class handles the event.
  emit mouseMoveAngle(static_cast<float>(polar.azimuth()));
  m_mouseAzimuth = polar.azimuth();
  PolarView::mouseMoveEvent(event);
}

void Plot::changeEvent(QEvent* event) {
  PolarView::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    // After a language change the placeholder is restored in the new language and every width is
    // measured again, since translated texts differ in width.
    setLabelText(m_trackLabel, tr("角度: 000.0000 | 距离: 00000"));
    fixLabelWidths();
  }
}
