// The long right press of the combo box and the action: real presses and holds,
// measured on the monotonic clock.
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include "QCheckAction.h"
#include "QComCheckBox.h"

class TestLongPress : public QObject {
  Q_OBJECT

 private slots:
  // Two holds on either side of the long-press threshold: the 1500 ms release must count no
  // timeout and the 2500 ms release exactly one.
  void rightHold_data() {
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<int>("timeouts");
    QTest::newRow("short hold") << 1500 << 0;
    QTest::newRow("long hold") << 2500 << 1;
  }

  // The right press alone emits rightClicked, before any release. Only the release decides whether
  // timeoutClicked follows, and clicked never fires for the right button.
  void rightHold() {
    QFETCH(int, holdMs);
    QFETCH(int, timeouts);
    QComCheckBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy left(&box, &QComCheckBox::clicked);
    QSignalSpy right(&box, &QComCheckBox::rightClicked);
    QSignalSpy timeout(&box, &QComCheckBox::timeoutClicked);

    QTest::mousePress(&box, Qt::RightButton);
    QCOMPARE(right.count(), 1);
    // The delay argument makes QTest wait holdMs before sending the release, so the hold is real
    // wall time and not a faked timestamp.
    QTest::mouseRelease(&box, Qt::RightButton, Qt::NoModifier, QPoint(), holdMs);
    QCOMPARE(timeout.count(), timeouts);
    QCOMPARE(left.count(), 0);

    // The stopwatch restarted at the long release: a quick press after it is short.
    QTest::mousePress(&box, Qt::RightButton);
    // Each right press emits rightClicked again, which is why the count reaches 2. A 100 ms hold
    // adds no timeout even right after a long one.
    QTest::mouseRelease(&box, Qt::RightButton, Qt::NoModifier, QPoint(), 100);
    QCOMPARE(timeout.count(), timeouts);
    QCOMPARE(right.count(), 2);
  }

  // A left press is still a combo-box press: it opens the list.
  void leftPressOpensTheList() {
    QComCheckBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy left(&box, &QComCheckBox::clicked);
    QSignalSpy right(&box, &QComCheckBox::rightClicked);
    QTest::mousePress(&box, Qt::LeftButton);
    QCOMPARE(left.count(), 1);
    QCOMPARE(right.count(), 0);
    // The list may open only after the event loop runs, so QTRY_VERIFY polls. hidePopup then
    // closes it before the box is destroyed.
    QTRY_VERIFY(box.view()->isVisible());
    box.hidePopup();
  }

  // The handlers are called directly with hand-built events, so no widget or window is needed. The
  // only clock involved is the real time spent in qWait.
  void actionHandlers() {
    QCheckAction action;
    QSignalSpy left(&action, &QCheckAction::clicked);
    QSignalSpy right(&action, &QCheckAction::rightClicked);
    QSignalSpy timeout(&action, &QCheckAction::timeoutClicked);
    QMouseEvent rightPress(QEvent::MouseButtonPress, QPointF(), Qt::RightButton, Qt::RightButton,
                           Qt::NoModifier);
    QMouseEvent rightRelease(QEvent::MouseButtonRelease, QPointF(), Qt::RightButton, Qt::NoButton,
                             Qt::NoModifier);
    QMouseEvent leftPress(QEvent::MouseButtonPress, QPointF(), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);

    action.mousePressEvent(&rightPress);
    QTest::qWait(300);
    action.mouseReleaseEvent(&rightRelease);
    QCOMPARE(timeout.count(), 0);

    // Timeline: right press at 0, left press at 1200 ms, right release at about 2200 ms. Measured
    // from the right press this is a long hold, so one timeout is expected. Had the left press
    // restarted the stopwatch, only about 1000 ms would count and no timeout would follow.
    action.mousePressEvent(&rightPress);
    QTest::qWait(1200);
    action.mousePressEvent(&leftPress);  // does not restart the stopwatch
    QTest::qWait(1000);
    action.mouseReleaseEvent(&rightRelease);
    QCOMPARE(left.count(), 1);
    QCOMPARE(right.count(), 2);
    QCOMPARE(timeout.count(), 1);
  }
};

QTEST_MAIN(TestLongPress)
#include "tst_long_press.moc"
