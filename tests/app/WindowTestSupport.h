// What the main window's tests share: a window in a private configuration and working
// folder, identified against a simulated lidar as the connection dialog leaves it, and
// small readers of what the window shows.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "LidarRig.h"
#include "ModalAnswerer.h"
#include "Plot.h"
#include "PlotWindow.h"
#include "ScanData.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"

namespace window_test {

inline QAction* action(TarselMainWindow& window, const char* name) {
  return window.findChild<QAction*>(name);
}

inline QAction* actionWithText(TarselMainWindow& window, const QString& text) {
  for (QAction* candidate : window.findChildren<QAction*>()) {
    if (candidate->text() == text) return candidate;
  }
  return nullptr;
}

inline Plot* plot(TarselMainWindow& window) { return window.findChild<Plot*>(); }

inline QLabel* frequencyLabel(TarselMainWindow& window) {
  for (QLabel* label : window.findChild<QToolBar*>("mainToolBar")->findChildren<QLabel*>()) {
    if (label->text().endsWith(QLatin1String("Hz"))) return label;
  }
  return nullptr;
}

// Holds the GUI thread, as a busy window (a slow repaint, a machine under load) holds
// it: nothing the device loop or the driver posts is handled meanwhile. `until` ends
// the hold early; false when the hold ran out first.
inline bool holdGuiThread(int ms, const std::function<bool()>& until = nullptr) {
  QElapsedTimer held;
  held.start();
  while (held.elapsed() < ms) {
    if (until && until()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !until;
}

// Chooses `fileName` in file dialogs and answers message boxes with `button`, noting
// each box in `boxes`.
inline std::function<bool(QWidget*)> answer(const QString& fileName, QMessageBox::StandardButton button,
                                            QList<ModalAnswerer::Box>* boxes) {
  auto files = ModalAnswerer::fileDialog(fileName);
  auto messages = ModalAnswerer::messageBox(button, boxes);
  return [files, messages](QWidget* modal) { return files(modal) || messages(modal); };
}

// Counts revolutions as the window's GUI thread sees them (queued, like the window's
// own receiver) and keeps the last few.
class RevolutionCounter : public QObject {
 public:
  explicit RevolutionCounter(TarselMainWindow* window) {
    connect(
        window, &TarselMainWindow::lidarScanDataSender, this,
        [this](LaserScan scan) {
          ++count;
          last = scan;
          if (keep) kept.push_back(scan);
        },
        Qt::QueuedConnection);
  }
  int count = 0;
  bool keep = false;
  LaserScan last;
  std::vector<LaserScan> kept;
};

// The window as the program starts it, with the lidar identified by the connection
// dialog's initialize on the GUI thread.
struct IdentifiedWindow {
  std::unique_ptr<TarselMainWindow> window;
  rig::LidarRig lidar;
  std::unique_ptr<RevolutionCounter> counter;
  // Runs once the simulated lidar is up, before the window identifies it.
  std::function<void()> beforeIdentify;

  bool open(rig::Channel channel, const sim::SimulatorConfig& config = rig::serialConfig()) {
    window = std::make_unique<TarselMainWindow>();
    window->resize(1000, 800);
    window->show();
    counter = std::make_unique<RevolutionCounter>(window.get());
    if (!lidar.open(channel, *window->lidarFacade(), config)) return false;
    if (beforeIdentify) beforeIdentify();
    return window->lidarFacade()->initialize() == 0;
  }

  bool connectAndWait(int revolutions, int timeoutMs = 20000) {
    QAction* connect = action(*window, "actionConnect");
    if (!connect->isChecked()) connect->trigger();
    const int target = counter->count + revolutions;
    QElapsedTimer timer;
    timer.start();
    while (counter->count < target && timer.elapsed() < timeoutMs) QTest::qWait(20);
    return counter->count >= target;
  }

  void disconnect() {
    QAction* connect = action(*window, "actionConnect");
    if (connect->isChecked()) connect->trigger();
  }
};

// The private configuration (XDG_CONFIG_HOME) and working folder of a whole test
// program, entered in its initTestCase.
class WindowSandbox : public QTemporaryDir {
 public:
  // Makes the folder the configuration and working folder, with the playback,
  // recording and zero-offset buttons shown; false when it could not be made.
  bool enter() {
    if (!isValid()) return false;
    qputenv("XDG_CONFIG_HOME", path().toLocal8Bit());
    QDir::setCurrent(path());
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appPlayRecord"), true);
    TarselSettings::instance()->setValue(QStringLiteral("Universal/appZeroOffsetAngle"), true);
    return true;
  }

  // The measurement database in the folder, as Qt's default connection (main opens
  // it so for the window).
  bool openDatabase() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(filePath(QStringLiteral("laserData.db")));
    return db.open();
  }
};

// Triggers the first entry of the next popup menu, such as the window's context menu.
inline void triggerNextPopupEntry(const QString& text) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* entry : menu->actions()) {
      if (entry->text() == text) {
        entry->trigger();
        break;
      }
    }
    menu->close();
    poll->deleteLater();
  });
  poll->start(20);
}

}  // namespace window_test
