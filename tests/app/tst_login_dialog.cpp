// The connection dialog offscreen in the real application, against the simulated
// serial lidar on a pseudo-terminal and over loopback TCP and the simulated network
// lidar on its own loopback address: OK leaves the facade connected and identified;
// a silent lidar, a wrong path and a refused address give their failure texts and
// leave the facade disconnected. Also the model and port lists, the custom entry,
// deleting a user model with a real long right press, and the language menu.
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <memory>

#include "AddUserDlg.h"
#include "LidarModelFile.h"
#include "QComCheckBox.h"
#include "TarselApplication.h"
#include "TarselGlobal.h"
#include "TarselLoginDlg.h"
#include "TarselSettings.h"
#include "facade/CQuorvel.h"
#include "sim/SerialLidarSimulator.h"
#include "sim/net/NetLidarSimulator.h"
#include "support/AppSandbox.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/FreePort.h"
#include "support/MessageBoxWatcher.h"
#include "support/SimulatedPresets.h"
#include "support/StartupSettings.h"
#include "support/UndefinedForms.h"

namespace {

// Collects the entry texts in index order, so a whole list, custom entry included, can be compared
// with one QCOMPARE; an empty box gives an empty list.
QStringList items(QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
  return list;
}

// The preset names expected at the top of the model box, in this order, when no preset file sits
// beside the program; the tests append the user models and the custom entry after them.
const QStringList kBuiltIn{"QM23", "QM32", "QM05", "QM20", "QM13", "QM19", "QM06", "QM31", "QM35", "QM28"};

// Runs `step` on each top-level widget of type T that becomes visible, once.
template <typename T>
class WindowDriver {
 public:
  // The timer keeps polling every top-level widget for as long as the driver lives, and QTimer
  // also fires inside nested event loops, so a step can act on a window that was opened while the
  // test itself is still blocked in a call.
  explicit WindowDriver(std::function<void(T*)> step) : step_(std::move(step)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<T*>(widget);
        // qobject_cast leaves out every widget that is not a T, and hidden windows and windows
        // already handled are skipped, so each window gets its step once even if it stays visible
        // across many ticks.
        if (window && window->isVisible() && !handled_.contains(window)) {
          // The window is recorded before step_ runs, so a later tick that fires while the step is
          // still spinning an event loop does not step the same window again.
          handled_ << window;
          step_(window);
        }
      }
    });
    timer_.start(20);
  }
  // Counts the distinct windows stepped so far; the tests use it to prove that the expected dialog
  // really appeared.
  int count() const { return handled_.size(); }

 private:
  std::function<void(T*)> step_;
  QList<QObject*> handled_;
  // Members are destroyed in reverse order, so timer_ goes first and stops calling the lambda
  // before handled_ and step_, which the lambda uses, are destroyed.
  QTimer timer_;
};

}  // namespace

// A Qt Test object: qExec runs the private slots in declaration order, calling init before and
// cleanup after each test function and each data row, and each *_data slot feeds rows to the slot
// that has the same name.
class TestLoginDialog : public QObject {
  Q_OBJECT

 public:
  // Holds the application created in main, which owns the lidar facade shared by every test, so
  // the application must outlive this object.
  explicit TestLoginDialog(TarselApplication& app) : app_(app) {}

 private:
  TarselApplication& app_;
  // Replaced by each openDialog and reset in cleanup, so every test starts from a freshly built
  // dialog.
  std::unique_ptr<TarselLoginDlg> dialog_;

  // The one facade for the whole run; because state would carry over between tests, init and
  // cleanup disconnect it.
  CQuorvel* lidar() { return app_.lidar(); }
  // Looked up by object name on every call. dialog_ must already be open, and a name the dialog
  // lacks gives null.
  QComCheckBox* portBox() { return dialog_->findChild<QComCheckBox*>("portcomboBox"); }
  QComCheckBox* modelBox() { return dialog_->findChild<QComCheckBox*>("modelcomboBox"); }
  QPushButton* okButton() { return dialog_->findChild<QPushButton*>("okBtn"); }
  QMessageBox* errorBox() { return dialog_->findChild<QMessageBox*>("errorBox"); }
  TarselSettings* settings() { return TarselSettings::instance(); }

  // The dialog has no parent, so it is top-level. Assigning a new one destroys any earlier dialog.
  // A failing QVERIFY here returns only from this helper, but the test is still marked failed.
  void openDialog() {
    dialog_ = std::make_unique<TarselLoginDlg>(nullptr);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
  }
  // The port is typed as edit text rather than picked from the list, so any path or host:port can
  // be used. The model must be an exact list entry; findText returns -1 otherwise.
  void choose(const QString& port, const QString& model) {
    portBox()->setEditText(port);
    const int index = modelBox()->findText(model);
    QVERIFY2(index >= 0, qPrintable(model));
    modelBox()->setCurrentIndex(index);
  }
  // The click is delivered synchronously, and the tests check the results right after it, so they
  // expect the whole connection attempt to finish while the click is being handled.
  void pressOk() { QTest::mouseClick(okButton(), Qt::LeftButton); }
  static QString presetFolder() { return QCoreApplication::applicationDirPath(); }
  // Removes every .json file in the program folder, not only the files these tests wrote, so the
  // model box falls back to the built-in presets.
  void removePresets() {
    for (const QString& file : QDir(presetFolder()).entryList({"*.json"}, QDir::Files)) {
      QFile::remove(QDir(presetFolder()).filePath(file));
    }
  }

 private slots:
  // Runs before every test and data row. It drops the connection, the preset files and the user
  // models file, and clears the saved port, model and language, so each dialog opens with the
  // built-ins only and nothing saved.
  void init() {
    lidar()->disconnecting();
    removePresets();
    QFile::remove(TarselGlobal::userModelsFile());
    settings()->remove("Universal/port");
    settings()->remove("Universal/lidarmode");
    settings()->remove("Universal/language");
  }

  // The error box is hidden while the dialog that owns it still exists; then the dialog is
  // destroyed, and the facade is disconnected in case a test connected it.
  void cleanup() {
    if (dialog_ && errorBox()) errorBox()->hide();
    dialog_.reset();
    lidar()->disconnecting();
  }

  // After the last test, removes preset files written by the tests that ran; the user models file
  // is left alone here.
  void cleanupTestCase() { removePresets(); }

  // With no preset file and no saved model, init's state yields the built-ins followed by the
  // custom entry, with the first entry selected.
  void formAndStartState() {
    openDialog();
    QVERIFY(dialog_->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog_->windowTitle(), QString("QUORVEL"));
    QVERIFY(portBox()->isEditable());
    QVERIFY(!modelBox()->isEditable());
    QCOMPARE(modelBox()->maxVisibleItems(), 20);
    QVERIFY(errorBox() && !errorBox()->isVisible());
    QCOMPARE(errorBox()->textFormat(), Qt::PlainText);
    QCOMPARE(items(modelBox()), (kBuiltIn + QStringList{"自定义"}));
    QCOMPARE(modelBox()->currentIndex(), 0);
  }

  // The port is saved as "before" first, so the later check proves that a successful OK overwrites
  // it with the typed path.
  void connectsOverPseudoTerminal() {
    sim::SerialLidarSimulator lidarSim(simulatedQm05());
    // startPty returns the device path of the simulated lidar; an empty string means it could not
    // start.
    const QString path = QString::fromStdString(lidarSim.startPty());
    QVERIFY(!path.isEmpty());
    settings()->setValue("Universal/port", "before");
    openDialog();
    choose(path, "QM05");
    pressOk();
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QVERIFY(!errorBox()->isVisible());
    QVERIFY(okButton()->isEnabled());
    QCOMPARE(lidar()->port, path.toStdString());
    QCOMPARE(lidar()->isNetwork, 0);
    // In serial mode baudrateOrPort carries the baud rate; compare the TCP test, where the same
    // field carries the TCP port.
    QCOMPARE(lidar()->baudrateOrPort, 230400u);
    QCOMPARE(lidar()->sampleRate.load(), 9);
    QCOMPARE(lidar()->lidarType, int(LidarTypeTriangle));
    QCOMPARE(lidar()->modelCode, 5);
    QVERIFY(!lidar()->singleChannel);
    QCOMPARE(lidar()->lidarModel.lidarName, std::string("QM05"));
    // Identified: the device's model code and serial came over the wire.
    QCOMPARE(lidar()->deviceModel.load(), 5);
    QCOMPARE(lidar()->serialNumber.load(), std::string("2024061500000001"));
    // Port and model are saved only after success; the failures test expects "before" to survive.
    QCOMPARE(settings()->value("Universal/port").toString(), path);
    QCOMPARE(settings()->value("Universal/lidarmode").toString(), QString("QM05"));
  }

  void connectsOverLoopbackTcp() {
    sim::SerialLidarSimulator lidarSim(simulatedQm05());
    const uint16_t port = lidarSim.startTcp();
    QVERIFY(port != 0);
    openDialog();
    const QString typed = QString("127.0.0.1:%1").arg(port);
    choose(typed, "QM05");
    pressOk();
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(lidar()->port, std::string("127.0.0.1"));
    QCOMPARE(lidar()->isNetwork, 1);
    QCOMPARE(lidar()->baudrateOrPort, uint32_t(port));
    QCOMPARE(lidar()->lidarModel.baudrate, int(port));
    QCOMPARE(lidar()->deviceModel.load(), 5);
    QCOMPARE(settings()->value("Universal/port").toString(), typed);
  }

  void connectsToNetworkLidar() {
    // freePort(SOCK_DGRAM) picks a UDP port that the simulator then uses as its data port; 0 means
    // none was found.
    const uint16_t dataPort = freePort(SOCK_DGRAM);
    QVERIFY(dataPort != 0);
    std::unique_ptr<sim::NetLidarSimulator> net = sim::startOnOwnLoopbackAddress(101, dataPort);
    QVERIFY(net);
    QString error;
    // The network model is written to the user models file before the dialog opens, because the
    // model list is read when the dialog is built.
    QVERIFY(LidarModelFile::append(TarselGlobal::userModelsFile(), simulatedNetworkModel(), &error));
    openDialog();
    const QString typed = QString("%1:%2").arg(QString::fromStdString(net->address())).arg(dataPort);
    choose(typed, "NetLidar");
    pressOk();
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(lidar()->port, net->address());
    QCOMPARE(lidar()->isNetwork, 1);
    QCOMPARE(lidar()->lidarType, int(LidarTypeNetwork));
    QCOMPARE(lidar()->baudrateOrPort, uint32_t(dataPort));
    QCOMPARE(lidar()->deviceModel.load(), 200);
    // A connection count above zero shows that the simulator itself was contacted, not merely that
    // the facade recorded the settings.
    QVERIFY(net->connectionCount() > 0);
    // The facade is disconnected before the simulator stops, so the driver does not talk to a
    // vanished peer during cleanup.
    lidar()->disconnecting();
    net->stop();
  }

  void failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // "%1" stands for the address typed
    QTest::addColumn<QString>("detail");  // the driver's text; empty: not compared
    QTest::newRow("silent lidar") << "silent"
                                  << "获取设备信息失败"
                                  << "";
    QTest::newRow("wrong path") << "path"
                                << "打开串口失败"
                                << "No such file or directory";
    QTest::newRow("refused address") << "refused"
                                     << "地址 %1 的雷达没有应答"
                                     << "No server is listening at remote address.";
    QTest::newRow("silent network lidar") << "silent network"
                                          << "地址 %1 的雷达没有应答"
                                          << "";
  }

  // Each row reaches the same failure path in its own way. lidarSim is built in every row but only
  // started for the silent row; net exists only in the silent network row.
  void failures() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    sim::SerialLidarSimulator lidarSim(simulatedQm05());
    std::unique_ptr<sim::NetLidarSimulator> net;
    QString port;
    QString model = "QM05";
    if (kind == "silent") {
      port = QString::fromStdString(lidarSim.startPty());
      // The device exists and opens, but after setSilent the lidar sends no answer, so the failure
      // comes from asking for the device information.
      lidarSim.setSilent(true);
    } else if (kind == "path") {
      // A path inside a temp subfolder the test never creates, so opening it fails with the
      // system's no-such-file error.
      port = QDir::temp().filePath("tarsel-no-such-dir/ttySIM0");
    } else if (kind == "refused") {
      // A port that was free when freePort checked it, so nothing listens there and the connection
      // is refused.
      port = QString("127.0.0.1:%1").arg(freePort(SOCK_STREAM));
    } else {
      // A network lidar that takes the connection and answers nothing.
      net = sim::startOnOwnLoopbackAddress(131);
      QVERIFY(net);
      net->removeAllKeys();
      QString error;
      QVERIFY(LidarModelFile::append(TarselGlobal::userModelsFile(), simulatedNetworkModel(), &error));
      port = QString("%1:%2").arg(QString::fromStdString(net->address())).arg(8000);
      model = "NetLidar";
    }
    if (reason.contains("%1")) reason = reason.arg(port);
    // Saved as "before" so the test can prove that a failed OK does not store the typed port.
    settings()->setValue("Universal/port", "before");
    openDialog();
    choose(port, model);

    // The dialog's event loop keeps running while the lidar is asked: the inputs are
    // locked, and closing is refused until the answer is in.
    bool sawLocked = false;
    bool stayedOpen = false;
    // Runs 50 ms after being scheduled, while the click is still being handled. It records whether
    // all inputs are disabled, then tries reject and records whether the dialog survived it. Only
    // the silent row asserts both facts.
    QTimer::singleShot(50, dialog_.get(), [&] {
      sawLocked = !okButton()->isEnabled() && !portBox()->isEnabled() && !modelBox()->isEnabled();
      dialog_->reject();
      stayedOpen = dialog_->isVisible();
    });
    pressOk();
    if (kind == "silent") QVERIFY(sawLocked && stayedOpen);

    QVERIFY(dialog_->isVisible());
    QVERIFY(dialog_->result() != QDialog::Accepted);
    QVERIFY(errorBox()->isVisible());
    QCOMPARE(errorBox()->windowTitle(), QString("初始化雷达"));
    const QString text = errorBox()->text();
    // The full text is built as the fixed prefix, then the reason, then the detail in parentheses,
    // then the fixed suffix. Rows with an empty detail check only this frame, because the driver's
    // wording is not fixed.
    QVERIFY2(text.startsWith("初始化雷达失败: " + reason + "("), qPrintable(text));
    QVERIFY(text.endsWith(")！！"));
    if (!detail.isEmpty()) QCOMPARE(text, "初始化雷达失败: " + reason + "(" + detail + ")！！");
    QCOMPARE(errorBox()->textFormat(), Qt::PlainText);
    // After a failure, the inputs are unlocked again so the user can retry.
    QVERIFY(okButton()->isEnabled() && portBox()->isEnabled());
    QCOMPARE(settings()->value("Universal/port").toString(), QString("before"));
    // The facade was disconnected: no driver is left to describe an error.
    QCOMPARE(QString::fromUtf8(lidar()->DescribeError()), QString());
    QVERIFY(!lidar()->isScanning);
  }

  // A user who may not open the serial device is told that rights are missing and
  // which group holds them. Root may open anything, so the dialog then runs as the
  // user "nobody" in a child process; the device is set up as the system sets up a
  // serial port: root's, read and write for the group "dialout".
  void refusedPortNamesTheGroupThatOwnsIt() {
    // The device is made unopenable for the user who will run the dialog. As root, it gets owner
    // root, group dialout (or gid 0 if there is no such group) and mode 0660. Otherwise it gets
    // 0060: Unix checks only the owner bits for the owner, so even group membership does not help.
    sim::SerialLidarSimulator lidarSim(simulatedQm05());
    QVERIFY(!lidarSim.startPty().empty());
    const std::string device = lidarSim.devicePath();
    if (::geteuid() == 0) {
      const group* dialout = ::getgrnam("dialout");
      QVERIFY(::chown(device.c_str(), 0, dialout ? dialout->gr_gid : 0) == 0);
      QVERIFY(::chmod(device.c_str(), 0660) == 0);
    } else {
      QVERIFY(::chmod(device.c_str(), 0060) == 0);  // not even its owner may open it
    }
    // The owning group is read back from the device rather than assumed, so the expected message
    // matches whatever group the chown or the system left there.
    struct stat info {};
    QVERIFY(::stat(device.c_str(), &info) == 0);
    const group* owner = ::getgrgid(info.st_gid);
    QVERIFY(owner);

    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Starts this same executable with --open-as-user; main hands that mode to openAsUser, which
    // prints the error box text to standard output.
    child.start(QCoreApplication::applicationFilePath(), {"--open-as-user", QString::fromStdString(device)});
    QVERIFY(child.waitForFinished(120000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    // Exit code 0 means the error box was shown and printed. On any other result the message
    // includes the output and up to the last 2000 characters of stderr.
    QVERIFY2(child.exitCode() == 0, qPrintable(said + child.readAllStandardError().right(2000)));
    QCOMPARE(said, QString("初始化雷达失败: 打开串口失败(Permission denied: the user needs the rights to %1, "
                           "for example membership of the group \"%2\" that owns it)！！")
                       .arg(QString::fromStdString(device), QString::fromUtf8(owner->gr_name)));
  }

  // After a failure the next OK starts from scratch and can succeed.
  void okAgainAfterFailure() {
    sim::SerialLidarSimulator lidarSim(simulatedQm05());
    const QString path = QString::fromStdString(lidarSim.startPty());
    lidarSim.setSilent(true);
    openDialog();
    choose(path, "QM05");
    pressOk();
    QVERIFY(errorBox()->isVisible());
    // The error box is hidden before the second press so that it cannot stand in the way.
    errorBox()->hide();
    lidarSim.setSilent(false);
    pressOk();
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    QCOMPARE(lidar()->deviceModel.load(), 5);
  }

  // Input checked before any connection starts: an empty port, and TCP ports outside 1..65535,
  // both 70000 and 0, are refused with a box.
  void refusedBeforeConnecting_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("no port") << ""
                             << "QM05"
                             << "端口"
                             << "无雷达端口！";
    QTest::newRow("port beyond 65535") << "127.0.0.1:70000"
                                       << "QM05"
                                       << "端口"
                                       << "网络端口无效：127.0.0.1:70000";
    QTest::newRow("port 0") << "127.0.0.1:0"
                            << "QM05"
                            << "端口"
                            << "网络端口无效：127.0.0.1:0";
  }

  void refusedBeforeConnecting() {
    QFETCH(QString, port);
    QFETCH(QString, model);
    QFETCH(QString, title);
    QFETCH(QString, message);
    MessageBoxWatcher boxes;
    openDialog();
    choose(port, model);
    // A marker value: if the facade's port still reads "untouched" after OK, the dialog never
    // handed the input to the facade.
    lidar()->port = "untouched";
    pressOk();
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, title);
    QCOMPARE(boxes.seen().first().text, message);
    QCOMPARE(lidar()->port, std::string("untouched"));
    QVERIFY(dialog_->result() != QDialog::Accepted);
    QVERIFY(okButton()->isEnabled());
    // The model was never saved, because init removed the key and a refused OK writes nothing.
    QVERIFY(!settings()->contains("Universal/lidarmode"));
  }

  void presetsBesideTheProgram() {
    // The files are read in name order, a.json before b.json; a.json starts with a UTF-8 byte
    // order mark, and the broken file is skipped without harm to the rest.
    QVERIFY(writeAll(presetFolder() + "/b.json", R"([{"lidarName":"B1"},{"lidarName":"B2"}])"));
    QVERIFY(writeAll(presetFolder() + "/a.json", "\xEF\xBB\xBF[{\"lidarName\":\"A1\"}]"));
    QVERIFY(writeAll(presetFolder() + "/broken.json", "{"));
    QVERIFY(writeAll(TarselGlobal::userModelsFile(), R"([{"lidarName":"Mine"}])"));
    settings()->setValue("Universal/lidarmode", "B2");
    openDialog();
    // Once any preset file exists, its models replace the built-ins; user models follow, and the
    // custom entry stays last.
    QCOMPARE(items(modelBox()), (QStringList{"A1", "B1", "B2", "Mine", "自定义"}));
    QCOMPARE(modelBox()->currentText(), QString("B2"));
  }

  // A saved model is selected only if some list entry carries its name; otherwise the selection
  // falls back to the first entry, QM23.
  void savedModelIsSelected_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("current");
    QTest::newRow("a preset") << "QM35"
                              << "QM35";
    QTest::newRow("a user model") << "Mine"
                                  << "Mine";
    QTest::newRow("a model no file defines") << "Gone"
                                             << "QM23";
  }

  void savedModelIsSelected() {
    QFETCH(QString, saved);
    QFETCH(QString, current);
    QVERIFY(writeAll(TarselGlobal::userModelsFile(), R"([{"lidarName":"Mine"}])"));
    settings()->setValue("Universal/lidarmode", saved);
    openDialog();
    QCOMPARE(items(modelBox()), (kBuiltIn + QStringList{"Mine", "自定义"}));
    QCOMPARE(modelBox()->currentText(), current);
  }

  void customEntry_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("a model is added") << true;
    QTest::newRow("cancelled") << false;
  }

  void customEntry() {
    QFETCH(bool, accept);
    // Index 3 (QM20) is made current first, so the cancelled row can show that cancelling does not
    // return to the model chosen before.
    QVERIFY(writeAll(TarselGlobal::userModelsFile(), R"([{"lidarName":"Mine"}])"));
    MessageBoxWatcher boxes;
    openDialog();
    modelBox()->setCurrentIndex(3);
    // The step is deferred with singleShot(0) so the add dialog finishes showing before its
    // buttons are clicked. Either Cancel is clicked, or a name is typed and OK is clicked.
    WindowDriver<AddUserDlg> adder([&](AddUserDlg* add) {
      QTimer::singleShot(0, add, [add, accept] {
        if (!accept) {
          add->findChild<QPushButton*>("cancelBtn")->click();
          return;
        }
        add->findChild<QLineEdit*>("lidarNameLineEdit")->setText("Fresh");
        add->findChild<QPushButton*>("okBtn")->click();
      });
    });
    // Choosing the custom entry opens the add dialog while setCurrentIndex is still running, so
    // the driver has to handle it from the timer inside that nested loop.
    modelBox()->setCurrentIndex(modelBox()->count() - 1);  // the custom entry opens the add dialog
    QCOMPARE(adder.count(), 1);
    if (accept) {
      QCOMPARE(items(modelBox()), (kBuiltIn + QStringList{"Mine", "Fresh", "自定义"}));
      QCOMPARE(modelBox()->currentText(), QString("Fresh"));
      // Exactly one box, the success message, is shown after adding.
      QCOMPARE(boxes.texts(), QStringList{"添加成功"});
      // The file now holds Mine plus the newly added Fresh.
      QCOMPARE(LidarModelFile::readModels(TarselGlobal::userModelsFile()).size(), 2);
    } else {
      QCOMPARE(items(modelBox()), (kBuiltIn + QStringList{"Mine", "自定义"}));
      // On cancel, the last model in the list (index count-2) becomes current rather than index 3,
      // which was current before.
      QCOMPARE(modelBox()->currentText(), QString("Mine"));  // the last model, not the one before
    }
  }

  // A 1000 ms hold does nothing, while a 2300 ms hold starts a delete. A preset cannot be deleted
  // and gets a refusal box; a user model gets the question, and is deleted when the answer is Yes.
  void longRightPress_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("short hold on a user model")
        << "Mine" << 1000 << QStringList{} << (kBuiltIn + QStringList{"Mine", "Other", "自定义"});
    QTest::newRow("long hold on a preset") << "QM05" << 2300 << QStringList{"默认雷达型号不能删除"}
                                           << (kBuiltIn + QStringList{"Mine", "Other", "自定义"});
    QTest::newRow("long hold on a user model") << "Mine" << 2300 << QStringList{"是否删除当前雷达型号？"}
                                               << (kBuiltIn + QStringList{"Other", "自定义"});
  }

  void longRightPress() {
    QFETCH(QString, current);
    QFETCH(int, holdMs);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, left);
    QVERIFY(writeAll(TarselGlobal::userModelsFile(), R"([{"lidarName":"Mine"},{"lidarName":"Other"}])"));
    // The watcher is built with QMessageBox::Yes, the answer this test expects the delete question
    // to receive.
    MessageBoxWatcher boxes(QMessageBox::Yes);
    openDialog();
    modelBox()->setCurrentIndex(modelBox()->findText(current));
    QTest::mousePress(modelBox(), Qt::RightButton);
    // The last argument delays the release by holdMs, so the press lasts that long.
    QTest::mouseRelease(modelBox(), Qt::RightButton, Qt::NoModifier, QPoint(), holdMs);
    QCOMPARE(boxes.texts(), messages);
    QCOMPARE(items(modelBox()), left);
    QStringList stored;
    for (const LidarModel& m : LidarModelFile::readModels(TarselGlobal::userModelsFile())) {
      stored << QString::fromStdString(m.lidarName);
    }
    // Everything between the built-ins and the custom entry must equal the file's contents. For
    // example, a 12-entry left gives mid(10, 1) = {"Other"}.
    QCOMPARE(stored, (left.mid(kBuiltIn.size(), left.size() - kBuiltIn.size() - 1)));
    // A list of 12 entries means Mine was deleted; the selection then rests on QM28, which stood
    // just before it.
    if (left.size() < kBuiltIn.size() + 3) QCOMPARE(modelBox()->currentText(), QString("QM28"));
  }

  void failedDeleteKeepsModel() {
    const QByteArray content = R"([{"lidarName":"Mine"}])";
    QVERIFY(writeAll(TarselGlobal::userModelsFile(), content));
    MessageBoxWatcher boxes(QMessageBox::Yes);
    openDialog();
    modelBox()->setCurrentIndex(modelBox()->findText("Mine"));
    {
      // The delete is attempted while limit exists; the checks after the block expect the rewrite
      // of the file to have failed.
      FileSizeLimit limit(2);
      QTest::mousePress(modelBox(), Qt::RightButton);
      QTest::mouseRelease(modelBox(), Qt::RightButton, Qt::NoModifier, QPoint(), 2300);
    }
    // Two boxes appear: the delete question, then the error box that carries the reason in plain
    // text.
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(1).title, QString("严重错误"));
    QVERIFY(boxes.seen().at(1).text.startsWith("抱歉，雷达型号删除失败。\n错误原因："));
    QCOMPARE(boxes.seen().at(1).format, Qt::PlainText);
    QCOMPARE(modelBox()->currentText(), QString("Mine"));
    // The file's bytes are unchanged, so a failed rewrite lost nothing.
    QCOMPARE(readAll(TarselGlobal::userModelsFile()), content);
  }

  // A user model whose name begins with U+FEFF is listed by that name, and a long
  // right press deletes it from the file: a name that lost the mark on its way into
  // the list would match no entry there.
  void deletesAModelNamedWithAByteOrderMark() {
    QVERIFY(writeAll(TarselGlobal::userModelsFile(),
                     "[{\"lidarName\":\"\xEF\xBB\xBF"
                     "Mine\"},{\"lidarName\":\"Other\"}]"));
    MessageBoxWatcher boxes(QMessageBox::Yes);
    openDialog();
    // The name is searched with U+FEFF kept at its front; without the mark, findText would not
    // match.
    const int index = modelBox()->findText(QString(QChar(0xFEFF)) + "Mine");
    QVERIFY(index >= 0);
    modelBox()->setCurrentIndex(index);
    QTest::mousePress(modelBox(), Qt::RightButton);
    QTest::mouseRelease(modelBox(), Qt::RightButton, Qt::NoModifier, QPoint(), 2300);
    QCOMPARE(boxes.texts(), QStringList{"是否删除当前雷达型号？"});
    QCOMPARE(items(modelBox()), (kBuiltIn + QStringList{"Other", "自定义"}));
    const QVector<LidarModel> left = LidarModelFile::readModels(TarselGlobal::userModelsFile());
    QCOMPARE(left.size(), 1);
    // The remaining entry must be Other, read back with the same naming helper.
    QCOMPARE(LidarModelFile::nameOf(left[0]), QString("Other"));
  }

  // Files edited by hand may hold escapes or numbers JSON does not define, which
  // loaded before as Qt's reader reads them: their models are listed, a preset's as
  // a user file's. Deleting a user model from such a file would not write them back
  // as they are, so the delete is refused with a message that names the entry, and
  // file and list stay as they were.
  void modelsWithUndefinedFormsAreListedButNotDeleted_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("listed");
    // The rows are every undefined escape plus only the first undefined number form.
    for (const UndefinedFormEntry& row : undefinedEscapeEntries() + undefinedNumberEntries().mid(0, 1))
      QTest::newRow(row.tag) << row.entry << row.name;
  }
  void modelsWithUndefinedFormsAreListedButNotDeleted() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, listed);
    // The same entry goes into a preset file and, as second entry, into the user file, so both
    // sources list it under the same name.
    QVERIFY(writeAll(presetFolder() + "/hand.json", "[" + entry + "]"));
    const QByteArray content = "[{\"lidarName\":\"Mine\"},\n" + entry + "]";
    QVERIFY(writeAll(TarselGlobal::userModelsFile(), content));
    MessageBoxWatcher boxes(QMessageBox::Yes);
    openDialog();
    // Because a preset file exists, the built-ins are absent: the preset's model, then the user's
    // Mine and its second entry, then the custom entry.
    QCOMPARE(items(modelBox()), (QStringList{listed, "Mine", listed, "自定义"}));
    // Index 1 is Mine. Deleting it would rewrite the file, including the second entry, so it is
    // refused with a message naming the file and entry 2.
    modelBox()->setCurrentIndex(1);
    QTest::mousePress(modelBox(), Qt::RightButton);
    QTest::mouseRelease(modelBox(), Qt::RightButton, Qt::NoModifier, QPoint(), 2300);
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen().at(0).text, QString("是否删除当前雷达型号？"));
    QCOMPARE(boxes.seen().at(1).title, QString("严重错误"));
    const QString text = boxes.seen().at(1).text;
    QVERIFY2(text.contains("userModels.json") && text.contains("第 2 个条目"), qPrintable(text));
    QCOMPARE(items(modelBox()), (QStringList{listed, "Mine", listed, "自定义"}));
    QCOMPARE(modelBox()->currentText(), QString("Mine"));
    QCOMPARE(readAll(TarselGlobal::userModelsFile()), content);
  }

  void portList_data() {
    QTest::addColumn<QStringList>("reported");  // name:vvvv:pppp, or a bare name without ids
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("current");
    // Entries with the ids 10c4:ea60 move to the front, in reverse report order, and the rest keep
    // their order. Current is the first reported port, not the first listed; the last row shows
    // that a different product id is not moved.
    QTest::newRow("no bridge") << QStringList{"/dev/ttyS0", "/dev/ttyACM0"}
                               << QStringList{"/dev/ttyS0", "/dev/ttyACM0"} << "/dev/ttyS0";
    QTest::newRow("bridge reported last")
        << QStringList{"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0:10c4:ea60"}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyACM0"} << "/dev/ttyS0";
    QTest::newRow("two bridges") << QStringList{"/dev/ttyUSB0:10c4:ea60", "/dev/ttyS0",
                                                "/dev/ttyUSB1:10c4:ea60"}
                                 << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyS0"}
                                 << "/dev/ttyUSB0";
    QTest::newRow("same vendor, other product") << QStringList{"/dev/ttyS0", "/dev/ttyUSB0:10c4:ea70"}
                                                << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << "/dev/ttyS0";
  }

  void portList() {
    QFETCH(QStringList, reported);
    QFETCH(QStringList, listed);
    QFETCH(QString, current);
    QVector<TarselLoginDlg::PortEntry> ports;
    for (const QString& text : reported) {
      const QStringList parts = text.split(':');
      TarselLoginDlg::PortEntry entry;
      entry.name = parts[0];
      entry.hasIds = parts.size() == 3;
      if (entry.hasIds) {
        // The ids are parsed as hexadecimal; a bare name carries no ids, and hasIds stays false.
        entry.vendor = static_cast<quint16>(parts[1].toUInt(nullptr, 16));
        entry.product = static_cast<quint16>(parts[2].toUInt(nullptr, 16));
      }
      ports << entry;
    }
    QComCheckBox box;
    box.setEditable(true);
    // Typed text is set first to show that fillPortBox replaces it with a listed port.
    box.setEditText("typed address");
    TarselLoginDlg::fillPortBox(&box, ports);
    QCOMPARE(items(&box), listed);
    QCOMPARE(box.currentText(), current);
  }

  // A host or host:port is restored as saved; a device path only if the device exists; a bare name
  // never.
  void savedPortIsRestored_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("restored");
    QTest::newRow("an address and port") << "10.0.0.5:9000" << true;
    QTest::newRow("an address") << "192.168.1.20" << true;
    QTest::newRow("a device path that is there") << "pty" << true;
    QTest::newRow("a device path that is gone") << "/dev/tarsel-gone-ttyUSB7" << false;
    QTest::newRow("a name") << "COM3" << false;
  }

  void savedPortIsRestored() {
    QFETCH(QString, saved);
    QFETCH(bool, restored);
    sim::SerialLidarSimulator lidarSim(simulatedQm05());
    // "pty" stands in for a live pseudo-terminal path, so that row tests a device that really
    // exists.
    if (saved == "pty") saved = QString::fromStdString(lidarSim.startPty());
    settings()->setValue("Universal/port", saved);
    openDialog();
    QCOMPARE(portBox()->currentText() == saved, restored);
  }

  // A left press on the port box lists the ports again; a typed text goes with it.
  void leftPressRefreshesPorts() {
    openDialog();
    portBox()->setEditText("10.0.0.5");
    // The arrow's rectangle is taken from the style, so the press lands on the arrow of an
    // editable box wherever the style draws it.
    QStyleOptionComboBox option;
    option.initFrom(portBox());
    option.editable = true;
    const QRect arrow =
        portBox()->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, portBox());
    QTest::mousePress(portBox(), Qt::LeftButton, Qt::NoModifier, arrow.center());
    QVERIFY(portBox()->currentText() != "10.0.0.5");
    // The popup that the press opened is closed before the release is sent.
    portBox()->hidePopup();
    QTest::mouseRelease(portBox(), Qt::LeftButton, Qt::NoModifier, arrow.center());
  }

  void languageMenu() {
    // The saved language uses the form code-name, for example "en-English"; the English action
    // must start out checked and be the default action.
    settings()->setValue("Universal/language", "en-English");
    MessageBoxWatcher boxes;
    openDialog();
    auto* button = dialog_->findChild<QToolButton*>("LanguageBtn");
    QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QVERIFY(button->menu());
    const QList<QAction*> actions = button->menu()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->objectName(), QString("zh_CN"));
    QCOMPARE(actions[0]->text(), QString("简体中文"));
    QCOMPARE(actions[1]->objectName(), QString("en"));
    QCOMPARE(actions[1]->data().toString(), QString("English"));
    for (QAction* action : actions) QVERIFY(!action->icon().isNull());
    QVERIFY(!actions[0]->isChecked());
    QVERIFY(actions[1]->isChecked());
    QCOMPARE(button->defaultAction(), actions[1]);

    // Triggering the Chinese action saves it in the same form and shows one box saying that a
    // restart is needed.
    actions[0]->trigger();
    QVERIFY(actions[0]->isChecked());
    QCOMPARE(settings()->value("Universal/language").toString(), QString("zh_CN-简体中文"));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QString("重启生效"));
    QCOMPARE(boxes.seen().first().text, QString("软件语言包已更改，重启软件生效！"));
  }

  void draggedByItsBody() {
    openDialog();
    dialog_->move(200, 200);
    const QPoint start = dialog_->pos();
    QWidget* title = dialog_->findChild<QWidget*>("labTitle");
    const QPoint at = title->rect().center();
    QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, at);
    // The move event is built by hand so that it carries the left button as held, which dragging
    // needs.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(40, 15)), title->mapToGlobal(at + QPoint(40, 15)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title, &move);
    QTest::mouseRelease(title, Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 15));
    // The dialog moves by exactly the drag offset, (40, 15).
    QCOMPARE(dialog_->pos(), start + QPoint(40, 15));
  }
};

// The child of refusedPortNamesTheGroupThatOwnsIt: the dialog, as "nobody" when
// started by root, answered with the port; prints the failure box's text.
int openAsUser(int argc, char** argv) {
  // Supplementary groups, then the gid, then the uid are dropped in that order, because after
  // setuid the process may no longer change its groups; failure returns 2. A non-root process
  // skips this step.
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    return 2;
  }
  qputenv("HOME", QDir::tempPath().toLocal8Bit());
  AppSandbox sandbox;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  turnOffStartupManual(argv[0]);
  // The application sees only the program name, so --open-as-user and the path never reach it; the
  // path is taken from argv[2] directly.
  int appArgc = 1;
  TarselApplication app(appArgc, argv);
  TarselLoginDlg dialog(nullptr);
  dialog.show();
  dialog.findChild<QComCheckBox*>("portcomboBox")->setEditText(QString::fromLocal8Bit(argv[2]));
  auto* models = dialog.findChild<QComCheckBox*>("modelcomboBox");
  models->setCurrentIndex(models->findText("QM05"));
  QTest::mouseClick(dialog.findChild<QPushButton*>("okBtn"), Qt::LeftButton);
  auto* box = dialog.findChild<QMessageBox*>("errorBox");
  // 3 means no visible error box appeared after OK, so there was nothing to print.
  if (!box || !box->isVisible()) return 3;
  std::printf("%s\n", box->text().toUtf8().constData());
  return argc > 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  // The child mode is chosen before any sandbox or application is created, because openAsUser
  // builds its own.
  if (argc >= 3 && qstrcmp(argv[1], "--open-as-user") == 0) return openAsUser(argc, argv);
  AppSandbox sandbox;
  // A Chinese system: the program's own (source) texts show.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  turnOffStartupManual(argv[0]);
  // The application gets only the program name, while qExec receives the real arguments, so Qt
  // Test options such as test function names go to Qt Test.
  int appArgc = 1;
  TarselApplication app(appArgc, argv);
  TestLoginDialog test(app);
  return QTest::qExec(&test, argc, argv);
}

#include "tst_login_dialog.moc"
