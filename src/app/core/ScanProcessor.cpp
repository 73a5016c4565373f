#include "ScanProcessor.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <limits>

#include "ScanFilterSet.h"
#include "facade/CQuorvel.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

// The label texts are the window's own.
QString windowText(const char* text) { return QCoreApplication::translate("TarselMainWindow", text); }

const QString& unknownValue() {
  static const QString text = QStringLiteral("--");
  return text;
}

QString fixed2(double value) { return QString::number(value, 'f', 2); }

// A count that fits the label's integer, or nothing.
std::optional<int> truncatedRate(double value) {
  if (!std::isfinite(value) || value < 0.0 || value >= double(std::numeric_limits<int>::max()))
    return std::nullopt;
  return int(value);
}

}  // namespace

ScanContext scanContextOf(const CQuorvel& lidar) {
  ScanContext context;
  context.lidarType = lidar.lidarType;
  context.modelVersion = lidar.lidarModel.version;
  context.intensityByteSize = lidar.lidarModel.byteSize;
  context.lidarIntensity = lidar.intensity;
  context.sampleRate = lidar.sampleRate.load();
  return context;
}

ScanProcessor::ScanProcessor(ScanFilterSet* filters) : filters_(filters) {}

void ScanProcessor::setIntensityHalfWidth(int halfWidth) { intensityHalfWidth_ = std::max(halfWidth, 0); }

double ScanProcessor::wrapAngle(double x) {
  const double w = std::fmod(std::fmod(x, TwoPi) + TwoPi, TwoPi);
  return w >= TwoPi ? 0.0 : w;
}

double ScanProcessor::lowByteIntensity(double v) {
  if (!std::isfinite(v)) return 0.0;
  // The low byte of the two's-complement integer, without converting a value that
  // does not fit an int.
  double low = std::fmod(std::trunc(v), 256.0);
  if (low < 0) low += 256.0;
  return low;
}

QString ScanProcessor::frequencyText(const LaserScan& data, double achievedFrequency) {
  const double scanTime = data.config.scan_time;
  QString measured = unknownValue();
  if (std::isfinite(achievedFrequency) && achievedFrequency > 0.0) {
    measured = fixed2(achievedFrequency);
  } else if (std::isfinite(scanTime) && scanTime > 0.0 && std::isfinite(1.0 / scanTime)) {
    measured = fixed2(1.0 / scanTime);
  }
  const double reported = data.scanFrequency;
  if (reported != 0.0) {
    const QString text = std::isfinite(reported) ? fixed2(reported) : unknownValue();
    return windowText("%1(%2)Hz").arg(measured, text);
  }
  return windowText("%1Hz").arg(measured);
}

QString ScanProcessor::sampleRateText(const LaserScan& data, int sampleRate, bool playing) {
  if (data.sampleRate != 0) return windowText("%1(%2)K").arg(sampleRate).arg(data.sampleRate);
  if (playing) {
    // A stored revolution without a measured rate: the rate its points imply, when the
    // revolution says how long it took.
    const double n = double(data.points.size());
    std::optional<int> rate;
    if (std::isfinite(data.scanFrequency) && data.scanFrequency > 0.0) {
      rate = truncatedRate(n * data.scanFrequency);
    } else if (std::isfinite(data.config.scan_time) && data.config.scan_time > 0.f) {
      rate = truncatedRate(double(float(n) / data.config.scan_time));
    }
    // Neither known: the label shows the configured rate alone, as it does for a live
    // revolution before the lidar's rate has been measured.
    if (rate) return windowText("%1(%2)K").arg(sampleRate).arg(*rate);
  }
  return windowText("%1K").arg(sampleRate);
}

const ScanFrame& ScanProcessor::process(const LaserScan& data, const ScanContext& context) {
  ScanFrame& f = frame_;
  f.accepted = false;
  f.statistics.reset();
  f.measurement = f.insertRow = f.labels = false;
  if (!acceptsPointCount(data.points.size())) return f;

  const LaserScan& out = filters_ ? filters_->run(data, context.lidarType, context.modelVersion) : data;
  // The filters keep the number of points; should one not, the gate holds for what it
  // returned, and the loop below only ever reads the filtered revolution's own points.
  const size_t n = out.points.size();
  if (!acceptsPointCount(n)) return f;
  f.accepted = true;

  const double t = trackingLocked_ ? trackedAngle_ : context.pointerAngle;
  trackedAngle_ = t;

  const double reach = double(intensityHalfWidth_ + 2) * double(out.config.angle_increment);
  const double lower = wrapAngle(t - reach);
  const double upper = wrapAngle(t + reach);

  f.lineBearings.clear();
  f.lineIndices.clear();
  f.linePoints.clear();
  f.scanPoints.resize(int(n));
  f.intensityPoints.resize(int(n));
  QPointF* scanPoints = f.scanPoints.data();
  QPointF* intensityPoints = f.intensityPoints.data();
  window_.clear();

  const bool lowByte = context.modelVersion == 1;
  const double offset = context.zeroOffset * Pi / 180.0;
  const bool wraps = lower > upper;
  double maxIntensity = -999999.0, minIntensity = 999999.0;
  double best = TrackingTolerance;
  double trackedAngle = 0.0, trackedRange = 0.0, trackedIntensity = 0.0;

  for (size_t k = 0; k < n; ++k) {
    const LaserPoint& p = out.points[k];
    double r = double(p.range) * 1000.0;
    if (!std::isfinite(r)) r = 0.0;  // no return; a stored file may carry anything
    double v = std::isfinite(p.intensity) ? double(p.intensity) : 0.0;
    if (lowByte) v = lowByteIntensity(v);
    const double a = wrapAngle(double(p.angle) + offset);

    if (v > maxIntensity) maxIntensity = v;
    if (v < minIntensity) minIntensity = v;
    scanPoints[k] = QPointF(a, r);
    intensityPoints[k] = QPointF(a, v);

    double d = wrapAngle(a - t);
    if (d > Pi) d -= TwoPi;
    // Strictly nearer, so the first of equally near points is kept.
    if (std::fabs(d) < best && r > TrackingMinimumRange) {
      trackedIntensity = v;
      trackedRange = r;
      trackedAngle = a;
      best = std::fabs(d);
    }

    if (wraps ? (a > lower || a < upper) : (a > lower && a < upper))
      window_.push_back({wrapAngle(a - lower), v});

    if (r > LineMinimumRange) {
      f.lineIndices.push_back(f.lineBearings.size());
      f.lineBearings.push_back(a);
      f.linePoints.ranges.push_back(r / 1000.0);
      f.linePoints.x.push_back(std::cos(a) * r / 1000.0);
      f.linePoints.y.push_back(std::sin(a) * r / 1000.0);
    }
  }
  collectIntensityWindow();

  f.minIntensity = float(minIntensity);
  f.maxIntensity = float(maxIntensity);
  f.trackedAngle = trackedAngle;
  f.trackedRange = trackedRange;
  f.trackedIntensity = trackedIntensity;
  f.hasIntensity = context.lidarIntensity && context.intensityByteSize >= 0;

  // Statistics, rows and chart points come only from the connected lidar's own
  // revolutions: a redrawn last revolution or a replayed file would count one
  // measurement many times, or stamp an old one "now".
  if (context.isRealData) {
    f.statistics = statistics_.add(trackedRange, context.meanSetting || context.saveToDatabase);
    f.measurement = trackingLocked_ && (context.saveToDatabase || context.showMean);
    f.insertRow = f.measurement && context.saveToDatabase;
  }

  f.labels = context.isRealData || context.playing;
  if (f.labels) {
    f.frequencyText = frequencyText(data, context.isRealData ? context.achievedFrequency : 0.0);
    f.sampleRateText = sampleRateText(data, context.sampleRate, context.playing);
  }
  return f;
}

void ScanProcessor::collectIntensityWindow() {
  // In angle order from the lower end, also when the window spans angle 0 or the zero
  // offset moved the scan's start into it; the scan order alone would put the values
  // just above 0 before those just below 2 pi.
  std::stable_sort(window_.begin(), window_.end(),
                   [](const WindowValue& x, const WindowValue& y) { return x.key < y.key; });
  // Trimmed to twice the half width, alternately at the front and at the back, so the
  // tracked angle stays in the middle.
  const size_t limit = size_t(2 * intensityHalfWidth_);
  size_t first = 0, last = window_.size();
  bool front = true;
  while (last - first > limit) {
    if (front)
      ++first;
    else
      --last;
    front = !front;
  }
  ScanFrame& f = frame_;
  f.intensityWindow.resize(int(last - first));
  for (size_t k = first; k < last; ++k) f.intensityWindow[int(k - first)] = window_[k].value;
}
