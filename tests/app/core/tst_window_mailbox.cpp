// What the device loop hands the window's GUI thread: in order, the newest of a kind
// in place of the older ones still waiting, with the count of those withdrawn, a queue
// that stays small while the GUI thread does not read it, and nothing of a run that
// has been stopped.
#include <QCoreApplication>
#include <QtTest>
#include <atomic>
#include <thread>

#include "WindowMailbox.h"

namespace {

class Receiver : public QObject {
 public:
  WindowMailbox mailbox{this};
  int events = 0;

 protected:
  void customEvent(QEvent* event) override {
    if (mailbox.deliverIfMine(event)) ++events;
  }
};

}  // namespace

class TestWindowMailbox : public QObject {
  Q_OBJECT

 private slots:
  void newestOfAKindReplacesTheOneWaiting() {
    Receiver receiver;
    QStringList log;
    receiver.mailbox.post(0, [&] { log << "connected"; });
    for (int k = 1; k <= 5; ++k) {
      receiver.mailbox.postLatest(0, 1, [&log, k](uint64_t withdrawn) {
        log << QStringLiteral("revolution %1 after %2 skipped").arg(k).arg(withdrawn);
      });
    }
    receiver.mailbox.postLatest(0, 2, [&](uint64_t) { log << "state"; });
    receiver.mailbox.postLatest(0, 1, [&](uint64_t withdrawn) {
      log << QStringLiteral("revolution 6 after %1 skipped").arg(withdrawn);
    });
    QCOMPARE(receiver.mailbox.pending(), size_t(3));
    QCoreApplication::processEvents();
    // A newer call goes behind what was posted before it: it never overtakes a state.
    QCOMPARE(log, QStringList({"connected", "state", "revolution 6 after 5 skipped"}));

    // Once delivered, the count starts again.
    receiver.mailbox.postLatest(
        0, 1, [&](uint64_t withdrawn) { log << QStringLiteral("next after %1").arg(withdrawn); });
    QCoreApplication::processEvents();
    QCOMPARE(log.last(), QStringLiteral("next after 0"));
  }

  void callsPostedDuringDeliveryWaitForTheNextEvent() {
    // A loop that posts as fast as the GUI thread handles its calls must still leave the
    // GUI thread to paint between them.
    Receiver receiver;
    int delivered = 0;
    std::function<void(uint64_t)> again = [&](uint64_t) {
      ++delivered;
      if (delivered < 5) receiver.mailbox.postLatest(0, 1, again);
    };
    receiver.mailbox.postLatest(0, 1, again);
    QCoreApplication::sendPostedEvents(&receiver, WindowMailbox::EventType);
    QCOMPARE(delivered, 1);
    for (int k = 0; k < 10 && delivered < 5; ++k)
      QCoreApplication::sendPostedEvents(&receiver, WindowMailbox::EventType);
    QCOMPARE(delivered, 5);
    QCOMPARE(receiver.mailbox.pending(), size_t(0));
  }

  // A stopped run's calls are never delivered: what it left waiting is dropped when the
  // next session begins, what it still posts after that is dropped in its turn, a stop
  // inside a delivered call drops the rest, and every dropped call is told with its
  // count, so no revolution goes uncounted.
  void anEndedSessionsCallsAreDroppedAndCounted() {
    Receiver receiver;
    QStringList log;
    QMap<int, uint64_t> dropped;
    receiver.mailbox.setDropHandler([&](int kind, uint64_t calls) { dropped[kind] += calls; });
    const WindowMailbox::Session run = receiver.mailbox.beginSession();
    for (int k = 0; k < 3; ++k) receiver.mailbox.postLatest(run, 1, [&](uint64_t) { log << "revolution"; });
    receiver.mailbox.post(run, [&] { log << "connected"; });
    const WindowMailbox::Session idle = receiver.mailbox.beginSession();
    QVERIFY(idle != run);
    QCOMPARE(receiver.mailbox.currentSession(), idle);
    QCOMPARE(receiver.mailbox.pending(), size_t(0));
    QCOMPARE(dropped.value(1), uint64_t(3));  // one waiting, standing for two withdrawn
    QCOMPARE(dropped.value(0), uint64_t(1));

    // Posted late by the ended run, and beside it by the current session: the same
    // kind in two sessions withdraws nothing of the other.
    receiver.mailbox.postLatest(run, 1, [&](uint64_t) { log << "late revolution"; });
    receiver.mailbox.postLatest(idle, 1, [&](uint64_t withdrawn) {
      log << QStringLiteral("current revolution after %1").arg(withdrawn);
    });
    QCoreApplication::processEvents();
    QCOMPARE(log, QStringList({"current revolution after 0"}));
    QCOMPARE(dropped.value(1), uint64_t(4));

    // A stop inside a delivered call (one that processes events, where the user can
    // press Disconnect): what the run posted behind it is not delivered.
    log.clear();
    const WindowMailbox::Session next = receiver.mailbox.beginSession();
    receiver.mailbox.post(next, [&] {
      log << "flush";
      receiver.mailbox.beginSession();
    });
    receiver.mailbox.post(next, [&] { log << "connected"; });
    receiver.mailbox.postLatest(next, 2, [&](uint64_t) { log << "device information"; });
    QCoreApplication::processEvents();
    QCOMPARE(log, QStringList({"flush"}));
    QCOMPARE(dropped.value(0), uint64_t(2));
    QCOMPARE(dropped.value(2), uint64_t(1));
  }

  void aFloodStaysBoundedAndLosesNoCount() {
    Receiver receiver;
    constexpr int Revolutions = 20000;
    int shown = -1;
    uint64_t delivered = 0;
    uint64_t skipped = 0;
    int states = 0;
    std::atomic<bool> done{false};
    std::thread loop([&] {
      for (int k = 0; k < Revolutions; ++k) {
        receiver.mailbox.postLatest(0, 1, [&, k](uint64_t withdrawn) {
          shown = k;
          ++delivered;
          skipped += withdrawn;
        });
        if (k % 100 == 0) receiver.mailbox.postLatest(0, 3, [&](uint64_t) { ++states; });
      }
      done = true;
    });
    size_t most = 0;
    while (!done.load()) {
      most = std::max(most, receiver.mailbox.pending());
      QCoreApplication::processEvents();
    }
    loop.join();
    QCoreApplication::processEvents();
    QCOMPARE(shown, Revolutions - 1);                        // the newest is shown
    QVERIFY2(most <= 2, qPrintable(QString::number(most)));  // one revolution and one state at most
    QCOMPARE(delivered + skipped, uint64_t(Revolutions));    // each one shown or counted
    QVERIFY(states >= 1);
  }
};

QTEST_MAIN(TestWindowMailbox)
#include "tst_window_mailbox.moc"
