// The main window's Options, Language, Links and Help menus: style sheets and widget
// styles (applied at once and remembered), the interface language (remembered for
// the next start), web links, and the about, model, update and information entries.
#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

#include "LanguageActions.h"
#include "Notify.h"
#include "QtAppStyleApi.h"
#include "QtStyleSheetApi.h"
#include "ShowUserDlg.h"
#include "TarselApplicationInformation.h"
#include "TarselMainWindow.h"
#include "TarselMoreInformation.h"
#include "TarselSettings.h"
#include "TarselUpdateManager.h"
#include "Utility.h"

namespace {
// The maker's pages. Fixed in the program: the Links menu opens nothing else.
const QString sdkRepositoryLink = QStringLiteral("https://code.norvik-lidar.example/quorvel/sdk");
const QString rosDriverLink = QStringLiteral("https://code.norvik-lidar.example/quorvel/ros-driver");
const QString documentsLink = QStringLiteral("https://www.norvik-lidar.example/docs");
const QString usbDriverLink = QStringLiteral("https://www.norvik-lidar.example/downloads/usb-driver");
// This archive is opened from the Help menu's SDK submenu through openSdkArchive, not from the
// Links menu.
const QString sdkSourceLink =
    QStringLiteral("https://code.norvik-lidar.example/quorvel/sdk/archive/master.zip");

// The desktop opens web pages only: a link that is not http or https (a local file,
// a program's own scheme) is never handed on.
void openWebPage(const QString& link) {
  // A refused link is dropped without a message. TolerantMode lets QUrl accept small mistakes in
  // the text.
  if (Notify::isOpenableUrl(link)) QDesktopServices::openUrl(QUrl(link, QUrl::TolerantMode));
}
}  // namespace

// Builds the skins submenu: a default entry plus the style sheet actions. It restores the stored
// sheet and the stored widget style, which falls back to Fusion. defaultSkinAction is created
// here, and onStyleSheetChanged and restoreDefaultStyle use it, so this must run before either can
// be reached.
void TarselMainWindow::createOptionsMenu() {
  QMenu* optionsMenu = menuBar()->addMenu(tr("选项"));

  QMenu* skinsMenu = optionsMenu->addMenu(tr("皮肤"));
  defaultSkinAction = new QAction(tr("Qt默认样式"), this);
  defaultSkinAction->setCheckable(true);
  connect(defaultSkinAction, &QAction::triggered, this, &TarselMainWindow::restoreDefaultStyle);
  skinsMenu->addAction(defaultSkinAction);
  skinsMenu->addSeparator();
  skinsMenu->addActions(QtStyleSheetApi::instance()->styleSheetActions());

  // The stored choices are applied before the style signals are connected, so that
  // restoring them writes nothing back.
  const QString styleSheet = TarselSettings::instance()->value(appStylesheetKey).toString();
  // No stored sheet, or an empty one, means the default entry is checked.
  if (!styleSheet.isEmpty()) {
    QtStyleSheetApi::instance()->setCurrentStyleSheet(styleSheet);
  } else {
    defaultSkinAction->setChecked(true);
  }

  QMenu* stylesMenu = optionsMenu->addMenu(tr("软件风格"));
  stylesMenu->addActions(QtAppStyleApi::instance()->appStyleActions());
  QtAppStyleApi::instance()->setCurrentAppStyle(
      TarselSettings::instance()->value(appStyleKey, QStringLiteral("Fusion")).toString());
}

// Only after this do the two style APIs' change signals reach the window, so only later choices
// are written to the settings.
void TarselMainWindow::connectStyleMenus() {
  connect(QtStyleSheetApi::instance(), &QtStyleSheetApi::styleSheetChanged, this,
          &TarselMainWindow::onStyleSheetChanged);
  connect(QtAppStyleApi::instance(), &QtAppStyleApi::appStyleChanged, this,
          &TarselMainWindow::onAppStyleChanged);
}

// The default entry is not in a group with the sheet actions, so it is unchecked by hand here. An
// empty name is stored as it is, and at the next start createOptionsMenu then checks the default
// entry.
void TarselMainWindow::onStyleSheetChanged(const QString& name) {
  TarselSettings::instance()->setValue(appStylesheetKey, name);
  if (!name.isEmpty()) defaultSkinAction->setChecked(false);
}

// Stores the widget style's name, which createOptionsMenu restores at the next start.
void TarselMainWindow::onAppStyleChanged(const QString& name) {
  TarselSettings::instance()->setValue(appStyleKey, name);
}

// Unchecks every sheet action, then stores an empty sheet name through onStyleSheetChanged. The
// default entry is checked last, because onStyleSheetChanged does not touch it for an empty name.
void TarselMainWindow::restoreDefaultStyle() {
  for (QAction* action : QtStyleSheetApi::instance()->styleSheetActions()) action->setChecked(false);
  onStyleSheetChanged(QString());
  defaultSkinAction->setChecked(true);
  // The sheet in use stays until the program starts again without one.
  QMessageBox::information(this, tr("重启软件生效"), tr("软件样式已更改，重启软件后即可使用默认样式"),
                           QMessageBox::Ok);
}

void TarselMainWindow::createLanguageMenu() {
  QMenu* languageMenu = menuBar()->addMenu(tr("语言"));
  // The group is exclusive, so only one language entry shows as checked. It is parented to the
  // window, which owns it.
  auto* group = new QActionGroup(this);
  for (QAction* action : LanguageActions::create(languageMenu)) {
    languageMenu->addAction(action);
    group->addAction(action);
    connect(action, &QAction::triggered, this, &TarselMainWindow::onLanguageTriggered);
  }
}

// Marks the chosen entry and lets LanguageActions::choose record it. The running interface keeps
// its language, and the box tells the user to restart.
void TarselMainWindow::onLanguageTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  action->setChecked(true);
  LanguageActions::choose(action);
  QMessageBox::information(this, tr("重启生效"), tr("软件语言包已更改，重启软件生效！"), QMessageBox::Ok);
}

void TarselMainWindow::createLinksMenu() {
  QMenu* linksMenu = menuBar()->addMenu(tr("链接"));
  // The website address comes from the application information without a scheme, so https is
  // prefixed here.
  const QString website = QStringLiteral("https://") + TarselApplicationInformation::instance()->website();
  const struct {
    QString title;
    QString link;
  } links[] = {
      {tr("官方网站"), website},
      {tr("官方SDK"), sdkRepositoryLink},
      {tr("ROS Driver"), rosDriverLink},
      {tr("官方文档"), documentsLink},
      {tr("下载官方USB驱动"), usbDriverLink},
  };
  // Each entry's address is stored as its action's objectName. openLinkUrl reads it back from the
  // sender, so one slot serves every entry.
  for (const auto& entry : links) {
    auto* action = new QAction(QIcon(QStringLiteral(":/resources/images/QUORVEL.png")), entry.title, this);
    action->setObjectName(entry.link);
    connect(action, &QAction::triggered, this, &TarselMainWindow::openLinkUrl);
    linksMenu->addAction(action);
  }
}

void TarselMainWindow::openLinkUrl() {
  // A direct call, with no sender, opens nothing.
  if (const QObject* action = sender()) openWebPage(action->objectName());
}

void TarselMainWindow::openSdkArchive() { openWebPage(sdkSourceLink); }

void TarselMainWindow::createHelpMenu() {
  QMenu* helpMenu = menuBar()->addMenu(tr("帮助"));

  auto* about = new QAction(tr("关于软件"), this);
  connect(about, &QAction::triggered, this, &TarselMainWindow::showAbout);
  helpMenu->addAction(about);

  auto* config = new QAction(tr("关于配置"), this);
  connect(config, &QAction::triggered, this, &TarselMainWindow::showLidarConfiguration);
  helpMenu->addAction(config);

  QMenu* sdkMenu = helpMenu->addMenu(tr("获取SDK源码"));
  auto* github = new QAction(QIcon(QStringLiteral(":/resources/images/GitHub.png")), tr("GitHub"), this);
  // The action is the lambda's context object, so the connection ends when the action is
  // destroyed.
  connect(github, &QAction::triggered, github, [this] { openSdkArchive(); });
  sdkMenu->addAction(github);
  // Kept for the maker's own archive, which has no address yet: choosing it does nothing.
  auto* maker = new QAction(QIcon(QStringLiteral(":/resources/images/QUORVEL.png")), tr("QUORVEL"), this);
  connect(maker, &QAction::triggered, maker, [] {});
  sdkMenu->addAction(maker);

  auto* update = new QAction(tr("检查更新"), this);
  // updateManager and moreInformation must already exist when this menu is built, because the
  // connections are made to them here.
  connect(update, &QAction::triggered, updateManager, &TarselUpdateManager::show);
  helpMenu->addAction(update);

  auto* more = new QAction(tr("更多信息"), this);
  connect(more, &QAction::triggered, moreInformation, &TarselMoreInformation::show);
  helpMenu->addAction(more);

  auto* plugins = new QAction(tr("关于插件..."), this);
  connect(plugins, &QAction::triggered, this, &TarselMainWindow::showPluginInfo);
  helpMenu->addAction(plugins);
}

void TarselMainWindow::showAbout() { QMessageBox::about(this, tr("关于"), Utility::aboutText()); }

void TarselMainWindow::showLidarConfiguration() {
  // The dialog is built for the current lidar model with no parent. exec blocks until it closes.
  ShowUserDlg dialog(lidar.lidarModel, nullptr);
  dialog.exec();
}

void TarselMainWindow::showPluginInfo() {}
