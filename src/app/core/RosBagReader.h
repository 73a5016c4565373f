// Reads the sensor_msgs/LaserScan messages of one topic of a ROS bag into revolutions
// for playback. The bag's structure is checked by RosBagChecker before the library
// opens it, and the whole read (opening, the view, every message) is guarded: a damaged
// or hostile bag gives a status and a message saying what is wrong, never a crash, and
// the revolutions are only handed back when reading the topic did not fail. Messages that
// the library itself leaves out (it drops some while it loads the index) are counted
// against what the file holds: the rest is handed back, and the message says how many
// are missing and why.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "LoadBudget.h"
#include "QuorvelTypes.h"

struct RosBagRead {
  enum Status {
    Loaded,
    OpenFailed,    // not a bag, or a damaged one; `message` says why
    NoLaserTopic,  // no connection of type sensor_msgs/LaserScan
    Cancelled,     // the topic choice was cancelled
    ReadFailed,    // the view or a message could not be read; `message` says why
    TooLarge,      // the topic does not fit the memory budget
  };
  Status status = OpenFailed;
  // Why the load failed; for Loaded, empty unless messages of the topic are missing.
  QString message;
  QStringList topics;  // laser topics in the bag's connection order
  QString topic;       // the one read
  QVector<LaserScan> scans;
};

class RosBagReader {
 public:
  static constexpr const char* LaserScanType = "sensor_msgs/LaserScan";

  // Asked when the bag holds two or more laser topics, with the first one preset in
  // `chosen`. False cancels the load; an empty or unknown choice keeps the first topic.
  using TopicChooser = std::function<bool(const QStringList& topics, QString& chosen)>;

  static RosBagRead read(const QString& path, const TopicChooser& chooseTopic, LoadBudget& budget);
};
