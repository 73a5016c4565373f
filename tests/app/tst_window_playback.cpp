// Recording and playback in the real window against the simulated serial lidar: what
// is recorded is what was received, a recording replays frame by frame through the
// window, and a recording whose writes start failing stops, says so once and keeps
// what it had written.
#include <qwt_text_label.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QtTest>

#include "FileSizeLimit.h"
#include "ModalAnswerer.h"
#include "PlaybackLoader.h"
#include "WindowTestSupport.h"

using namespace window_test;

namespace {

constexpr int WaitMs = 20000;

// Chooses `fileName` in file dialogs and answers message boxes with `button`.
std::function<bool(QWidget*)> answer(const QString& fileName, QMessageBox::StandardButton button,
                                     QList<ModalAnswerer::Box>* boxes) {
  auto files = ModalAnswerer::fileDialog(fileName);
  auto messages = ModalAnswerer::messageBox(button, boxes);
  return [files, messages](QWidget* modal) { return files(modal) || messages(modal); };
}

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

}  // namespace

class TestWindowPlayback : public QObject {
  Q_OBJECT

  QTemporaryDir sandbox_;

 private slots:
  void initTestCase() {
    QVERIFY(sandbox_.isValid());
    useSandbox(sandbox_.path());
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
};

QTEST_MAIN(TestWindowPlayback)
#include "tst_window_playback.moc"
