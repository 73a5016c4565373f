// Records live revolutions into a .qvbag file as they arrive: the header when the
// recording starts, then one record per revolution, each handed to the system at once.
// The first write that fails (full disk, removed medium) ends the recording: the file
// is cut back to its last whole revolution and closed, so everything recorded before
// stays readable, and append() reports the failure once.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <cstdint>

#include "DataHeader.h"
#include "QuorvelTypes.h"

class ScanRecorder {
 public:
  enum class Append {
    Written,
    Skipped,       // the revolution could not be encoded; the recording goes on
    NotRecording,  // no recording is open (also after a failure was reported)
    Failed,        // the write failed: the recording has ended, tell the user
  };

  // Name pattern of a new recording (local time), followed by ".qvbag".
  static constexpr const char* FileNamePattern = "yyyy-MM-ddThh-mm-ss-zzz";
  static QString defaultFileName(const QDateTime& now = QDateTime::currentDateTime());

  ScanRecorder() = default;
  ~ScanRecorder();
  ScanRecorder(const ScanRecorder&) = delete;
  ScanRecorder& operator=(const ScanRecorder&) = delete;

  // Ends any recording, then creates (truncates) `path` and writes the header:
  // `deviceHeader`'s device and frequency, mode = the model's version, start = `now`.
  // False when the file cannot be created or its header not written; errorText() says
  // why and nothing is left open.
  bool start(const QString& path, const DataHeader& deviceHeader, int modelVersion,
             const QDateTime& now = QDateTime::currentDateTimeUtc());
  Append append(const LaserScan& scan);
  // Closes the file; never deletes it.
  void stop();

  bool isRecording() const { return file_.isOpen(); }
  QString fileName() const { return file_.fileName(); }
  const DataHeader& header() const { return header_; }
  int64_t revolutions() const { return revolutions_; }
  // Why the last start or append failed (the system's text).
  QString errorText() const { return error_; }
  // The message for a recording ended by a failed write, in the window's words.
  QString failureText() const;

 private:
  void fail();

  QFile file_;
  DataHeader header_;
  qint64 goodSize_ = 0;
  int64_t revolutions_ = 0;
  QString error_;
};
