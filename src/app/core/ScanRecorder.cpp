/*
 * Writes a recording file in the order start, then one append per revolution, then stop. start
 * truncates the file and writes the header, and each append adds one message. goodSize_ tracks the
 * byte length that ends on the last whole record. A write error goes through fail(), which closes
 * the file and cuts it back to goodSize_, so later appends report NotRecording.
 */
#include "ScanRecorder.h"

#include <QCoreApplication>

#include "LoggerTable.h"
#include "Utility.h"

QString ScanRecorder::defaultFileName(const QDateTime& now) {
  return now.toString(QLatin1String(FileNamePattern)) + QStringLiteral(".qvbag");
}

ScanRecorder::~ScanRecorder() { stop(); }

bool ScanRecorder::start(const QString& path, const DataHeader& deviceHeader, int modelVersion,
                         const QDateTime& now) {
  // Any earlier recording is closed first, so a restart never writes into the previous file.
  stop();
  error_.clear();
  revolutions_ = 0;
  goodSize_ = 0;
  header_ = deviceHeader;
  header_.mode = uint8_t(modelVersion);
  // Milliseconds are scaled to nanoseconds: 1500 ms since the epoch becomes 1,500,000,000 ns.
  header_.start_time_ns = uint64_t(now.toMSecsSinceEpoch()) * 1000000ULL;
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error_ = file_.errorString();
    return false;
  }
  if (!Utility::WriteHeader(header_, &file_)) {
    error_ = file_.errorString();
    file_.close();
    return false;
  }
  // The header's end is the cut-back point if the first revolution fails.
  goodSize_ = file_.pos();
  return true;
}

ScanRecorder::Append ScanRecorder::append(const LaserScan& scan) {
  if (!file_.isOpen()) return Append::NotRecording;
  if (Utility::WriteMessage(scan, &file_)) {
    goodSize_ = file_.pos();
    ++revolutions_;
    return Append::Written;
  }
  // Nothing reached the file and the file is fine: only this revolution is lost.
  if (file_.error() == QFileDevice::NoError) return Append::Skipped;
  fail();
  return Append::Failed;
}

void ScanRecorder::fail() {
  error_ = file_.errorString();
  const QString name = file_.fileName();
  // Closing may try the buffered bytes once more; then the partial record goes, so
  // the file ends with its last whole revolution.
  file_.close();
  if (!QFile::resize(name, goodSize_))
    loggerAt(LogError).error("recording {} could not be cut back to {} bytes", name.toStdString(), goodSize_);
  loggerAt(LogError).error("recording {} stopped after {} revolutions: {}", name.toStdString(), revolutions_,
                           error_.toStdString());
}

void ScanRecorder::stop() {
  if (file_.isOpen()) file_.close();
}

QString ScanRecorder::failureText() const {
  return QCoreApplication::translate("TarselMainWindow",
                                     "写入录制文件失败，录制已停止，之前录制的数据已保存：%1")
      .arg(error_);
}
