// Recording and playback in the real window against the simulated serial lidar: what
// is recorded is what was received, a recording replays frame by frame through the
// window, a recording whose writes start failing stops, says so once and keeps what
// it had written, a damaged bag is refused while what played before plays on, and a
// bag whose library leaves out messages says so and plays the rest.
#include <qwt_text_label.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QProcess>
#include <QTextStream>
#include <QtTest>

#include "FileSizeLimit.h"
#include "ModalAnswerer.h"
#include "PlaybackLoader.h"
#include "WindowTestSupport.h"
#include "support/FileBytes.h"

using namespace window_test;

namespace {

constexpr int WaitMs = 20000;

QString playLabel(TarselMainWindow& window) { return plot(window)->playTimeLabel()->text().text(); }

bool sameRevolution(const LaserScan& a, const LaserScan& b) {
  if (a.stamp != b.stamp || a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].angle != b.points[i].angle || a.points[i].range != b.points[i].range ||
        a.points[i].intensity != b.points[i].intensity) {
      return false;
    }
  }
  return true;
}

// Answers the topic list of a bag with several laser topics by choosing `topic`.
std::function<bool(QWidget*)> chooseTopic(const QString& topic, QStringList* offered) {
  return [topic, offered](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    if (!input) return false;
    *offered = input->comboBoxItems();
    input->setTextValue(topic);
    input->accept();
    return true;
  };
}

// A CLF log of `count` revolutions of `points` points, then a line of another kind
// and one more revolution that playback never reaches.
void writeClf(const QString& path, int count, int points) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
  QTextStream out(&file);
  for (int r = 0; r <= count; ++r) {
    if (r == count) out << "ODOM 1.0 2.0 0.5 0 0 0 1700000000.0\n";
    out << "FLASER " << points;
    for (int k = 0; k < points; ++k)
      out << ' ' << (k * 2 * M_PI / points) << ' ' << 1.5 + r * 0.25 << ' ' << 100 + k % 50;
    out << ' ' << 1700000000000000000ull + r * 100000000ull << '\n';
  }
}

}  // namespace

class TestWindowPlayback : public QObject {
  Q_OBJECT

  WindowSandbox sandbox_;

 private slots:
  void initTestCase() {
    QVERIFY(sandbox_.enter());
    // ROS bags as rosbag itself writes them.
    QVERIFY(QDir().mkpath(sandbox_.filePath("bags")));
    QProcess python;
    python.start(QStringLiteral(TARSEL_PYTHON),
                 {QStringLiteral(BAG_FIXTURES_SCRIPT), sandbox_.filePath("bags")});
    QVERIFY(python.waitForFinished(120000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    writeClf(sandbox_.filePath("three.clf"), 3, 360);
  }

  // Each kind of file plays through the window: loaded, stepped every 100 ms to its
  // last revolution, drawn in the polar view; files without revolutions say why.
  void filesOfEveryKindPlay_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("topic");  // chosen from the bag's list, when one is offered
    QTest::addColumn<int>("revolutions");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("boxTitle");  // the box that refuses the file, if any
    QTest::addColumn<QString>("boxText");
    QTest::newRow("CLF log") << "three.clf" << QString() << 3 << 360 << QString() << QString();
    QTest::newRow("ROS bag") << "bags/plain.bag" << QString() << 3 << 720 << QString() << QString();
    QTest::newRow("compressed ROS bag") << "bags/lz4.bag" << QString() << 3 << 720 << QString() << QString();
    QTest::newRow("ROS bag, second topic chosen") << "bags/two_topics.bag"
                                                  << "/scan_rear" << 2 << 180 << QString() << QString();
    QTest::newRow("ROS bag, first topic chosen") << "bags/two_topics.bag"
                                                 << "/scan_front" << 4 << 360 << QString() << QString();
    QTest::newRow("ROS bag without laser scans") << "bags/no_laser.bag" << QString() << 0 << 0 << "ROS数据包"
                                                 << "无激光数据！！";
    QTest::newRow("not a ROS bag") << "bags/not_a.bag" << QString() << 0 << 0 << "打开数据包错误"
                                   << QString();
  }
  void filesOfEveryKindPlay() {
    QFETCH(QString, file);
    QFETCH(QString, topic);
    QFETCH(int, revolutions);
    QFETCH(int, points);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    TarselMainWindow window;
    window.resize(1000, 800);
    window.show();
    QList<ModalAnswerer::Box> boxes;
    QStringList offered;
    auto files = ModalAnswerer::fileDialog(sandbox_.filePath(file));
    auto topics = chooseTopic(topic, &offered);
    auto messages = ModalAnswerer::messageBox(QMessageBox::Ok, &boxes);
    ModalAnswerer answerer([&](QWidget* modal) { return files(modal) || topics(modal) || messages(modal); });

    QAction* play = action(window, "actionPlay");
    QVERIFY(play->isEnabled());
    const QString idleLabel = playLabel(window);
    play->trigger();
    if (!boxTitle.isEmpty()) {
      QTRY_VERIFY(!boxes.isEmpty());
      QCOMPARE(boxes.first().title, boxTitle);
      if (!boxText.isEmpty()) QCOMPARE(boxes.first().text, boxText);
      QVERIFY(boxes.first().plainText);
      QVERIFY(!play->isChecked());
      QCOMPARE(playLabel(window), idleLabel);
      return;
    }
    QVERIFY(play->isChecked());
    QCOMPARE(play->text(), QStringLiteral("暂停"));
    QVERIFY(!play->icon().pixmap(32).isNull());  // the playing look of the button is drawn
    if (!topic.isEmpty()) QCOMPARE(offered, (QStringList{"/scan_front", "/scan_rear"}));
    QTRY_COMPARE_WITH_TIMEOUT(playLabel(window), QStringLiteral("%1/%1").arg(revolutions), WaitMs);
    QTRY_COMPARE(plot(window)->scanData()->size(), size_t(points));
    QVERIFY(boxes.isEmpty());

    // Paused: stepping back shows the revolution before.
    play->trigger();
    QVERIFY(!play->isChecked());
    QVERIFY(!play->icon().pixmap(32).isNull());
    action(window, "actionPreFrame")->trigger();
    QCOMPARE(playLabel(window), QStringLiteral("%1/%2").arg(revolutions - 1).arg(revolutions));
  }

  // The Play button is withdrawn while the lidar runs; behind it, playback refuses to
  // start and says why.
  void playIsRefusedWhileTheLidarRuns() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QVERIFY(w.connectAndWait(2));
    QAction* play = action(window, "actionPlay");
    QVERIFY(!play->isEnabled());
    const QString idleText = play->text();
    const QString idleLabel = playLabel(window);
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(sandbox_.filePath("three.clf"), QMessageBox::Ok, &boxes));
    play->setEnabled(true);
    play->trigger();
    QTRY_VERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.first().title, QStringLiteral("播放"));
    QCOMPARE(boxes.first().text, QStringLiteral("当前雷达正在工作"));
    QVERIFY(!play->isChecked());
    QCOMPARE(play->text(), idleText);
    QCOMPARE(boxes.size(), 1);  // no file was asked for
    // The lidar goes on: revolutions keep coming and nothing plays.
    QVERIFY(w.connectAndWait(3));
    QCOMPARE(playLabel(window), idleLabel);
    w.disconnect();
  }

  void recordThenReplay() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    const QString path = sandbox_.filePath(QStringLiteral("replay.qvbag"));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(path, QMessageBox::No, &boxes));

    // Recording is refused while the lidar is not running.
    action(window, "actionRecord")->setEnabled(true);
    action(window, "actionRecord")->trigger();
    QTRY_VERIFY(!boxes.isEmpty());
    QCOMPARE(boxes.takeFirst().text, QStringLiteral("没有启动雷达"));
    QVERIFY(!action(window, "actionRecord")->isChecked());

    w.counter->keep = true;
    QVERIFY(w.connectAndWait(2));
    QAction* record = action(window, "actionRecord");
    record->trigger();
    QVERIFY(record->isChecked());
    QCOMPARE(record->text(), QStringLiteral("停止"));
    QVERIFY(!record->icon().pixmap(32).isNull());  // what stops the recording is drawn
    QVERIFY(w.connectAndWait(6));
    record->trigger();
    QVERIFY(!record->isChecked());
    w.disconnect();

    // The file holds a run of the revolutions as received, before any processing.
    const PlaybackLoad load = PlaybackLoader().load(path);
    QVERIFY(load.ok());
    QVERIFY(load.scans.size() >= 5);
    const auto& received = w.counter->kept;
    auto first = std::find_if(received.begin(), received.end(),
                              [&](const LaserScan& scan) { return scan.stamp == load.scans.first().stamp; });
    QVERIFY(first != received.end());
    QVERIFY(std::distance(first, received.end()) >= load.scans.size());
    for (int i = 0; i < load.scans.size(); ++i)
      QVERIFY2(sameRevolution(*(first + i), load.scans[i]), qPrintable(QString::number(i)));

    // Play: the recording exists, "change the file?" is answered No, so it plays.
    QAction* play = action(window, "actionPlay");
    play->trigger();
    QVERIFY(play->isChecked());
    QTRY_VERIFY(!boxes.isEmpty());
    QVERIFY(boxes.first().text.contains(QFileInfo(path).fileName()));
    const QString last = QStringLiteral("%1/%1").arg(load.scans.size());
    QTRY_COMPARE_WITH_TIMEOUT(playLabel(window), last, WaitMs);

    // Paused on the last revolution: Next is withdrawn, Previous steps back.
    play->trigger();
    QVERIFY(!play->isChecked());
    QVERIFY(!action(window, "actionNextFrame")->isEnabled());
    QVERIFY(action(window, "actionPreFrame")->isEnabled());
    action(window, "actionPreFrame")->trigger();
    QCOMPARE(playLabel(window), QStringLiteral("%1/%2").arg(load.scans.size() - 1).arg(load.scans.size()));
    QVERIFY(action(window, "actionNextFrame")->isEnabled());
  }

  void recordingStopsWhenWritesFail() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    const QString path = sandbox_.filePath(QStringLiteral("full.qvbag"));
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(answer(path, QMessageBox::Ok, &boxes));
    QVERIFY(w.connectAndWait(2));
    QAction* record = action(window, "actionRecord");
    record->trigger();
    QVERIFY(record->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 3 * 1000, WaitMs);  // a few revolutions in
    {
      FileSizeLimit full(static_cast<rlim_t>(QFileInfo(path).size() + 200));
      QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), WaitMs);
      QVERIFY(!record->isChecked());
    }
    QCOMPARE(boxes.size(), 1);  // told once
    QVERIFY(boxes.first().plainText);
    QVERIFY(w.connectAndWait(3));
    QCOMPARE(boxes.size(), 1);
    w.disconnect();

    const PlaybackLoad load = PlaybackLoader().load(path);
    QVERIFY(load.ok());
    QVERIFY(!load.stoppedAtDamage);
    QVERIFY(load.scans.size() >= 1);
  }

  // One of the twenty messages was recorded at time 0, which the bag library leaves
  // out: the user is told so in a box of plain text, and the nineteen play.
  void bagMissingMessagesSaysSoAndPlaysTheRest() {
    TarselMainWindow window;
    window.resize(1000, 800);
    window.show();
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(
        answer(sandbox_.filePath(QStringLiteral("bags/time_zero.bag")), QMessageBox::Ok, &boxes));

    QAction* play = action(window, "actionPlay");
    play->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, WaitMs);
    QCOMPARE(boxes.first().title, QStringLiteral("ROS数据包"));
    QVERIFY2(boxes.first().text.contains(QStringLiteral("1 of the 20 messages of /scan could not be read")),
             qPrintable(boxes.first().text));
    QVERIFY(boxes.first().plainText);
    QVERIFY(play->isChecked());
    QCOMPARE(play->text(), QStringLiteral("暂停"));
    QTRY_COMPARE_WITH_TIMEOUT(playLabel(window), QStringLiteral("19/19"), WaitMs);
    QTRY_COMPARE(plot(window)->scanData()->size(), size_t(360));
    QCOMPARE(boxes.size(), 1);
  }

  void damagedBagIsRefusedAndThePlaybackKept() {
    const QString recording = sandbox_.filePath(QStringLiteral("three.clf"));
    // A bag whose file header claims a header of 2.3 GB.
    const QString bag = sandbox_.filePath(QStringLiteral("bags/huge_file_header.bag"));
    const QString refusal = QString::fromUtf8(readAll(bag + QStringLiteral(".expect")));
    QVERIFY(
        refusal.startsWith("damaged record at byte 13: its header of 2300000000 bytes runs past the end"));

    TarselMainWindow window;
    window.resize(1000, 800);
    window.show();
    QList<ModalAnswerer::Box> boxes;
    auto chosen = std::make_shared<QString>(recording);
    auto messages = ModalAnswerer::messageBox(QMessageBox::Yes, &boxes);
    ModalAnswerer answerer([chosen, messages](QWidget* modal) {
      return ModalAnswerer::fileDialog(*chosen)(modal) || messages(modal);
    });

    QAction* play = action(window, "actionPlay");
    play->trigger();
    QVERIFY(play->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(playLabel(window), QStringLiteral("3/3"), WaitMs);
    play->trigger();  // paused on the last revolution
    QVERIFY(!play->isChecked());

    // Play again, Yes to another file, and the damaged bag.
    *chosen = bag;
    play->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(boxes.size() >= 2, WaitMs);
    QCOMPARE(boxes[1].title, QStringLiteral("打开数据包错误"));
    QVERIFY2(boxes[1].text.startsWith(refusal), qPrintable(boxes[1].text));
    QVERIFY(boxes[1].plainText);
    QVERIFY(!play->isChecked());

    // The three revolutions stay loaded: the label still counts them, and Previous
    // steps back through them.
    QCOMPARE(playLabel(window), QStringLiteral("3/3"));
    QAction* previous = action(window, "actionPreFrame");
    QVERIFY(previous->isEnabled());
    previous->trigger();
    QCOMPARE(playLabel(window), QStringLiteral("2/3"));
  }
};

QTEST_MAIN(TestWindowPlayback)
#include "tst_window_playback.moc"
