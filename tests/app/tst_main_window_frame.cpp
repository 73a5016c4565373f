// The main window frame offscreen in the default style: every menu entry and tool
// button shows an icon that stands out from its background (light menus, the dark
// tool bar), also the checkable entries while unchecked; the polar view's corner
// holds the logo; the wait for a program tells one that ended by itself from one
// that never started or had to be stopped; Ctrl+Alt+A over the window opens the
// screenshot overlay and Esc leaves it.
#include <qwt_legend_label.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "Plot.h"
#include "ProcessWait.h"
#include "ScreenWidget.h"
#include "TarselMainWindow.h"
#include "support/AppSandbox.h"

namespace {

// Pixels of `area` whose brightness differs clearly from the background's.
int standingOut(const QImage& image, const QRect& area, QRgb background, int difference = 80) {
  const int reference = qGray(background);
  int count = 0;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      if (std::abs(qGray(image.pixel(x, y)) - reference) > difference) ++count;
    }
  }
  return count;
}

// Every entry of a menu and of its submenus.
void collect(QMenu* menu, QList<QPair<QMenu*, QAction*>>& entries) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible()) continue;
    entries.append({menu, action});
    if (action->menu()) collect(action->menu(), entries);
  }
}

}  // namespace

class TestMainWindowFrame : public QObject {
  Q_OBJECT

  TarselMainWindow* window_ = nullptr;

 private slots:
  void initTestCase() {
    window_ = new TarselMainWindow(nullptr);
    window_->resize(1200, 800);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }
  void cleanupTestCase() { delete window_; }

  void menuIconsStandOutFromTheLightMenus() {
    QList<QPair<QMenu*, QAction*>> entries;
    for (QAction* title : window_->menuBar()->actions()) {
      if (title->menu()) collect(title->menu(), entries);
    }
    int checked = 0;
    QStringList unreadable;
    for (const auto& entry : entries) {
      QMenu* menu = entry.first;
      QAction* action = entry.second;
      if (action->icon().isNull()) continue;
      menu->ensurePolished();
      menu->adjustSize();
      const QImage image = menu->grab().toImage();
      const QRect item = menu->actionGeometry(action);
      // The icon column at the left of the entry (a check mark would stand there too);
      // the background from the empty space at the entry's right end.
      const int icon = menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu);
      const int frame = menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu) + 1;
      const QRect column(item.left() + frame, item.top() + 1, icon + 8, item.height() - 2);
      const QRgb background = image.pixel(item.right() - 2, item.center().y());
      const int pixels = standingOut(image, column, background);
      if (pixels < icon)
        unreadable << QStringLiteral("%1 (%2 pixels%3)")
                          .arg(action->text())
                          .arg(pixels)
                          .arg(action->isCheckable() && !action->isChecked() ? ", unchecked" : "");
      ++checked;
    }
    QVERIFY(checked >= 10);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(", ")));
  }

  void toolBarIconsStandOutFromTheDarkBar() {
    auto* toolBar = window_->findChild<QToolBar*>("mainToolBar");
    QVERIFY(toolBar);
    // Show every tool, as the Tools menu's entries would.
    for (QAction* action : toolBar->actions()) action->setVisible(true);
    QCoreApplication::processEvents();
    const QImage image = toolBar->grab().toImage();
    const QRgb background = qRgb(0x0d, 0x22, 0x61);
    int checked = 0;
    for (QAction* action : toolBar->actions()) {
      auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action));
      if (!button || action->icon().isNull()) continue;
      // A disabled tool is drawn dimmed, yet still visible.
      const int pixels = standingOut(image, button->geometry(), background, action->isEnabled() ? 80 : 40);
      QVERIFY2(pixels >= 16,
               qPrintable(QStringLiteral("%1: %2 pixels").arg(action->objectName()).arg(pixels)));
      ++checked;
    }
    QCOMPARE(checked, 9);
  }

  void polarViewShowsItsLogo() {
    auto* plot = window_->findChild<Plot*>();
    QVERIFY(plot);
    QVERIFY(plot->logoLabel());
    const QImage logo = plot->logoLabel()->icon().toImage();
    QVERIFY(!logo.isNull());
    int drawn = 0;
    for (int y = 0; y < logo.height(); ++y)
      for (int x = 0; x < logo.width(); ++x)
        drawn += qAlpha(logo.pixel(x, y)) > 128 && qGray(logo.pixel(x, y)) > 200;
    QVERIFY2(drawn > logo.width(), qPrintable(QString::number(drawn)));
  }

  void screenshotShortcutOpensTheOverlay() {
    QApplication::setActiveWindow(window_);
    QVERIFY(QTest::qWaitForWindowActive(window_));
    auto overlay = [] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* screen = qobject_cast<ScreenWidget*>(widget)) return screen;
      }
      return static_cast<ScreenWidget*>(nullptr);
    };
    QVERIFY(overlay());
    QVERIFY(!overlay()->isVisible());

    QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    QTRY_VERIFY(overlay()->isVisible());
    QVERIFY(overlay()->isMaximized());

    QTest::keyClick(overlay(), Qt::Key_Escape);
    QTRY_VERIFY(!overlay()->isVisible());
  }

  void waitForAProcess_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("endedByItself");
    QTest::newRow("a program that ends") << "/bin/true" << QStringList() << 30000 << true;
    QTest::newRow("a program that ends with an error code") << "/bin/false" << QStringList() << 30000 << true;
    QTest::newRow("a program that does not exist") << "/nonexistent/tool" << QStringList() << 30000 << false;
    QTest::newRow("never started") << QString() << QStringList() << 30000 << false;
    QTest::newRow("still running at the time-out") << "/bin/sleep" << QStringList{"30"} << 300 << false;
  }
  void waitForAProcess() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(bool, endedByItself);
    QProcess process;
    if (!program.isEmpty()) process.start(program, arguments);
    QCOMPARE(ProcessWait::untilFinished(process, timeoutMs), endedByItself);
    QCOMPARE(process.state(), QProcess::NotRunning);  // stopped when it had to be
  }
};

int main(int argc, char** argv) {
  AppSandbox sandbox;
  QApplication app(argc, argv);
  TestMainWindowFrame test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window_frame.moc"
