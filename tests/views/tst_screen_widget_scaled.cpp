// The screenshot overlay under device-pixel scaling (run with QT_SCALE_FACTOR set,
// on the offscreen platform): the selection is made in logical coordinates, the
// frozen screen is in device pixels, and what is saved and unveiled is the
// selected part of the screen at its full pixel size. Saved pictures are read
// back by Python's PIL.
#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "ScreenWidget.h"
#include "ScreenWidgetTestSupport.h"

using namespace screen_test;

namespace {

// Every device pixel of the screen has a colour of its own.
QColor patternAt(int x, int y) { return QColor(x % 256, y % 256, (x / 256) * 16 + y / 256); }

// A frameless window over the whole screen painted with the pattern, one colour
// per device pixel. It is as large in logical units as the screen is in device
// pixels: the offscreen platform looks for a window containing the grabbed
// rectangle by comparing its logical geometry with the device-pixel rectangle.
class PatternWindow : public QWidget {
 public:
  PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal ratio = devicePixelRatioF();
    QImage image(qRound(width() * ratio), qRound(height() * ratio), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = patternAt(x, y).rgb();
    }
    image.setDevicePixelRatio(ratio);
    QPainter(this).drawImage(0, 0, image);
  }
};

// A corner in device pixels.
QPoint devicePixels(const QPoint& logical, qreal ratio) {
  return QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio));
}

QString colourText(const QColor& c) {
  return QString("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

}  // namespace

class TestScreenWidgetScaled : public QObject {
  Q_OBJECT

  QTemporaryDir m_home;
  PatternWindow m_screen;
  qreal m_ratio = 1.0;
  QSize m_desktop;

  // The overlay shown as the main window shows it: over the whole screen.
  void showOverlay(ScreenWidget& overlay, const QString& directory) {
    overlay.setSaveDirectory(directory);
    overlay.setGeometry(QRect(QPoint(0, 0), m_desktop));
    overlay.show();
    QVERIFY(QTest::qWaitForWindowExposed(&overlay));
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    m_ratio = screen->devicePixelRatio();
    // The run sets the scale factor; the test must see it.
    QCOMPARE(m_ratio, qgetenv("QT_SCALE_FACTOR").toDouble());
    m_desktop = screen->virtualSize();
    m_screen.setGeometry(QRect(QPoint(0, 0), m_desktop * m_ratio));
    m_screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_screen));
    const QPixmap grabbed = screen->grabWindow(0, 0, 0, m_desktop.width(), m_desktop.height());
    QCOMPARE(grabbed.size(), m_desktop * m_ratio);
  }

  // The saved selection has the selected size times the scale factor, and its
  // pixels are those of the selected part of the screen.
  void selectionSavedInDevicePixels_data() {
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("fromFarCorner");  // both points counted back from the bottom-right corner
    QTest::newRow("inside the screen") << QPoint(30, 20) << QPoint(131, 91) << false;
    QTest::newRow("dragged up and left") << QPoint(211, 157) << QPoint(77, 43) << false;
    QTest::newRow("from the top-left corner") << QPoint(0, 0) << QPoint(50, 40) << false;
    QTest::newRow("to the bottom-right corner") << QPoint(-61, -47) << QPoint(0, 0) << true;
    QTest::newRow("one logical pixel") << QPoint(100, 100) << QPoint(101, 101) << false;
  }

  void selectionSavedInDevicePixels() {
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(bool, fromFarCorner);
    if (fromFarCorner) {
      const QPoint corner(m_desktop.width(), m_desktop.height());
      from += corner;
      to += corner;
    }
    QTemporaryDir folder;
    ScreenWidget overlay;
    showOverlay(overlay, folder.path());
    drag(&overlay, from, to);
    QCOMPARE(overlay.selection().topLeft(), QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())));
    QCOMPARE(overlay.selection().bottomRight(),
             QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
    QTest::keyClick(&overlay, Qt::Key_Return);
    QVERIFY(!overlay.isVisible());
    QVERIFY(!overlay.lastSavedFile().isEmpty());

    const QPoint origin = devicePixels(overlay.selection().topLeft(), m_ratio);
    const QSize size(devicePixels(overlay.selection().bottomRight(), m_ratio).x() - origin.x(),
                     devicePixels(overlay.selection().bottomRight(), m_ratio).y() - origin.y());
    const QSize selected(overlay.selection().bottomRight().x() - overlay.selection().topLeft().x(),
                         overlay.selection().bottomRight().y() - overlay.selection().topLeft().y());
    QVERIFY(std::abs(size.width() - selected.width() * m_ratio) < 1.0);
    QVERIFY(std::abs(size.height() - selected.height() * m_ratio) < 1.0);

    const QList<QPoint> samples{{0, 0},
                                {size.width() - 1, 0},
                                {0, size.height() - 1},
                                {size.width() - 1, size.height() - 1},
                                {size.width() / 2, size.height() / 3}};
    const Picture picture = readWithPil(overlay.lastSavedFile(), samples);
    QCOMPARE(picture.format, QStringLiteral("PNG"));
    QCOMPARE(picture.size, size);
    const QImage screenImage = overlay.screenImage().toImage();
    for (int i = 0; i < samples.size(); ++i) {
      const QPoint onScreen = origin + samples[i];
      QCOMPARE(colourText(picture.pixels.value(i)), colourText(patternAt(onScreen.x(), onScreen.y())));
      QCOMPARE(colourText(picture.pixels.value(i)), colourText(screenImage.pixelColor(onScreen)));
    }
  }

  // While selecting, the rectangle shows the screen unveiled at its own place and
  // size; around it the screen lies under the grey veil.
  void selectionUnveiledAtItsPlace() {
    ScreenWidget overlay;
    showOverlay(overlay, m_home.path());
    const QRect selection(QPoint(60, 50), QPoint(180, 140));
    drag(&overlay, selection.topLeft(), selection.bottomRight());
    const QImage shown = overlay.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), m_desktop * m_ratio);

    // Inside, away from the dotted outline: the screen's own pixels.
    const QRect inside = selection.adjusted(4, 4, -4, -4);
    const QRect insidePixels(devicePixels(inside.topLeft(), m_ratio),
                             devicePixels(inside.bottomRight(), m_ratio));
    int wrong = 0;
    QString first;
    for (int y = insidePixels.top(); y <= insidePixels.bottom(); y += 3) {
      for (int x = insidePixels.left(); x <= insidePixels.right(); x += 3) {
        if (shown.pixelColor(x, y) != patternAt(x, y)) {
          if (wrong++ == 0) {
            first = QString("(%1,%2): %3, expected %4")
                        .arg(x)
                        .arg(y)
                        .arg(colourText(shown.pixelColor(x, y)), colourText(patternAt(x, y)));
          }
        }
      }
    }
    QVERIFY2(wrong == 0, qPrintable(QString("%1 pixels differ, first at %2").arg(wrong).arg(first)));

    // Outside: veiled, so nowhere the screen's own colour.
    for (const QPoint& logical :
         {selection.topLeft() + QPoint(-10, 20), selection.bottomRight() + QPoint(10, 10),
          selection.topLeft() + QPoint(20, 30) + QPoint(selection.width(), 0)}) {
      const QPoint pixel = devicePixels(logical, m_ratio);
      QVERIFY2(shown.pixelColor(pixel) != patternAt(pixel.x(), pixel.y()),
               qPrintable(colourText(shown.pixelColor(pixel))));
    }
  }

  // The whole screen is saved at its full pixel size.
  void fullScreenSavedInDevicePixels() {
    QTemporaryDir folder;
    ScreenWidget overlay;
    showOverlay(overlay, folder.path());
    overlay.saveFullScreen();
    QVERIFY(!overlay.isVisible());
    const QSize size = m_desktop * m_ratio;
    const QList<QPoint> samples{
        {0, 0}, {size.width() - 1, size.height() - 1}, {size.width() / 3, size.height() / 2}};
    const Picture picture = readWithPil(overlay.lastSavedFile(), samples);
    QCOMPARE(picture.format, QStringLiteral("PNG"));
    QCOMPARE(picture.size, size);
    for (int i = 0; i < samples.size(); ++i) {
      QCOMPARE(colourText(picture.pixels.value(i)), colourText(patternAt(samples[i].x(), samples[i].y())));
    }
  }
};

QTEST_MAIN(TestScreenWidgetScaled)
#include "tst_screen_widget_scaled.moc"
