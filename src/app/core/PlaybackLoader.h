// Loads a file for playback into a new list of revolutions: the program's own
// recordings (.qvbag), CLF text logs and ROS bags. The kind is told by the file's name
// (not its folder). A load either succeeds with its list or fails with the message box
// to show; the window swaps the list in only on success, so a failed load keeps what was
// loaded before.
#pragma once

#include <QString>
#include <QVector>
#include <cstdint>

#include "DataHeader.h"
#include "QuorvelTypes.h"
#include "RosBagReader.h"

enum class PlaybackKind { Recording, Clf, RosBag };

struct PlaybackLoad {
  enum Status {
    Loaded,
    OpenFailed,     // a recording or CLF log that does not open
    BagOpenFailed,  // not a readable ROS bag
    NoLaserTopic,
    ReadFailed,  // a ROS bag damaged past its opening
    TooLarge,    // more than memory can hold
    Cancelled,   // the topic choice was cancelled: nothing plays, nothing is said
  };
  Status status = OpenFailed;
  PlaybackKind kind = PlaybackKind::Recording;
  QVector<LaserScan> scans;
  // A recording's header; it replaces the window's header after a successful load.
  bool hasHeader = false;
  DataHeader header;
  // A recording whose records stopped at a damaged one: what came before is played.
  bool stoppedAtDamage = false;

  bool ok() const { return status == Loaded; }
  // The message box for a failure (empty for Cancelled): a critical box, or a warning
  // when `warning` is set. Texts from the file are plain text. A Loaded load has one
  // only when part of the file could not be read (messages a ROS bag's library left
  // out), shown after loading while the rest plays.
  QString title;
  QString text;
  bool warning = false;
};

class PlaybackLoader {
 public:
  // On the file name alone, case-sensitive: ".clf" anywhere makes a CLF log, else
  // ".bag" a ROS bag, else a recording. So "scan.clf.qvbag" is a CLF log.
  static PlaybackKind kindOf(const QString& path);

  // Asked for bags with two or more laser topics (the window's item dialog).
  void setTopicChooser(RosBagReader::TopicChooser chooser) { chooseTopic_ = std::move(chooser); }
  // Bytes a load may take; 0 (the default) means three quarters of the memory the
  // system has available when the load starts.
  void setMemoryBudget(uint64_t bytes) { budget_ = bytes; }

  PlaybackLoad load(const QString& path) const;

  // Every revolution of a list: ranges that are NaN or infinite become 0, the rejected
  // point, before statistics, tables or exports see them.
  static void zeroNonFiniteRanges(LaserScan& scan);

 private:
  PlaybackLoad loadRecording(const QString& path, LoadBudget& budget) const;
  PlaybackLoad loadClf(const QString& path, LoadBudget& budget) const;
  PlaybackLoad loadRosBag(const QString& path, LoadBudget& budget) const;

  RosBagReader::TopicChooser chooseTopic_;
  uint64_t budget_ = 0;
};
