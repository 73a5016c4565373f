// The fading bubble rendered offscreen: it is sized for its text in the font it
// paints with, fades out after its wait through the opacity property and comes
// back opaque, and paints its red text fully inside itself.
#include <QElapsedTimer>
#include <QImage>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QtTest>

#include "ShowInforLabel.h"

namespace {
// Right-most column holding a clearly red pixel, or -1.
int lastRedColumn(const QImage& image) {
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 128 && c.red() > 160 && c.green() < 100 && c.blue() < 100) last = std::max(last, x);
    }
  }
  return last;
}
}  // namespace

class TestShowInforLabel : public QObject {
  Q_OBJECT

 private slots:
  void sizedAndPaintedInOneFont_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << "OK";
    QTest::newRow("Chinese") << "雷达名已经存在，请重新输入";
    QTest::newRow("long English") << "Lidar name already exists, Please re-enter";
  }

  void sizedAndPaintedInOneFont() {
    QFETCH(QString, text);
    QWidget parent;
    parent.resize(900, 200);
    QFont small = parent.font();
    small.setPointSize(6);  // a dialog font unlike the bubble's must not matter
    parent.setFont(small);
    ShowInforLabel bubble(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    bubble.popUp(text, QPoint(40, 60));
    QVERIFY(bubble.isVisible());
    QCOMPARE(bubble.pos(), QPoint(40, 60));
    QCOMPARE(bubble.height(), 40);
    QCOMPARE(bubble.font().pointSize(), 12);
    QCOMPARE(bubble.bubbleWidth(text), QFontMetrics(bubble.font()).horizontalAdvance(text) + 30);
    QVERIFY(bubble.width() >= bubble.bubbleWidth(text));

    const QImage image = bubble.grab().toImage();
    const int red = lastRedColumn(image);
    QVERIFY2(red > 12, "the text is painted");
    QVERIFY2(red < bubble.width() - 10,
             qPrintable(QString("text reaches %1 of %2").arg(red).arg(bubble.width())));
    // The outline stays inside the label, its right edge included.
    const QColor edge = image.pixelColor(bubble.bubbleWidth(text) + 2, 20);
    QVERIFY2(edge.alpha() > 0 && edge.lightness() < 128, qPrintable(edge.name(QColor::HexArgb)));
  }

  void keptInsideItsParent() {
    QWidget parent;
    parent.resize(200, 100);
    ShowInforLabel bubble(&parent);
    bubble.popUp("A message much longer than the parent is wide", QPoint(150, 20));
    QCOMPARE(bubble.x(), 0);
    bubble.popUp("Short", QPoint(150, 20));
    QCOMPARE(bubble.x(), 200 - bubble.width());
    bubble.popUp("Short", QPoint(20, 20));
    QCOMPARE(bubble.pos(), QPoint(20, 20));
  }

  void fadesOutAndComesBackOpaque() {
    QWidget parent;
    parent.resize(400, 200);
    ShowInforLabel bubble(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(bubble.property("opacity").toDouble(), 1.0);
    bubble.popUp("Please enter the lidar name", QPoint(10, 10));
    bubble.startFade();
    QTest::qWait(ShowInforLabel::kFadeMs / 2);
    const double halfway = bubble.property("opacity").toDouble();
    QVERIFY2(halfway > 0.1 && halfway < 0.9, qPrintable(QString::number(halfway)));
    QVERIFY(bubble.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!bubble.isVisible(), 10000);
    QCOMPARE(bubble.opacity(), 1.0);
    // The animation deleted itself when it stopped.
    QTRY_COMPARE(bubble.findChildren<QPropertyAnimation*>().size(), 0);

    bubble.setProperty("opacity", 0.25);
    QCOMPARE(bubble.opacity(), 0.25);
    bubble.setWindowVisable();
    QVERIFY(!bubble.isVisible());
    QCOMPARE(bubble.opacity(), 1.0);
  }

  // A fade still running when its owner goes ends with it.
  void fadeEndsWithTheBubble() {
    auto* parent = new QWidget;
    auto* bubble = new ShowInforLabel(parent);
    parent->show();
    bubble->popUp("x", QPoint());
    bubble->startFade();
    QTest::qWait(100);
    delete parent;
    QTest::qWait(100);
  }
};

QTEST_MAIN(TestShowInforLabel)
#include "tst_show_infor_label.moc"
