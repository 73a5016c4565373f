// The real main window offscreen against the simulated serial lidar: live
// revolutions drawn in the polar view with their labels, the context menu locking
// the tracked angle, and the filter entries with their place in the tool bar.
#include <qwt_text_label.h>

#include <QRegularExpression>
#include <QToolBar>
#include <QtTest>

#include "WindowTestSupport.h"
#include "polar/PolarCanvas.h"

using namespace window_test;

namespace {

// The angle in degrees that the track label shows ("角度: 90.25 | 距离: ...").
double trackedDegrees(TarselMainWindow& window) {
  const QString text = plot(window)->trackLabel()->text().text();
  const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("([-0-9.e+]+) \\|")).match(text);
  return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// Moves the pointer over the view to `azimuthDegrees` (clockwise from straight up, as the
// lidar's angles are shown).
void pointAt(TarselMainWindow& window, double azimuthDegrees) {
  Plot* view = plot(window);
  QWidget* canvas = view->canvas();
  const QPointF centre = QRectF(canvas->contentsRect()).center();
  const double a = azimuthDegrees * M_PI / 180.0;
  const double r = std::min(canvas->width(), canvas->height()) / 4.0;
  const QPoint onCanvas(qRound(centre.x() + r * std::sin(a)), qRound(centre.y() - r * std::cos(a)));
  QMouseEvent move(QEvent::MouseMove, canvas->mapTo(view, onCanvas), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view, &move);
}

double angularDistance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

}  // namespace

class TestWindowScan : public QObject {
  Q_OBJECT

  WindowSandbox sandbox_;

 private slots:
  void initTestCase() { QVERIFY(sandbox_.enter()); }

  void liveRevolutionsAreDrawnWithTheirLabels() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QVERIFY(w.connectAndWait(5));
    QTRY_VERIFY(plot(*w.window)->scanData()->size() > 100);
    // "achieved(reported)Hz": 1 / scan time, and the lidar's own frequency.
    QTRY_VERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d\\(\\d+\\.\\d\\d\\)Hz$"))
                     .match(frequencyLabel(*w.window)->text())
                     .hasMatch(),
                 qPrintable(frequencyLabel(*w.window)->text()));
    QTRY_VERIFY2(plot(*w.window)->sampleRateLabel()->text().text().contains(QLatin1Char('K')),
                 qPrintable(plot(*w.window)->sampleRateLabel()->text().text()));
    w.disconnect();
  }

  void contextMenuLockHoldsTheTrackedAngle() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    QVERIFY(w.connectAndWait(3));
    TarselMainWindow& window = *w.window;

    pointAt(window, 90.0);
    QVERIFY(w.connectAndWait(3));
    QTRY_VERIFY(angularDistance(trackedDegrees(window), 90.0) < 6.0);
    const double locked = trackedDegrees(window);

    triggerNextPopupEntry(QStringLiteral("锁住鼠标追踪"));
    emit window.customContextMenuRequested(QPoint(10, 10));

    pointAt(window, 200.0);
    QVERIFY(w.connectAndWait(5));
    QVERIFY2(angularDistance(trackedDegrees(window), locked) < 1.0,
             qPrintable(QString::number(trackedDegrees(window))));

    // Unlocked again, the angle follows the pointer.
    triggerNextPopupEntry(QStringLiteral("解锁鼠标追踪"));
    emit window.customContextMenuRequested(QPoint(10, 10));
    pointAt(window, 200.0);
    QVERIFY(w.connectAndWait(3));
    QTRY_VERIFY(angularDistance(trackedDegrees(window), 200.0) < 6.0);
    w.disconnect();
  }

  // A ticked filter is remembered and put in the tool bar in front of the frequency
  // label; unticked it stays there.
  void filterEntriesAndTheToolBar() {
    IdentifiedWindow w;
    QVERIFY(w.open(rig::Channel::Pty));
    TarselMainWindow& window = *w.window;
    QMenu* filterMenu = nullptr;
    for (QMenu* menu : window.findChildren<QMenu*>()) {
      if (menu->title() == QStringLiteral("滤波")) filterMenu = menu;
    }
    QVERIFY(filterMenu);
    QAction* glare = nullptr;
    for (QAction* entry : filterMenu->actions()) {
      if (entry->text() == QStringLiteral("SunGlassFilter")) glare = entry;
    }
    QVERIFY(glare);
    QVERIFY(!glare->isChecked());
    QToolBar* bar = window.findChild<QToolBar*>("mainToolBar");
    QVERIFY(!bar->actions().contains(glare));
    glare->trigger();
    QVERIFY(TarselSettings::instance()->value(QStringLiteral("SunGlassFilter")).toBool());
    const QList<QAction*> items = bar->actions();
    QCOMPARE(items.indexOf(glare), items.size() - 2);
    glare->trigger();
    QVERIFY(!TarselSettings::instance()->value(QStringLiteral("SunGlassFilter")).toBool());
    QVERIFY(bar->actions().contains(glare));

    // The five filters in the order they were created.
    QStringList names;
    for (QAction* entry : filterMenu->actions()) names << entry->text();
    QCOMPARE(names,
             (QStringList{"NoiseFilter", "TailFilter", "SunGlassFilter", "PingPangFilter", "JitterFilter"}));
  }
};

QTEST_MAIN(TestWindowScan)
#include "tst_window_scan.moc"
