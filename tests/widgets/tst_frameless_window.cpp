// The frameless-window border and drag on real widgets. The offscreen platform has
// no system move or resize, so these drive the helper's own mouse handling.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "FramelessWindowHelper.h"

Q_DECLARE_METATYPE(Qt::Edges)

namespace {
// A window as the charts build it: no margins, so children reach every edge.
struct FramelessWindow {
  QWidget window;
  QLabel* label;
  QPushButton* button;
  FramelessWindowHelper* helper;

  FramelessWindow() {
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    label = new QLabel(QStringLiteral("chart"));
    label->setMinimumHeight(150);
    button = new QPushButton(QStringLiteral("Close"));
    button->setCursor(Qt::PointingHandCursor);
    layout->addWidget(label);
    layout->addWidget(button);
    helper = new FramelessWindowHelper(&window);
    window.setGeometry(100, 100, 300, 200);
    window.show();
  }

  // Sends a mouse event to the widget under pos (window coordinates), as the window
  // system would deliver it, with the implicit grab kept by the caller.
  static void send(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
    const QPoint local = target->mapFromGlobal(global);
    QMouseEvent event(type, local, target->window()->mapFromGlobal(global), global, button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  void drag(QWidget* target, const QPoint& from, const QPoint& delta) {
    const QPoint global = window.mapToGlobal(from);
    send(target, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    send(target, QEvent::MouseMove, global + delta / 2, Qt::NoButton, Qt::LeftButton);
    send(target, QEvent::MouseMove, global + delta, Qt::NoButton, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, global + delta, Qt::LeftButton, Qt::NoButton);
  }
};
}  // namespace

class TestFramelessWindow : public QObject {
  Q_OBJECT

 private slots:
  void edgesAt_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Qt::Edges>("edges");
    const QSize size(643, 313);
    QTest::newRow("3 px from left and top") << QPoint(3, 3) << size << Qt::Edges(Qt::TopEdge | Qt::LeftEdge);
    QTest::newRow("4 px from left and top") << QPoint(4, 4) << size << Qt::Edges();
    QTest::newRow("top right") << QPoint(639, 3) << size << Qt::Edges(Qt::TopEdge | Qt::RightEdge);
    QTest::newRow("just inside the right") << QPoint(638, 100) << size << Qt::Edges();
    QTest::newRow("bottom left") << QPoint(0, 309) << size << Qt::Edges(Qt::BottomEdge | Qt::LeftEdge);
    QTest::newRow("left") << QPoint(2, 150) << size << Qt::Edges(Qt::LeftEdge);
    QTest::newRow("bottom right") << QPoint(642, 312) << size << Qt::Edges(Qt::BottomEdge | Qt::RightEdge);
    QTest::newRow("right") << QPoint(640, 150) << size << Qt::Edges(Qt::RightEdge);
    QTest::newRow("top") << QPoint(300, 0) << size << Qt::Edges(Qt::TopEdge);
    QTest::newRow("bottom") << QPoint(300, 309) << size << Qt::Edges(Qt::BottomEdge);
    QTest::newRow("just inside the bottom") << QPoint(300, 308) << size << Qt::Edges();
    // Too small for both borders: left and top come first.
    QTest::newRow("tiny window") << QPoint(3, 3) << QSize(6, 6) << Qt::Edges(Qt::TopEdge | Qt::LeftEdge);
  }

  void edgesAt() {
    QFETCH(QPoint, pos);
    QFETCH(QSize, size);
    QFETCH(Qt::Edges, edges);
    QCOMPARE(FramelessWindowHelper::edgesAt(pos, size, 4), edges);
  }

  // A press that a child ignores reaches the window and drags it; one that a child
  // takes (a button) does not.
  void dragMovesTheWindow() {
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint start = w.window.pos();
    w.drag(w.label, QPoint(150, 60), QPoint(40, 25));
    QCOMPARE(w.window.pos(), start + QPoint(40, 25));
    QCOMPARE(w.window.size(), QSize(300, 200));

    w.drag(w.button, w.button->geometry().center(), QPoint(40, 25));
    QCOMPARE(w.window.pos(), start + QPoint(40, 25));

    // Other buttons never move it.
    const QPoint global = w.window.mapToGlobal(QPoint(150, 60));
    FramelessWindow::send(w.label, QEvent::MouseButtonPress, global, Qt::RightButton, Qt::RightButton);
    FramelessWindow::send(w.label, QEvent::MouseMove, global + QPoint(30, 30), Qt::NoButton, Qt::RightButton);
    QCOMPARE(w.window.pos(), start + QPoint(40, 25));
  }

  void borderResizesTheWindow_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("geometry");
    // Presses land on the children that cover the border.
    QTest::newRow("bottom right corner") << QPoint(298, 198) << QPoint(30, 20) << QRect(100, 100, 330, 220);
    QTest::newRow("top left corner") << QPoint(1, 1) << QPoint(10, 10) << QRect(110, 110, 290, 190);
    QTest::newRow("right edge only") << QPoint(297, 60) << QPoint(-50, 40) << QRect(100, 100, 250, 200);
    QTest::newRow("top edge only") << QPoint(150, 2) << QPoint(15, -30) << QRect(100, 70, 300, 230);
  }

  void borderResizesTheWindow() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, delta);
    QFETCH(QRect, geometry);
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QWidget* target = w.window.childAt(from);
    QVERIFY(target);
    w.drag(target, from, delta);
    QCOMPARE(w.window.geometry(), geometry);
  }

  // Shrinking stops at the window's minimum size, and the opposite edge stays put.
  void resizeKeepsTheMinimumSize() {
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.setMinimumSize(120, 180);
    w.drag(w.label, QPoint(1, 60), QPoint(250, 0));
    QCOMPARE(w.window.geometry(), QRect(280, 100, 120, 200));
    w.drag(w.button, QPoint(60, 199), QPoint(0, -150));
    QCOMPARE(w.window.geometry(), QRect(280, 100, 120, 180));
  }

  // Hovering the border shows the resize cursor there, also over a child, and
  // gives the child its own cursor back away from the border.
  void hoverShowsTheResizeCursor() {
    FramelessWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    auto hover = [&](QWidget* target, const QPoint& pos) {
      FramelessWindow::send(target, QEvent::MouseMove, w.window.mapToGlobal(pos), Qt::NoButton, Qt::NoButton);
    };
    const QPoint inButton = w.button->geometry().center();
    hover(w.button, QPoint(1, inButton.y()));
    QCOMPARE(w.button->cursor().shape(), Qt::SizeHorCursor);
    hover(w.button, QPoint(298, 198));
    QCOMPARE(w.button->cursor().shape(), Qt::SizeFDiagCursor);
    hover(w.button, inButton);
    QCOMPARE(w.button->cursor().shape(), Qt::PointingHandCursor);

    hover(w.label, QPoint(297, 1));
    QCOMPARE(w.label->cursor().shape(), Qt::SizeBDiagCursor);
    hover(w.label, QPoint(150, 60));
    QVERIFY(!w.label->testAttribute(Qt::WA_SetCursor));
  }
};

QTEST_MAIN(TestFramelessWindow)
#include "tst_frameless_window.moc"
