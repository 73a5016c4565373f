// Playback: the kind of file told by its name, .qvbag recordings from our own writer
// (whole, header-only, damaged), CLF logs, ROS bags written by Python's rosbag
// (uncompressed, BZ2 and LZ4 chunks, two laser topics, none, damaged and hostile ones,
// NaN and infinite ranges), the structure checks that refuse a damaged bag before the
// bag library sees it (also where memory is short), the memory budget, and the
// frame-stepping rules. Also sound bags of what the bag library does not read (LZ4
// frames that python-lz4 wrote, a very long message definition) and messages that it
// leaves out (recorded at time 0, in no index) or cannot take (another definition).
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "PlaybackCursor.h"
#include "PlaybackLoader.h"
#include "ScanRecorder.h"
#include "Utility.h"
#include "support/AddressSpaceLimit.h"

Q_DECLARE_METATYPE(PlaybackKind)
Q_DECLARE_METATYPE(PlaybackLoad::Status)

namespace {

LaserScan recorded(int k, int points = 720) {
  LaserScan scan;
  scan.stamp = 1619683200000000000ULL + uint64_t(k) * 100000000ULL;
  for (int i = 0; i < points; ++i)
    scan.points.push_back({float(i * 0.0087266), 1.f + k + i / 1000.f, float((i + k) % 256)});
  scan.pointCount = uint32_t(points);
  scan.config = {0.f, 6.27f, 0.0087266f, 1e-4f, 0.1f, 0.05f, 30.f};
  for (int b = 0; b < 13; ++b) scan.debug.bytes[b] = uint8_t(0x10 + b + k);
  scan.scanFrequency = 10.0 + k;
  scan.sampleRate = 7200;
  scan.intensityBits = 8;
  return scan;
}

void compareRecorded(const LaserScan& got, const LaserScan& want) {
  QCOMPARE(got.stamp, want.stamp);
  QCOMPARE(got.pointCount, want.pointCount);
  QCOMPARE(got.points.size(), want.points.size());
  for (size_t i = 0; i < want.points.size(); ++i) {
    QCOMPARE(got.points[i].angle, want.points[i].angle);
    QCOMPARE(got.points[i].range, want.points[i].range);
    QCOMPARE(got.points[i].intensity, want.points[i].intensity);
  }
  QCOMPARE(std::memcmp(&got.config, &want.config, sizeof want.config), 0);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.debug.bytes), 13),
           QByteArray(reinterpret_cast<const char*>(want.debug.bytes), 13));
  QCOMPARE(got.scanFrequency, want.scanFrequency);
  QCOMPARE(got.sampleRate, want.sampleRate);
  QCOMPARE(got.intensityBits, want.intensityBits);
}

DataHeader header(uint8_t mode) {
  DataHeader h;
  h.device.model = 9;
  h.device.firmwareVersion = 0x0108;
  h.frequency = 100;
  h.mode = mode;
  h.start_time_ns = 1619683200000000000ULL;
  return h;
}

}  // namespace

class TestPlayback : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.filePath(name); }

  void writeRecording(const QString& name, uint8_t mode, const QVector<LaserScan>& scans) {
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(Utility::WriteHeader(header(mode), &f));
    for (const LaserScan& s : scans) QVERIFY(Utility::WriteMessage(s, &f));
  }
  QByteArray bytesOf(const QString& name) {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void writeBytes(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
  }
  PlaybackLoad loadBag(const QString& name, RosBagReader::TopicChooser chooser = {}) {
    PlaybackLoader loader;
    loader.setTopicChooser(std::move(chooser));
    return loader.load(path(name));
  }
  // What the refusal of a damaged bag says, as the script that damaged it wrote down.
  QString expectation(const QString& name) { return QString::fromUtf8(bytesOf(name + ".expect")); }
  // A refusal before the bag library opened the bag: its box and what it says.
  void verifyRefused(const PlaybackLoad& load, const QString& expected) {
    QCOMPARE(load.status, PlaybackLoad::BagOpenFailed);
    QCOMPARE(load.title, QString("打开数据包错误"));
    QVERIFY(!expected.isEmpty());
    QVERIFY2(load.text.startsWith(expected), qPrintable(load.text + "\nexpected: " + expected));
    QVERIFY(load.scans.isEmpty());
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QProcess python;
    python.start("/usr/bin/python3", {BAG_FIXTURES_SCRIPT, dir_.path()});
    QVERIFY(python.waitForFinished(120000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
  }

  void kindIsToldByTheFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<PlaybackKind>("kind");
    QTest::newRow("recording") << "/data/2024-06-15T10-00-00-000.qvbag" << PlaybackKind::Recording;
    QTest::newRow("CLF log") << "/data/run.clf" << PlaybackKind::Clf;
    QTest::newRow(".clf before .qvbag") << "/data/run.clf.qvbag" << PlaybackKind::Clf;
    QTest::newRow("ROS bag") << "/data/run.bag" << PlaybackKind::RosBag;
    QTest::newRow(".bag inside the name") << "/data/run.bag.old" << PlaybackKind::RosBag;
    QTest::newRow("folder named .clf") << "/data/logs.clf/run.qvbag" << PlaybackKind::Recording;
    QTest::newRow("folder named .bag") << "/data/x.bag/run.qvbag" << PlaybackKind::Recording;
    QTest::newRow("upper case is not a CLF log") << "/data/RUN.CLF" << PlaybackKind::Recording;
  }
  void kindIsToldByTheFileName() {
    QFETCH(QString, name);
    QFETCH(PlaybackKind, kind);
    QCOMPARE(PlaybackLoader::kindOf(name), kind);
  }

  void recordingFromOurWriter_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("mode 0") << 0;
    QTest::newRow("mode 1 copies debug bytes 0..10 to 13..23") << 1;
  }
  void recordingFromOurWriter() {
    QFETCH(int, mode);
    const QVector<LaserScan> written{recorded(0), recorded(1), recorded(2, 7200)};
    writeRecording("three.qvbag", uint8_t(mode), written);
    const PlaybackLoad load = PlaybackLoader().load(path("three.qvbag"));
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.kind, PlaybackKind::Recording);
    QVERIFY(load.hasHeader);
    QCOMPARE(int(load.header.mode), mode);
    QCOMPARE(load.header.device.model, uint8_t(9));
    QCOMPARE(load.header.frequency, uint16_t(100));
    QVERIFY(!load.stoppedAtDamage);
    QCOMPARE(load.scans.size(), 3);
    for (int k = 0; k < 3; ++k) {
      compareRecorded(load.scans[k], written[k]);
      for (int b = 0; b < 11; ++b)
        QCOMPARE(load.scans[k].debug.bytes[13 + b], mode == 1 ? written[k].debug.bytes[b] : uint8_t(0));
    }
  }

  void recordingsThatHoldNothing_data() {
    QTest::addColumn<int>("keep");
    QTest::newRow("header only") << 30;
    QTest::newRow("not even a whole header") << 12;
    QTest::newRow("empty file") << 0;
  }
  void recordingsThatHoldNothing() {
    QFETCH(int, keep);
    writeRecording("full.qvbag", 1, {recorded(0)});
    writeBytes("short.qvbag", bytesOf("full.qvbag").left(keep));
    const PlaybackLoad load = PlaybackLoader().load(path("short.qvbag"));
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QVERIFY(load.scans.isEmpty());
  }

  void damagedRecordingPlaysWhatCameBefore_data() {
    QTest::addColumn<int>("damage");  // offset from the end of the second record
    QTest::addColumn<bool>("cut");
    QTest::newRow("third record cut short") << 0 << true;
    QTest::newRow("third record's stream damaged") << 0 << false;
  }
  void damagedRecordingPlaysWhatCameBefore() {
    QFETCH(bool, cut);
    writeRecording("two.qvbag", 0, {recorded(0), recorded(1)});
    const int twoRecords = bytesOf("two.qvbag").size();
    writeRecording("three.qvbag", 0, {recorded(0), recorded(1), recorded(2)});
    QByteArray bytes = bytesOf("three.qvbag");
    if (cut) {
      bytes.chop((bytes.size() - twoRecords) / 2);
    } else {
      for (int i = twoRecords + 20; i < twoRecords + 60; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
    }
    writeBytes("damaged.qvbag", bytes);
    const PlaybackLoad load = PlaybackLoader().load(path("damaged.qvbag"));
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QVERIFY(load.stoppedAtDamage);
    QCOMPARE(load.scans.size(), 2);
    compareRecorded(load.scans[1], recorded(1));
  }

  void nonFiniteRangesBecomeZeroInEveryKind() {
    LaserScan scan = recorded(0, 4);
    scan.points[1].range = std::nanf("");
    scan.points[2].range = INFINITY;
    scan.points[3].range = -INFINITY;
    writeRecording("nan.qvbag", 0, {scan});
    PlaybackLoad load = PlaybackLoader().load(path("nan.qvbag"));
    QCOMPARE(load.scans.size(), 1);
    QCOMPARE(load.scans[0].points[0].range, scan.points[0].range);
    for (int i = 1; i < 4; ++i) QCOMPARE(load.scans[0].points[i].range, 0.f);

    load = loadBag("nan.bag");
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.scans.size(), 1);
    QVector<float> ranges;
    for (const LaserPoint& p : load.scans[0].points) ranges << p.range;
    QCOMPARE(ranges, (QVector<float>{1.5f, 0.f, 0.f, 0.f, 2.5f, 0.f}));
  }

  void clfLogStopsAtItsFirstOtherLine() {
    writeBytes("run.clf",
               "FLASER 2 0.5 1.25 100 0.6 1.3 90 123\n"
               "FLASER 3 0.1 2 10 0.2 2.5 20 0.3 3 30 456\n"
               "ODOM 1 2 3\n"
               "FLASER 1 0 1 2 789\n");
    const PlaybackLoad load = PlaybackLoader().load(path("run.clf"));
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.kind, PlaybackKind::Clf);
    QVERIFY(!load.hasHeader);
    QCOMPARE(load.scans.size(), 2);
    QCOMPARE(load.scans[0].stamp, uint64_t(123));
    QCOMPARE(load.scans[1].points.size(), size_t(3));
    QCOMPARE(load.scans[1].points[2].range, 3.f);
    QCOMPARE(load.scans[1].debug.bytes[36], uint8_t(12));
  }

  void clfLogSkipsADamagedScanLine() {
    writeBytes("damaged.clf",
               "FLASER 1 0.5 1.25 100 123\n"
               "FLASER 3 0.1 2 10 0.2\n"  // cut short
               "FLASER 1 0.5 1 2 77\n"
               "FLASER 2 0.5 1 x 4 5 6 7\n"  // a word among the values
               "FLASER 1 0.5 1 2 78\n");
    const PlaybackLoad load = PlaybackLoader().load(path("damaged.clf"));
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.scans.size(), 3);
    QCOMPARE(load.scans[0].stamp, uint64_t(123));
    QCOMPARE(load.scans[1].stamp, uint64_t(77));
    QCOMPARE(load.scans[2].stamp, uint64_t(78));
  }

  void filesThatDoNotOpen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<PlaybackLoad::Status>("status");
    QTest::addColumn<QString>("title");
    QTest::newRow("missing recording") << "missing.qvbag" << PlaybackLoad::OpenFailed << "打开文件";
    QTest::newRow("missing CLF log") << "missing.clf" << PlaybackLoad::OpenFailed << "打开文件";
    QTest::newRow("missing bag") << "missing.bag" << PlaybackLoad::BagOpenFailed << "打开数据包错误";
    QTest::newRow("not a bag") << "not_a.bag" << PlaybackLoad::BagOpenFailed << "打开数据包错误";
    QTest::newRow("bag cut short") << "cut_short.bag" << PlaybackLoad::BagOpenFailed << "打开数据包错误";
  }
  void filesThatDoNotOpen() {
    QFETCH(QString, name);
    QFETCH(PlaybackLoad::Status, status);
    QFETCH(QString, title);
    const PlaybackLoad load = PlaybackLoader().load(path(name));
    QCOMPARE(load.status, status);
    QVERIFY(!load.ok());
    QCOMPARE(load.title, title);
    QVERIFY(!load.text.isEmpty());
    QVERIFY(load.scans.isEmpty());
  }

  // Python's rosbag wrote three revolutions of 720 ranges, in each chunk format.
  void bagsInEveryChunkFormat_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("uncompressed") << "plain.bag";
    QTest::newRow("BZ2 chunks") << "bz2.bag";
    QTest::newRow("LZ4 chunks") << "lz4.bag";
  }
  void bagsInEveryChunkFormat() {
    QFETCH(QString, name);
    const PlaybackLoad load = loadBag(name);
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QCOMPARE(load.kind, PlaybackKind::RosBag);
    QCOMPARE(load.scans.size(), 3);
    const LaserScan& first = load.scans[0];
    QCOMPARE(first.stamp, 1700000000123456789ULL);
    QCOMPARE(first.points.size(), size_t(720));
    QCOMPARE(first.pointCount, 720u);
    const float increment = float(2 * 3.141592653589793 / 720);
    const float start = float(-3.141592653589793);
    QCOMPARE(first.config.angle_increment, increment);
    QCOMPARE(first.config.min_angle, start);
    QCOMPARE(first.points[100].angle, float(100) * increment + start);
    QCOMPARE(first.points[719].range, float(1.0 + 719 / 1000.0));
    QCOMPARE(first.config.time_increment, 1e-4f);
    QCOMPARE(first.config.scan_time, 0.1f);
    QCOMPARE(first.config.min_range, 0.05f);
    QCOMPARE(first.config.max_range, 30.f);
    // 360 intensities for 720 ranges: the rest repeat the last one given.
    QCOMPARE(first.points[359].intensity, float(359 % 200));
    for (size_t i = 360; i < 720; ++i) QCOMPARE(first.points[i].intensity, float(359 % 200));
    QByteArray debug(38, 0);
    for (int k = 0; k < 13; ++k) debug[24 + k] = char(k);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(first.debug.bytes), 38), debug);
    QCOMPARE(first.scanFrequency, 0.0);
    QCOMPARE(first.sampleRate, 0);
    // Intensity bits from the largest intensity: 256 gives 10, 255 gives 8.
    QCOMPARE(int(load.scans[1].intensityBits), 10);
    QCOMPARE(int(load.scans[2].intensityBits), 8);
  }

  void bagWithoutIntensities() {
    const PlaybackLoad load = loadBag("no_intensities.bag");
    QCOMPARE(load.scans.size(), 1);
    for (const LaserPoint& p : load.scans[0].points) QCOMPARE(p.intensity, 0.f);
    QCOMPARE(int(load.scans[0].intensityBits), 8);
  }

  void topicChoice_data() {
    QTest::addColumn<bool>("ask");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<PlaybackLoad::Status>("status");
    QTest::addColumn<int>("scans");
    QTest::newRow("rear chosen") << true << true << "/scan_rear" << PlaybackLoad::Loaded << 2;
    QTest::newRow("first kept") << true << true << "/scan_front" << PlaybackLoad::Loaded << 4;
    QTest::newRow("empty choice keeps the first") << true << true << "" << PlaybackLoad::Loaded << 4;
    QTest::newRow("cancelled plays nothing") << true << false << "/scan_rear" << PlaybackLoad::Cancelled << 0;
    QTest::newRow("nobody to ask: the first") << false << true << "" << PlaybackLoad::Loaded << 4;
  }
  void topicChoice() {
    QFETCH(bool, ask);
    QFETCH(bool, accept);
    QFETCH(QString, answer);
    QFETCH(PlaybackLoad::Status, status);
    QFETCH(int, scans);
    QStringList offered;
    QString preset;
    RosBagReader::TopicChooser chooser;
    if (ask) {
      chooser = [&](const QStringList& topics, QString& chosen) {
        offered = topics;
        preset = chosen;
        chosen = answer;
        return accept;
      };
    }
    const PlaybackLoad load = loadBag("two_topics.bag", chooser);
    if (ask) {
      QCOMPARE(offered, (QStringList{"/scan_front", "/scan_rear"}));
      QCOMPARE(preset, QString("/scan_front"));
    }
    QCOMPARE(load.status, status);
    QCOMPARE(load.scans.size(), scans);
    QVERIFY(load.text.isEmpty());
    if (scans == 2) QCOMPARE(load.scans[1].stamp, 201000000000ULL);
    if (scans == 4) QCOMPARE(load.scans[3].stamp, 103000000000ULL);
  }

  void bagWithoutLaserTopic() {
    const PlaybackLoad load = loadBag("no_laser.bag");
    QCOMPARE(load.status, PlaybackLoad::NoLaserTopic);
    QCOMPARE(load.title, QString("ROS数据包"));
    QCOMPARE(load.text, QString("无激光数据！！"));
    QVERIFY(load.warning);
  }

  // Damaged chunks are found while the bag is checked, before the library opens it;
  // damaged messages while they are read. Either fails the whole load: nothing
  // half-read is handed back.
  void damagedAndHostileBags_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<PlaybackLoad::Status>("status");
    QTest::addColumn<QString>("reason");  // empty: what the script wrote beside the bag
    QTest::addColumn<QString>("whole");   // the bag before the damage
    QTest::newRow("damaged BZ2 chunk") << "damaged_bz2.bag" << PlaybackLoad::BagOpenFailed << ""
                                       << "many_bz2.bag";
    QTest::newRow("damaged LZ4 chunk") << "damaged_lz4.bag" << PlaybackLoad::BagOpenFailed << ""
                                       << "many_lz4.bag";
    QTest::newRow("chunk claiming 4 GiB") << "huge_chunk.bag" << PlaybackLoad::BagOpenFailed << ""
                                          << "many_lz4.bag";
    QTest::newRow("ranges count of 2^30")
        << "hostile_ranges.bag" << PlaybackLoad::ReadFailed << "1073741824 ranges"
        << "many_none.bag";
    QTest::newRow("ranges count one too many")
        << "overrun_ranges.bag" << PlaybackLoad::ReadFailed << "run past its end"
        << "many_none.bag";
  }
  void damagedAndHostileBags() {
    QFETCH(QString, name);
    QFETCH(PlaybackLoad::Status, status);
    QFETCH(QString, reason);
    QFETCH(QString, whole);
    const PlaybackLoad load = loadBag(name);
    if (status == PlaybackLoad::BagOpenFailed) {
      verifyRefused(load, expectation(name));
    } else {
      QCOMPARE(load.status, status);
      QCOMPARE(load.title, QString("打开数据包错误"));
      QVERIFY2(load.text.startsWith("读取数据包失败：") && load.text.contains(reason), qPrintable(load.text));
      QVERIFY(load.scans.isEmpty());
    }
    // The same bag whole reads fine.
    QCOMPARE(loadBag(whole).scans.size(), 40);
  }

  // Bags written by Python's rosbag, then damaged where the bag library trusts the
  // file: each is refused by our checks, saying what is wrong and where, before the
  // library reads a byte of it (under AddressSanitizer its reads past these headers
  // would be reported).
  void damagedStructureIsRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("file header field past its header") << "file_header_field.bag";
    QTest::newRow("connection record field past its header") << "connection_field.bag";
    QTest::newRow("connection header field past its record") << "connection_header_field.bag";
    QTest::newRow("file header of 2.3 GB") << "huge_file_header.bag";
    QTest::newRow("connection record header of 2.3 GB") << "huge_connection.bag";
    QTest::newRow("record past the end of an uncompressed chunk") << "inner_past_end_none.bag";
    QTest::newRow("record past the end of a BZ2 chunk") << "inner_past_end_bz2.bag";
    QTest::newRow("record past the end of an LZ4 chunk") << "inner_past_end_lz4.bag";
    // A flag of a frame the library reads, flipped: its header checksum tells damage
    // from a frame variant the library does not read.
    QTest::newRow("LZ4 frame flags damaged") << "lz4_damaged_flags.bag";
  }
  void damagedStructureIsRefused() {
    QFETCH(QString, name);
    verifyRefused(loadBag(name), expectation(name));
  }

  // Sound bags holding what the bag library does not read: chunks that python-lz4 wrote
  // as LZ4 frames of other variants than the library's decoder reads, and a message
  // definition longer than the longest header field the library reads. Each is
  // refused before the library sees it, saying what the library cannot read and
  // where, not that the bag is damaged; beside it, a bag that differs only in that
  // plays.
  void soundBagsTheLibraryCannotRead_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("readable");
    QTest::addColumn<int>("revolutions");
    QTest::newRow("LZ4 frames with content size, without content checksum") << "lz4_content_size.bag"
                                                                            << "many_lz4.bag" << 40;
    QTest::newRow("LZ4 frames with block checksums") << "lz4_block_checksums.bag"
                                                     << "many_lz4.bag" << 40;
    QTest::newRow("LZ4 frames of linked blocks") << "lz4_linked_blocks.bag"
                                                 << "one_chunk_lz4.bag" << 40;
    QTest::newRow("connection header field of 1000020 bytes") << "long_definition.bag"
                                                              << "longest_definition.bag" << 1;
  }
  void soundBagsTheLibraryCannotRead() {
    QFETCH(QString, name);
    QFETCH(QString, readable);
    QFETCH(int, revolutions);
    const PlaybackLoad load = loadBag(name);
    verifyRefused(load, expectation(name));
    QVERIFY2(!load.text.contains("damaged"), qPrintable(load.text));
    const PlaybackLoad played = loadBag(readable);
    QCOMPARE(played.status, PlaybackLoad::Loaded);
    QCOMPARE(played.scans.size(), revolutions);
  }

  // Messages the bag library leaves out (recorded at time 0: it drops their index
  // entries while it loads the index; in no index) or that are no laser scan of ours
  // (another definition under the type's name): the rest of the topic plays, and the
  // load says how many of the topic's messages are missing and why. Only the chosen
  // topic's messages count.
  void messagesTheLibraryLeavesOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QVector<uint64_t>>("seconds");  // of the revolutions played
    QTest::addColumn<QString>("said");               // empty: nothing is missing
    const auto range = [](uint64_t first, uint64_t count, uint64_t leftOut) {
      QVector<uint64_t> seconds;
      for (uint64_t s = first; s < first + count; ++s)
        if (s != leftOut) seconds << s;
      return seconds;
    };
    QTest::newRow("recorded at time 0")
        << "time_zero.bag"
        << "/scan" << range(300, 20, 307)
        << "1 of the 20 messages of /scan could not be read (1 recorded at time 0, "
           "which the bag library does not load)";
    QTest::newRow("recorded at time 0, in the chosen topic")
        << "time_zero_two_topics.bag"
        << "/scan_front" << QVector<uint64_t>{100, 102, 103}
        << "1 of the 4 messages of /scan_front could not be read (1 recorded at time 0, which the bag "
           "library does not load)";
    QTest::newRow("recorded at time 0, in the other topic")
        << "time_zero_two_topics.bag"
        << "/scan_rear" << QVector<uint64_t>{200, 201} << QString();
    QTest::newRow("in no index")
        << "unindexed.bag"
        << "/scan" << range(1000, 40, 1005)
        << "1 of the 40 messages of /scan could not be read (1 not in the bag's index)";
    QTest::newRow("another definition") << "other_definition.bag"
                                        << "/scan" << QVector<uint64_t>{}
                                        << "3 of the 3 messages of /scan could not be read (3 of another "
                                           "definition than sensor_msgs/LaserScan's)";
  }
  void messagesTheLibraryLeavesOut() {
    QFETCH(QString, name);
    QFETCH(QString, topic);
    QFETCH(QVector<uint64_t>, seconds);
    QFETCH(QString, said);
    const PlaybackLoad load = loadBag(name, [&](const QStringList&, QString& chosen) {
      chosen = topic;
      return true;
    });
    QCOMPARE(load.status, PlaybackLoad::Loaded);
    QVector<uint64_t> played;
    for (const LaserScan& scan : load.scans) played << scan.stamp / 1000000000ULL;
    QCOMPARE(played, seconds);
    if (said.isEmpty()) {
      QVERIFY2(load.text.isEmpty(), qPrintable(load.text));
      return;
    }
    QCOMPARE(load.title, QString("ROS数据包"));
    QCOMPARE(load.text, said + "\n其余消息照常播放。");
    QVERIFY(load.warning);
  }

  // A bag cut short inside each of its records names that record; cut between two
  // records, it says where the file ends and what its index still lacked.
  void bagCutShortAtEveryRecord_data() {
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("expected");
    const QList<QByteArray> lines = bytesOf("cuts.bag.records").trimmed().split('\n');
    QVERIFY(lines.size() > 10);
    const int size = bytesOf("cuts.bag").size();
    QTest::newRow("inside the version line") << 8 << "not a ROS bag";
    for (const QByteArray& line : lines) {
      const QList<QByteArray> fields = line.split(' ');
      const int at = fields[0].toInt();
      const int end = fields[1].toInt();
      const QByteArray op = fields[2];
      QTest::addRow("inside the record at byte %d (op %s)", at, op.constData())
          << (at + end) / 2 << QString("damaged record at byte %1: ").arg(at);
      QTest::addRow("inside the header length at byte %d", at)
          << at + 2 << QString("damaged record at byte %1: ").arg(at);
      if (end < size)
        QTest::addRow("after the record at byte %d", at)
            << end << QString("the file ends at byte %1, ").arg(end);
    }
  }
  void bagCutShortAtEveryRecord() {
    QFETCH(int, cut);
    QFETCH(QString, expected);
    QCOMPARE(loadBag("cuts.bag").scans.size(), 4);
    writeBytes("cut.bag", bytesOf("cuts.bag").left(cut));
    verifyRefused(loadBag("cut.bag"), expected);
  }

  // Where an allocation of the claimed header would fail (a process limit, a machine
  // short of memory) the bag library aborts the program; our checks refuse the bag
  // before anything of that size is asked for.
  void hugeHeaderUnderAddressSpaceLimit_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("file header of 2.3 GB") << "huge_file_header.bag";
    QTest::newRow("connection record header of 2.3 GB") << "huge_connection.bag";
  }
  void hugeHeaderUnderAddressSpaceLimit() {
    QFETCH(QString, name);
    if (!AddressSpaceLimit::available())
      QSKIP("a sanitizer reserves more address space than the limit allows");
    const QString expected = expectation(name);
    const QString bag = path(name);
    constexpr rlim_t Limit = rlim_t(1536) << 20;
    const int status = AddressSpaceLimit::run(Limit, [&] {
      // The limit holds: what the header claims cannot be had. (Called through a
      // volatile pointer, so that the compiler cannot assume it succeeds.)
      void* (*volatile allocate)(size_t) = std::malloc;
      if (allocate(2300000000u) != nullptr) return 3;
      const PlaybackLoad load = PlaybackLoader().load(bag);
      if (load.status != PlaybackLoad::BagOpenFailed) return 4;
      return load.text.startsWith(expected) ? 0 : 5;
    });
    QCOMPARE(status, 0);
  }

  void tooLargeForMemory_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("recording") << "budget.qvbag";
    QTest::newRow("CLF log") << "budget.clf";
    QTest::newRow("ROS bag") << "many_none.bag";
  }
  void tooLargeForMemory() {
    QFETCH(QString, name);
    writeRecording("budget.qvbag", 0, QVector<LaserScan>(40, recorded(0)));
    QByteArray clf;
    for (int k = 0; k < 40; ++k) clf += "FLASER 720" + QByteArray(" 0.1 2 3").repeated(720) + " 5\n";
    writeBytes("budget.clf", clf);
    PlaybackLoader loader;
    // Room for a few revolutions of 720 points, not for forty.
    loader.setMemoryBudget(10 * (720 * sizeof(LaserPoint) + sizeof(LaserScan)));
    const PlaybackLoad load = loader.load(path(name));
    QCOMPARE(load.status, PlaybackLoad::TooLarge);
    QCOMPARE(load.text, QString("播放文件太大，内存无法容纳！！"));
    QVERIFY(load.scans.isEmpty());
    loader.setMemoryBudget(100 * (720 * sizeof(LaserPoint) + sizeof(LaserScan)));
    QCOMPARE(loader.load(path(name)).scans.size(), 40);
  }

  // The messages are the window's own texts, translated in its context.
  void messagesInEnglish() {
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
    QCoreApplication::installTranslator(&english);
    PlaybackLoader loader;
    PlaybackLoad load = loader.load(path("missing.qvbag"));
    QCOMPARE(load.title, QString("Open File"));
    QCOMPARE(load.text, QString("Failed to open play file ! !"));
    load = loadBag("no_laser.bag");
    QCOMPARE(load.title, QString("ROS Bag Package"));
    QCOMPARE(load.text, QString("No Lidar Data"));
    load = loadBag("hostile_ranges.bag");
    QVERIFY(load.text.startsWith("Failed to read data package: "));
    load = loadBag("time_zero.bag");
    QCOMPARE(load.title, QString("ROS Bag Package"));
    QVERIFY2(load.text.startsWith("1 of the 20 messages") && load.text.endsWith("\nThe other messages play."),
             qPrintable(load.text));
    loader.setMemoryBudget(1);
    QCOMPARE(loader.load(path("plain.bag")).text, QString("The play file is too large to fit in memory ! !"));
    ScanRecorder recorder;
    QVERIFY(recorder.failureText().startsWith("Failed to write the record file"));
    PlaybackCursor cursor;
    cursor.reset(4);
    QCOMPARE(cursor.label(), QString("1/4"));
    QCoreApplication::removeTranslator(&english);
  }

  void playbackOfThreeRevolutions() {
    PlaybackCursor cursor;
    cursor.reset(3);
    QCOMPARE(cursor.label(), QString("1/3"));
    QStringList shown;
    for (int tick = 0; tick < 5; ++tick) {
      const int index = cursor.tick(true);
      shown << QString::number(index) + ":" + cursor.label();
    }
    // The first tick shows the first revolution; the last one stays.
    QCOMPARE(shown, (QStringList{"0:1/3", "1:2/3", "2:3/3", "2:3/3", "2:3/3"}));
  }

  void steppingWhilePaused() {
    PlaybackCursor cursor;
    cursor.reset(3);
    cursor.tick(true);
    cursor.tick(true);  // at 2/3
    cursor.pause();
    QVERIFY(cursor.nextEnabled());
    QVERIFY(cursor.previousEnabled());
    QCOMPARE(cursor.tick(false), 1);  // paused: the current one again

    cursor.stepNext();
    QVERIFY(!cursor.wantsJump());
    cursor.finishStep(true);
    QCOMPARE(cursor.label(), QString("3/3"));
    QVERIFY(!cursor.nextEnabled());
    QCOMPARE(cursor.tick(false), 2);

    cursor.stepPrevious();
    cursor.finishStep(false);
    cursor.stepPrevious();
    cursor.finishStep(false);
    QCOMPARE(cursor.label(), QString("1/3"));
    QVERIFY(cursor.nextEnabled());
    QVERIFY(cursor.previousEnabled());
    // Previous from the first revolution: 0/3, Previous withdrawn, nothing shown.
    cursor.stepPrevious();
    cursor.finishStep(false);
    QCOMPARE(cursor.label(), QString("0/3"));
    QVERIFY(!cursor.previousEnabled());
    QCOMPARE(cursor.tick(false), -1);
  }

  void pausingAtTheEnds_data() {
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("previous");
    QTest::addColumn<bool>("next");
    QTest::newRow("first") << 1 << false << true;
    QTest::newRow("middle") << 2 << true << true;
    QTest::newRow("last") << 5 << true << false;
  }
  void pausingAtTheEnds() {
    QFETCH(int, ticks);
    QFETCH(bool, previous);
    QFETCH(bool, next);
    PlaybackCursor cursor;
    cursor.reset(3);
    for (int k = 0; k < ticks; ++k) cursor.tick(true);
    cursor.pause();
    QCOMPARE(cursor.previousEnabled(), previous);
    QCOMPARE(cursor.nextEnabled(), next);
  }

  void jumpInputAfterTenSteps_data() {
    QTest::addColumn<bool>("forward");
    QTest::newRow("Next") << true;
    QTest::newRow("Previous") << false;
  }
  void jumpInputAfterTenSteps() {
    QFETCH(bool, forward);
    PlaybackCursor cursor;
    cursor.reset(100);
    cursor.jumpTo(50);
    cursor.pause();
    auto step = [&] {
      if (forward)
        cursor.stepNext();
      else
        cursor.stepPrevious();
      const bool asks = cursor.wantsJump();
      cursor.finishStep(forward);
      return asks;
    };
    for (int k = 1; k <= 9; ++k) QVERIFY2(!step(), qPrintable(QString::number(k)));
    QVERIFY(step());  // the tenth asks
    QVERIFY(step());  // cancelled: the eleventh asks again
    cursor.jumpTo(7);
    QCOMPARE(cursor.nextSteps(), 0);
    QCOMPARE(cursor.previousSteps(), 0);
    QCOMPARE(cursor.index(), 7);
    cursor.finishStep(forward);
    QVERIFY(!step());
    // A jump input beyond the list lands on its last revolution.
    cursor.jumpTo(1000);
    QCOMPARE(cursor.index(), 99);
  }

  void emptyListShowsNothing() {
    PlaybackCursor cursor;
    cursor.reset(0);
    QCOMPARE(cursor.tick(true), -1);
    QCOMPARE(cursor.label(), QString("0/0"));
    cursor.pause();
    QVERIFY(!cursor.nextEnabled());
    QVERIFY(!cursor.previousEnabled());
  }
};

QTEST_GUILESS_MAIN(TestPlayback)
#include "tst_playback.moc"
