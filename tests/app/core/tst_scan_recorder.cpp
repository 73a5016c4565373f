// Recording live revolutions into .qvbag files: the default name, the header, each
// revolution handed to the system as it arrives, and a recording whose writes start
// failing (a file-size limit with SIGXFSZ ignored, and /dev/full, since the tests run
// as root): it stops, says so once, and keeps every revolution written before.
#include <sys/resource.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "PlaybackLoader.h"
#include "ScanRecord.h"
#include "ScanRecorder.h"

namespace {

LaserScan revolution(int k, int points = 720) {
  LaserScan scan;
  scan.stamp = 1700000000000000000ULL + uint64_t(k);
  uint32_t noise = 77u + uint32_t(k);
  for (int i = 0; i < points; ++i) {
    noise = noise * 1664525u + 1013904223u;
    scan.points.push_back({float(i) * 0.0087f, 1.f + float(noise >> 20) / 4096.f, float(noise >> 24)});
  }
  scan.pointCount = uint32_t(points);
  scan.config.scan_time = 0.1f;
  scan.scanFrequency = 10.0;
  scan.intensityBits = 8;
  return scan;
}

DataHeader deviceHeader() {
  DataHeader h;
  h.device.model = 14;
  h.device.firmwareVersion = 0x0203;
  h.device.serialNumber[0] = 2;
  h.frequency = 96;
  h.mode = 3;  // replaced by the model's version
  return h;
}

// Lowers this process's file-size limit for the lifetime of the guard; a write across
// it fails with EFBIG instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
  bool ok_ = false;
};

}  // namespace

Q_DECLARE_METATYPE(ScanRecorder::Append)

class TestScanRecorder : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void defaultNameFromTheLocalTime() {
    const QDateTime moment(QDate(2024, 6, 15), QTime(9, 5, 7, 45));
    QCOMPARE(ScanRecorder::defaultFileName(moment), QString("2024-06-15T09-05-07-045.qvbag"));
  }

  void recordsHeaderAndEveryRevolution() {
    const QString name = dir_.filePath("live.qvbag");
    ScanRecorder recorder;
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1718442307045LL, Qt::UTC);
    QVERIFY(recorder.start(name, deviceHeader(), 1, start));
    QVERIFY(recorder.isRecording());
    for (int k = 0; k < 5; ++k) QCOMPARE(recorder.append(revolution(k)), ScanRecorder::Append::Written);
    QCOMPARE(recorder.revolutions(), int64_t(5));

    // Each revolution is in the file as soon as append returns, before the recording ends.
    const PlaybackLoad during = PlaybackLoader().load(name);
    QCOMPARE(during.scans.size(), 5);

    recorder.stop();
    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorder.append(revolution(9)), ScanRecorder::Append::NotRecording);
    const PlaybackLoad load = PlaybackLoader().load(name);
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(int(load.header.mode), 1);
    QCOMPARE(load.header.start_time_ns, 1718442307045000000ULL);
    QCOMPARE(load.header.device.model, uint8_t(14));
    QCOMPARE(load.header.frequency, uint16_t(96));
    QCOMPARE(load.scans.size(), 5);
    QCOMPARE(load.scans[4].stamp, revolution(4).stamp);
    QCOMPARE(load.scans[4].points[700].range, revolution(4).points[700].range);
    QVERIFY(!load.stoppedAtDamage);
  }

  void startingANewRecordingEndsTheLast() {
    ScanRecorder recorder;
    QVERIFY(recorder.start(dir_.filePath("first.qvbag"), deviceHeader(), 0));
    recorder.append(revolution(0));
    QVERIFY(recorder.start(dir_.filePath("second.qvbag"), deviceHeader(), 0));
    recorder.append(revolution(1));
    recorder.stop();
    QCOMPARE(PlaybackLoader().load(dir_.filePath("first.qvbag")).scans.size(), 1);
    QCOMPARE(PlaybackLoader().load(dir_.filePath("second.qvbag")).scans.size(), 1);
  }

  void filesThatCannotBeRecorded_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("folder is a regular file") << "plain-file/inside.qvbag";
    QTest::newRow("full disk") << "/dev/full";
  }
  void filesThatCannotBeRecorded() {
    QFETCH(QString, name);
    QFile plain(dir_.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    ScanRecorder recorder;
    QVERIFY(!recorder.start(name.startsWith('/') ? name : dir_.filePath(name), deviceHeader(), 0));
    QVERIFY(!recorder.isRecording());
    QVERIFY(!recorder.errorText().isEmpty());
    QCOMPARE(recorder.append(revolution(0)), ScanRecorder::Append::NotRecording);
  }

  // The medium fills up during the third revolution: two stay readable, the file ends
  // with the second (no half record), and the failure is reported once.
  void writesThatStartFailing() {
    const QString name = dir_.filePath("filling.qvbag");
    ScanRecorder recorder;
    QVERIFY(recorder.start(name, deviceHeader(), 0));
    QCOMPARE(recorder.append(revolution(0)), ScanRecorder::Append::Written);
    QCOMPARE(recorder.append(revolution(1)), ScanRecorder::Append::Written);
    const qint64 twoRevolutions = QFileInfo(name).size();
    QVector<ScanRecorder::Append> results;
    {
      FileSizeLimit limit(rlim_t(twoRevolutions + 1000));
      QVERIFY(limit.ok());
      for (int k = 2; k < 6; ++k) results << recorder.append(revolution(k));
    }
    QCOMPARE(results, (QVector<ScanRecorder::Append>{
                          ScanRecorder::Append::Failed, ScanRecorder::Append::NotRecording,
                          ScanRecorder::Append::NotRecording, ScanRecorder::Append::NotRecording}));
    QVERIFY(!recorder.isRecording());
    QVERIFY(!recorder.errorText().isEmpty());
    QVERIFY(recorder.failureText().contains(recorder.errorText()));
    QCOMPARE(QFileInfo(name).size(), twoRevolutions);
    const PlaybackLoad load = PlaybackLoader().load(name);
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.scans.size(), 2);
    QVERIFY(!load.stoppedAtDamage);
    QCOMPARE(load.scans[1].stamp, revolution(1).stamp);
  }

  void aRevolutionTooLargeForTheFormatIsSkipped() {
    const QString name = dir_.filePath("skip.qvbag");
    ScanRecorder recorder;
    QVERIFY(recorder.start(name, deviceHeader(), 0));
    QCOMPARE(recorder.append(revolution(0, int(ScanRecordMaxPoints) + 1)), ScanRecorder::Append::Skipped);
    QCOMPARE(recorder.append(revolution(1)), ScanRecorder::Append::Written);
    recorder.stop();
    QCOMPARE(PlaybackLoader().load(name).scans.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TestScanRecorder)
#include "tst_scan_recorder.moc"
