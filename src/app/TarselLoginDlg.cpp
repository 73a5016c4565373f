/*
 * Builds and runs the connection dialog. The constructor fills the port list, the preset and user
 * model lists, the remembered port and the language menu in that order. Model names map to models
 * in two maps, and the last list item opens the dialog that defines a new model. OK checks the
 * port text, writes port and model into the facade, and connects on a worker thread while a local
 * event loop keeps the dialog painted; the initializing flag set meanwhile is what makes closing
 * refused. Settings keep the model, the language and, only after a successful connect, the port.
 */
#include "TarselLoginDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QSerialPortInfo>
#include <QStyleFactory>
#include <QTimer>
#include <atomic>
#include <thread>

#include "AddUserDlg.h"
#include "LanguageEntry.h"
#include "LidarModelFile.h"
#include "LidarModelSetup.h"
#include "PlainMessageBox.h"
#include "TarselApplication.h"
#include "TarselGlobal.h"
#include "TarselMainWindow.h"
#include "TarselSettings.h"
#include "Utility.h"
#include "facade/CQuorvel.h"
#include "ui_TarselLoginDlg.h"

namespace {

// Null when the running application isn't a TarselApplication; each caller checks for that and
// falls back.
TarselApplication* application() { return qobject_cast<TarselApplication*>(QCoreApplication::instance()); }

}  // namespace

// Without a TarselApplication the settings keys fall back to fixed literals.
TarselLoginDlg::TarselLoginDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::TarselLoginDlg),
      errorBox(this),
      portKey(QStringLiteral("Universal/port")),
      languageKey(application() ? application()->languageSettingsKey()
                                : QStringLiteral("Universal/language")),
      lidarModelKey(application() ? application()->lidarModelSettingsKey()
                                  : QStringLiteral("Universal/lidarmode")) {
  ui->setupUi(this);
  errorBox.setObjectName(QStringLiteral("errorBox"));
  errorBox.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  errorBox.setModal(true);
  errorBox.setStandardButtons(QMessageBox::Yes);
  errorBox.setDefaultButton(QMessageBox::Yes);
  errorBox.setIcon(QMessageBox::Warning);
  // The text carries what the driver or the operating system said.
  errorBox.setTextFormat(Qt::PlainText);
  errorBox.hide();
  initForm();
}

TarselLoginDlg::~TarselLoginDlg() { delete ui; }

void TarselLoginDlg::initForm() {
  // The dialog watches its own events and sets canMove on itself, so eventFilter lets the
  // frameless window be dragged.
  installEventFilter(this);
  setProperty("form", true);
  setProperty("canMove", true);
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);

  ui->labTitle->setText(QString());
  setWindowTitle(QStringLiteral("QUORVEL"));
  QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
  if (fusion) {
    fusion->setParent(this);  // the dialog outlives its use of the style
    setStyle(fusion);
  }
  setStyleSheet(
      QStringLiteral("QWidget#widgetLeft>QAbstractButton{background:none;border-radius:0px;}"
                     "QWidget#widgetMenu>QAbstractButton{border:0px solid "
                     "#FF0000;border-radius:0px;padding:0px;margin:0px;}"));

  initSerialPorts();

  ui->LanguageBtn->setFocusPolicy(Qt::NoFocus);
  ui->LanguageBtn->setPopupMode(QToolButton::InstantPopup);

  initLidarModels();
  initUserModels();
  restorePort();
  initLanguageMenu();
}

// Example of a drag: a left press at global (500,300) on a widget at (400,200) keeps offset
// (100,100), and a move to (520,310) then places it at (420,210). Handled events are consumed;
// other buttons and event types go to the base class.
bool TarselLoginDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget && widget->property("canMove").toBool()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
          dragged = widget;
          dragOffset = mouse->globalPos() - widget->pos();
          return true;
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragged == widget && (mouse->buttons() & Qt::LeftButton)) {
          widget->move(mouse->globalPos() - dragOffset);
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease:
        if (dragged == widget) {
          dragged = nullptr;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Escape reaches reject and a window close reaches closeEvent; both are ignored while initializing
// is set.
void TarselLoginDlg::reject() {
  if (!initializing) QDialog::reject();
}

void TarselLoginDlg::closeEvent(QCloseEvent* event) {
  if (initializing) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QVector<TarselLoginDlg::PortEntry> TarselLoginDlg::availablePorts() {
  QVector<PortEntry> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    PortEntry entry;
    // The device path is what the serial layer opens and what a user recognises.
    entry.name = info.systemLocation();
    entry.hasIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
    entry.vendor = info.vendorIdentifier();
    entry.product = info.productIdentifier();
    ports.append(entry);
  }
  return ports;
}

// Each bridge port is inserted at index 0, so bridge ports sit above the rest in reverse listing
// order: ttyS0, ttyUSB0 (bridge), ttyUSB1 (bridge) gives ttyUSB1, ttyUSB0, ttyS0.
void TarselLoginDlg::fillPortBox(QComboBox* box, const QVector<PortEntry>& ports) {
  box->clear();
  for (const PortEntry& port : ports) {
    if (port.hasIds && port.vendor == kBridgeVendor && port.product == kBridgeProduct) {
      box->insertItem(0, port.name);
    } else {
      box->addItem(port.name);
    }
  }
}

void TarselLoginDlg::initSerialPorts() { fillPortBox(ui->portcomboBox, availablePorts()); }

// A listed port is selected. An address, or an absolute device path that exists, is put back as
// text even when unlisted, which needs an editable box. An empty setting or a vanished path keeps
// the port that fillPortBox made current.
void TarselLoginDlg::restorePort() {
  ui->retranslateUi(this);
  setWindowTitle(QStringLiteral("QUORVEL"));
  const QString saved = TarselSettings::instance()->value(portKey).toString();
  if (saved.isEmpty()) return;
  if (ui->portcomboBox->findText(saved) >= 0) ui->portcomboBox->setCurrentText(saved);
  if (Utility::isIPAddress(saved)) {
    ui->portcomboBox->setCurrentText(saved);
  } else if (saved.startsWith(QLatin1Char('/')) && QFileInfo::exists(saved)) {
    // A device path typed last time (a pseudo-terminal, a port the system does not
    // list) comes back while the device is there.
    ui->portcomboBox->setCurrentText(saved);
  }
}

// The remembered model is selected as soon as the map holds it. A name read twice adds a second
// list item, while the map keeps the model read last.
void TarselLoginDlg::readModelFile(const QString& fileName, QMap<QString, LidarModel>& models) {
  const QString saved = TarselSettings::instance()->value(lidarModelKey).toString();
  for (const LidarModel& model : LidarModelFile::readModels(fileName)) {
    const QString name = LidarModelFile::nameOf(model);
    ui->modelcomboBox->addItem(name);
    models.insert(name, model);
  }
  if (!saved.isEmpty() && models.contains(saved)) ui->modelcomboBox->setCurrentText(saved);
}

// The built-in presets are read only when no preset file beside the executable yielded a model.
void TarselLoginDlg::initLidarModels() {
  ui->modelcomboBox->clear();
  const QString folder = LidarModelFile::presetFolder(QCoreApplication::applicationDirPath());
  for (const QString& file : LidarModelFile::presetFiles(folder)) parseLidarModels(file);
  if (ui->modelcomboBox->count() == 0) parseLidarModels(LidarModelFile::builtInPresets());
}

void TarselLoginDlg::parseLidarModels(QString fileName) { readModelFile(fileName, builtInModels); }

// The user's file is optional; the new-model entry is appended last either way.
void TarselLoginDlg::initUserModels() {
  const QString path = TarselGlobal::userModelsFile();
  if (QFileInfo::exists(path)) readModelFile(path, userModels);
  ui->modelcomboBox->addItem(AddUserDlg::customEntryText());
}

void TarselLoginDlg::initLanguageMenu() {
  const QString stored = LanguageEntry::codeOf(TarselSettings::instance()->value(languageKey).toString());
  auto* menu = new QMenu(ui->LanguageBtn);
  ui->LanguageBtn->setMenu(menu);
  for (const LanguageEntry& entry : LanguageEntry::readAll()) {
    auto* action = new QAction(entry.name, this);
    action->setCheckable(true);
    action->setObjectName(entry.language);
    action->setData(entry.name);
    action->setIcon(QIcon(entry.iconPath()));
    connect(action, &QAction::triggered, this, &TarselLoginDlg::installLanguage);
    menu->addAction(action);
    if (!stored.isEmpty() && entry.language == stored) {
      ui->LanguageBtn->setDefaultAction(action);
      action->setChecked(true);
    }
  }
}

// Stores code and display name joined by a hyphen: objectName "en" and data "English" give
// "en-English". It then reinstalls the translators through the application and shows a restart
// notice.
void TarselLoginDlg::installLanguage() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  // Triggering a checked action unchecks it, so the check is set again.
  action->setChecked(true);
  TarselSettings::instance()->setValue(
      languageKey, QStringLiteral("%1-%2").arg(action->objectName(), action->data().toString()));
  if (TarselApplication* app = application()) app->installLanguage();
  PlainMessageBox::ask(this, QMessageBox::Information, tr("重启生效"),
                       tr("软件语言包已更改，重启软件生效！"));
}

// When the file can't be changed, the map and the list keep the name. Otherwise the previous item
// is selected before the removal, so the selection moves up one: with A, B, mine, new-entry and
// mine at index 2, B becomes current and index 2 is dropped.
void TarselLoginDlg::removeCurrentModel() {
  const QString name = ui->modelcomboBox->currentText();
  bool removed = false;
  QString error;
  if (!LidarModelFile::remove(TarselGlobal::userModelsFile(), name, &removed, &error)) {
    // The file keeps the model, so the list does too.
    PlainMessageBox::ask(this, QMessageBox::Critical, tr("严重错误"),
                         tr("抱歉，雷达型号删除失败。\n错误原因：") + error);
    return;
  }
  // Also when the file no longer held it: the file is the truth for the list.
  userModels.remove(name);
  const int index = ui->modelcomboBox->currentIndex();
  ui->modelcomboBox->setCurrentIndex(index - 1);
  ui->modelcomboBox->removeItem(index);
}

// Presets are looked up first, so a user model sharing a preset's name yields the preset. The
// new-model entry ends in the warning.
bool TarselLoginDlg::currentLidarModel(LidarModel& model) {
  const QString name = ui->modelcomboBox->currentText();
  if (builtInModels.contains(name)) {
    model = builtInModels.value(name);
    return true;
  }
  if (userModels.contains(name)) {
    model = userModels.value(name);
    return true;
  }
  PlainMessageBox::ask(this, QMessageBox::Warning, tr("雷达型号"), tr("无当前雷达型号!"));
  return false;
}

void TarselLoginDlg::setInputsLocked(bool locked) {
  ui->widgetMain->setEnabled(!locked);
  ui->LanguageBtn->setEnabled(!locked);
}

// Order: lock the inputs and mark the main window busy, start the worker, spin a local loop until
// done is seen, join, then undo the first steps in reverse. initializing stays set throughout.
TarselLoginDlg::InitializeOutcome TarselLoginDlg::initializeLidar(CQuorvel* lidar) {
  initializing = true;
  setInputsLocked(true);
  // The main window must not ask the lidar anything while the worker talks to it.
  TarselApplication* app = application();
  TarselMainWindow* window = app ? app->window() : nullptr;
  if (window) window->setLidarBusy(true);
  InitializeOutcome outcome;
  // Only the atomic flag is read while the worker runs. outcome is read after join, which orders
  // the worker's writes before that read.
  std::atomic<bool> done{false};
  // The worker touches only the facade and these two; the dialog's loop looks for
  // the end every few milliseconds, and the join hands the outcome over.
  std::thread worker([lidar, &outcome, &done] {
    outcome.result = lidar->initialize();
    if (outcome.result != 0) outcome.error = QString::fromUtf8(lidar->DescribeError());
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  // The timer fires on this thread, so the loop ends about kInitializePollMs (10 ms) at most after
  // the worker does.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(kInitializePollMs);
  // A quit of the application ends this loop early; the join still waits, since the
  // facade is in use until initialize has returned.
  if (!done) loop.exec();
  worker.join();
  if (window) window->setLidarBusy(false);
  setInputsLocked(false);
  initializing = false;
  return outcome;
}

// Checks run before the facade is touched: an empty text, then an address whose network port lies
// outside 1..65535 (0 or 70000 stop here), then a missing facade. Because the port is saved only
// after a successful connect, a failed try keeps the remembered one.
void TarselLoginDlg::on_okBtn_clicked() {
  const QString portText = ui->portcomboBox->currentText();
  if (portText.isEmpty()) {
    PlainMessageBox::ask(this, QMessageBox::Warning, tr("端口"), tr("无雷达端口！"));
    return;
  }
  const bool address = Utility::isIPAddress(portText);
  const int networkPort = address ? Utility::getNetworkPort(portText) : 0;
  // A port the sockets cannot carry would reach another port (or none) instead.
  if (address && (networkPort < 1 || networkPort > 65535)) {
    PlainMessageBox::ask(this, QMessageBox::Warning, tr("端口"), tr("网络端口无效：%1").arg(portText));
    return;
  }
  TarselApplication* app = application();
  CQuorvel* lidar = app ? app->lidar() : nullptr;
  if (!lidar) return;

  ui->okBtn->setEnabled(false);
  // For an address, only the host part goes into port. The network port is passed to
  // applyLidarModel, which gets 0 for a serial port.
  lidar->port = (address ? Utility::getIPAddress(portText) : portText).toStdString();
  LidarModel model;
  if (!currentLidarModel(model)) {
    ui->okBtn->setEnabled(true);
    return;
  }
  // The model is remembered even when the connect then fails.
  TarselSettings::instance()->setValue(lidarModelKey, ui->modelcomboBox->currentText());
  applyLidarModel(*lidar, model, address ? networkPort : 0);

  const InitializeOutcome outcome = initializeLidar(lidar);
  // Only result -2 gets its own reason, split by whether an address was typed; the address case
  // shows host:baudrateOrPort. Every other non-zero result keeps the generic reason. The box is
  // shown without exec, so this returns at once.
  if (outcome.result != 0) {
    // A typed address reaches its lidar over the network: no serial port was opened.
    QString reason = tr("获取设备信息失败");
    if (outcome.result == -2) {
      reason = address ? tr("地址 %1 的雷达没有应答")
                             .arg(QStringLiteral("%1:%2")
                                      .arg(QString::fromStdString(lidar->port))
                                      .arg(lidar->baudrateOrPort))
                       : tr("打开串口失败");
    }
    errorBox.setWindowTitle(tr("初始化雷达"));
    errorBox.setText(tr("初始化雷达失败: %1(%2)！！").arg(reason, outcome.error));
    errorBox.show();
    ui->okBtn->setEnabled(true);
    lidar->disconnecting();
    return;
  }
  ui->okBtn->setEnabled(true);
  TarselSettings::instance()->setValue(portKey, portText);
  accept();
}

// Each click rebuilds the list from the system, so devices plugged in meanwhile appear, and the
// current item is reset to what fillPortBox makes current.
void TarselLoginDlg::on_portcomboBox_clicked() { initSerialPorts(); }

void TarselLoginDlg::on_modelcomboBox_rightClicked() {}

// Only names in userModels can be removed; presets and the new-model entry get a warning.
void TarselLoginDlg::on_modelcomboBox_timeoutClicked() {
  if (!userModels.contains(ui->modelcomboBox->currentText())) {
    PlainMessageBox::ask(this, QMessageBox::Warning, tr("删除型号"), tr("默认雷达型号不能删除"));
    return;
  }
  if (PlainMessageBox::ask(this, QMessageBox::Information, tr("删除型号"), tr("是否删除当前雷达型号？"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
    removeCurrentModel();
  }
}

// On accept, the entry is replaced by the new name and appended again so it stays last, and the
// new model is selected. On cancel, the item before it becomes current: index 1 for A, B,
// new-entry. The selection changes made here fire this slot again, and it returns at once.
void TarselLoginDlg::on_modelcomboBox_currentTextChanged(QString arg1) {
  if (arg1 != AddUserDlg::customEntryText()) return;
  AddUserDlg dialog(builtInModels, userModels, nullptr);
  if (dialog.exec() == QDialog::Accepted) {
    const QString name = LidarModelFile::nameOf(dialog.model);
    ui->modelcomboBox->removeItem(ui->modelcomboBox->currentIndex());
    ui->modelcomboBox->addItem(name);
    userModels.insert(name, dialog.model);
    ui->modelcomboBox->setCurrentText(name);
    ui->modelcomboBox->addItem(AddUserDlg::customEntryText());
  } else {
    ui->modelcomboBox->setCurrentIndex(ui->modelcomboBox->count() - 2);
  }
}
