// What one revolution goes through between the device loop (or the playback timer) and
// the polar view: the point-count gate, the enabled filters, the zero offset, metres to
// millimetres, the tracked point, the intensity window, the line vectors, the range
// statistics and the label texts. The window calls process() and then only hands the
// frame's parts to the plot, the intensity window and the measurement outputs.
#pragma once

#include <QPointF>
#include <QString>
#include <QVector>
#include <cstddef>
#include <optional>
#include <vector>

#include "QuorvelTypes.h"
#include "RangeStatistics.h"
#include "ScanPoints.h"

class CQuorvel;
class ScanFilterSet;

// Everything besides the revolution that decides how it is processed.
struct ScanContext {
  // From the facade and its model record.
  int lidarType = 0;
  int modelVersion = 0;       // LidarModel::version
  int intensityByteSize = 0;  // LidarModel::byteSize; negative: the model sends none
  bool lidarIntensity = false;
  int sampleRate = 0;  // thousands per second
  // From the window.
  double zeroOffset = 0.0;    // degrees
  double pointerAngle = 0.0;  // radians under the mouse (the plot's azimuth)
  bool isRealData = true;     // a live revolution of the connected lidar
  bool playing = false;       // Play is checked
  bool meanSetting = false;   // "Universal/appMeanStdev"
  bool showMean = false;      // the mean display entry is checked
  bool saveToDatabase = false;
  // Hz at which the connected lidar's revolutions arrive; 0 when not known (a replayed
  // revolution), and the revolution's own scan time then stands for it.
  double achievedFrequency = 0.0;
};

// The facade's part of the context.
ScanContext scanContextOf(const CQuorvel& lidar);

// The result of one revolution, ready for the plot calls.
struct ScanFrame {
  bool accepted = false;  // false: dropped by the point-count gate, nothing to draw

  QVector<QPointF> scanPoints;       // (angle in radians, range in mm)
  QVector<QPointF> intensityPoints;  // (angle in radians, intensity)
  bool hasIntensity = false;         // for the plot's intensity colouring
  float minIntensity = 0.f;
  float maxIntensity = 0.f;

  // The point nearest the tracked angle; all 0 when none lies within 0.1 rad.
  double trackedAngle = 0.0;
  double trackedRange = 0.0;  // mm
  double trackedIntensity = 0.0;

  // Intensities around the tracked angle, from the window's lower end to its upper end.
  QVector<double> intensityWindow;

  // Points of more than 10 mm kept for line extraction.
  std::vector<double> lineBearings;
  std::vector<size_t> lineIndices;
  ScanPoints linePoints;

  // Set when the statistics overlay is due for a refresh.
  std::optional<RangeStatistics::Summary> statistics;

  // A live revolution while the tracked angle is locked and saving or the mean display
  // is on: the range chart gets the tracked range; with saving also a database row.
  bool measurement = false;
  bool insertRow = false;

  // Set for live revolutions and while playing; the texts then replace the labels.
  bool labels = false;
  QString frequencyText;
  QString sampleRateText;
};

class ScanProcessor {
 public:
  static constexpr int MinPoints = 2;
  static constexpr int MaxPoints = 7200;
  static constexpr double TrackingTolerance = 0.1;     // radians
  static constexpr double TrackingMinimumRange = 1.0;  // mm
  static constexpr double LineMinimumRange = 10.0;     // mm
  static constexpr int DefaultIntensityHalfWidth = 50;

  // `filters` may be null (no filtering); it is not owned.
  explicit ScanProcessor(ScanFilterSet* filters = nullptr);

  static bool acceptsPointCount(size_t n) { return n >= size_t(MinPoints) && n <= size_t(MaxPoints); }

  // Processes one revolution. The frame stays valid until the next call.
  const ScanFrame& process(const LaserScan& data, const ScanContext& context);
  const ScanFrame& frame() const { return frame_; }

  // While locked the tracked angle stays; otherwise it follows the pointer.
  bool trackingLocked() const { return trackingLocked_; }
  void setTrackingLocked(bool locked) { trackingLocked_ = locked; }
  double trackedAngle() const { return trackedAngle_; }
  void setTrackedAngle(double angle) { trackedAngle_ = angle; }

  // Half width of the intensity window in angle increments (the window reaches two
  // increments further and is then trimmed to twice this many values).
  int intensityHalfWidth() const { return intensityHalfWidth_; }
  void setIntensityHalfWidth(int halfWidth);

  RangeStatistics& statistics() { return statistics_; }

  // Label texts of a revolution. No text divides by zero: what is not known shows "--".
  static QString frequencyText(const LaserScan& data, double achievedFrequency = 0.0);
  static QString sampleRateText(const LaserScan& data, int sampleRate, bool playing);

  // fmod(fmod(x, 2 pi) + 2 pi, 2 pi), with 2 pi itself folded to 0.
  static double wrapAngle(double x);
  // The version-1 intensity: the low 8 bits of the truncated value (0 when not finite).
  static double lowByteIntensity(double v);

 private:
  void collectIntensityWindow();

  ScanFilterSet* filters_;
  ScanFrame frame_;
  RangeStatistics statistics_;
  bool trackingLocked_ = false;
  double trackedAngle_ = 0.0;
  int intensityHalfWidth_ = DefaultIntensityHalfWidth;
  struct WindowValue {
    double key;  // angular distance from the window's lower end
    double value;
  };
  std::vector<WindowValue> window_;
};
