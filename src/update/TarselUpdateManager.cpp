#include "TarselUpdateManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QSslSocket>

#include "TarselApplicationInformation.h"
#include "TarselDownloadItemWidget.h"
#include "TarselSettings.h"
#include "ui_TarselUpdateManager.h"

const QString TarselUpdateManager::serverHostKey = QStringLiteral("Universal/updateServerHost");
const QString TarselUpdateManager::defaultServerHost = QStringLiteral("releases.norvik-lidar.example");
const QString TarselUpdateManager::releasePath = QStringLiteral("/Tarsel/releases/latest");

namespace {
// The running version as the application object set it; before that (or in a
// program that never set it) the version the build carries.
QString runningVersion() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? TarselApplicationInformation::instance()->version() : version;
}
}  // namespace

TarselUpdateManager::TarselUpdateManager(QWidget* parent)
    : QDialog(parent), ui(new Ui::TarselUpdateManager), reply(nullptr) {
  // setupUi also connects the on_<object>_<signal> slots by name.
  ui->setupUi(this);
  currentVersionLabel = ui->currentVersionLabel;
  newVersionLabel = ui->newVersionLabel;
  updateProgressLabel = ui->updateProgressLabel;
  updateProgressBar = ui->updateProgressBar;
  noNewVersionTipLabel = ui->noNewVersionTipLabel;
  newVersionCommentsGroupBox = ui->newVersionCommentsGroupBox;
  newVersionCommentsTextBrowser = ui->newVersionCommentsTextBrowser;
  downloadListListWidget = ui->downloadListListWidget;
  autoCheckForUpdateCheckBox = ui->autoCheckForUpdateCheckBox;
  visitWebPushButton = ui->visitWebPushButton;
  checkForUpdatePushButton = ui->checkForUpdatePushButton;
  infoLabel = ui->infoLabel;

  // The release name and the notes come from the network: plain text only, so no
  // markup is read and no remote image or local file is ever loaded for them.
  newVersionLabel->setTextFormat(Qt::PlainText);
  newVersionCommentsTextBrowser->setOpenLinks(false);
  newVersionCommentsTextBrowser->setAcceptRichText(false);
  infoLabel->setTextFormat(Qt::RichText);

  currentVersionLabel->setText(runningVersion());
  noNewVersionTipLabel->hide();
  visitWebPushButton->setEnabled(false);
  statusTimer.setInterval(5000);
  connect(&statusTimer, &QTimer::timeout, this, &TarselUpdateManager::clearStatus);
  autoCheckForUpdateCheckBox->setChecked(TarselSettings::instance()->enableAutoCheckForUpdate());

  tlsConfiguration = QSslConfiguration::defaultConfiguration();
  transferTimer.setSingleShot(true);
  transferTimer.setInterval(defaultTransferTimeout);
  connect(&transferTimer, &QTimer::timeout, this, [this] { abortCheck(tr("检查更新超时")); });
  setModal(true);
}

TarselUpdateManager::~TarselUpdateManager() {
  if (reply) {
    // No handler may run on a dialog that is going away.
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    delete reply;
    reply = nullptr;
  }
}

void TarselUpdateManager::onCheckForUpdate() { on_checkForUpdatePushButton_clicked(); }

bool TarselUpdateManager::isAutoCheckEnabled() const {
  return TarselSettings::instance()->enableAutoCheckForUpdate();
}

void TarselUpdateManager::setSslConfiguration(const QSslConfiguration& configuration) {
  tlsConfiguration = configuration;
}

void TarselUpdateManager::setTransferTimeout(int milliseconds) { transferTimer.setInterval(milliseconds); }

QUrl TarselUpdateManager::releaseUrl() const {
  QString host = TarselSettings::instance()->value(serverHostKey, defaultServerHost).toString().trimmed();
  if (host.isEmpty()) host = defaultServerHost;
  // Only a host and a port are taken from the setting: scheme and path are fixed.
  QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() ||
      url.hasQuery() || url.hasFragment()) {
    return QUrl();
  }
  url.setPath(releasePath);
  return url;
}

void TarselUpdateManager::on_checkForUpdatePushButton_clicked() {
  // One check at a time: a second request while one runs is ignored.
  if (reply) return;

  updateProgressBar->setMinimum(0);
  updateProgressBar->setMaximum(0);
  noNewVersionTipLabel->hide();
  checkForUpdatePushButton->setEnabled(false);
  newVersionCommentsTextBrowser->clear();
  clearDownloadList();

  const QUrl url = releaseUrl();
  if (!url.isValid()) {
    QApplication::beep();
    showStatus(tr("更新服务器地址无效：%1").arg(TarselSettings::instance()->value(serverHostKey).toString()),
               true);
    checkForUpdatePushButton->setEnabled(true);
    return;
  }

  QNetworkRequest request(url);
  // A moved record is followed, but never from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QSslConfiguration configuration = tlsConfiguration;
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(configuration);

  abortReason.clear();
  if (!networkManager) networkManager = std::make_unique<QNetworkAccessManager>();
  reply = networkManager->get(request);
  connect(reply, &QNetworkReply::finished, this, &TarselUpdateManager::onReplyFinished);
  // The size is watched as the body comes in (nothing is read before the end): an
  // announced length at once, and every arrival, so that an endless body stops.
  connect(reply, &QNetworkReply::metaDataChanged, this, &TarselUpdateManager::onReplyGrown);
  connect(reply, &QNetworkReply::readyRead, this, &TarselUpdateManager::onReplyGrown);
  // Kept to say why the handshake failed; never ignored.
  tlsErrors.clear();
  connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
    for (const QSslError& error : errors) tlsErrors << error.errorString();
  });
  transferTimer.start();
}

void TarselUpdateManager::onReplyGrown() {
  if (!reply) return;
  if (reply->bytesAvailable() > maximumReplySize ||
      reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maximumReplySize) {
    abortCheck(tr("更新信息过大"));
  }
}

void TarselUpdateManager::abortCheck(const QString& reason) {
  if (!reply || !abortReason.isEmpty()) return;
  abortReason = reason;
  reply->abort();  // finishes the reply at once, through onReplyFinished
}

void TarselUpdateManager::onReplyFinished() {
  transferTimer.stop();
  if (reply) {
    QString failure = abortReason;
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError) {
      failure = reply->errorString();
      if (!tlsErrors.isEmpty()) failure += QStringLiteral(": ") + tlsErrors.join(QStringLiteral("; "));
    }
    if (failure.isEmpty() && reply->bytesAvailable() > maximumReplySize) failure = tr("更新信息过大");
    if (!failure.isEmpty()) {
      QApplication::beep();
      showStatus(failure, true);
    } else {
      releaseInfo = parseReleaseInfo(reply->readAll());
      if (releaseInfo.valid) {
        const QString shownName = QString(releaseInfo.name).remove(QLatin1Char('v'));
        if (isNewerVersion(releaseInfo.name)) {
          newVersionLabel->setText(shownName);
          QString notes = releaseInfo.body;
          notes.replace(QLatin1String("\\r\\n"), QLatin1String("\n"));
          newVersionCommentsTextBrowser->setPlainText(notes);
          fillDownloadList(releaseInfo);
          // The release page opens only when it is an https page.
          if (ReleaseInfo::isOfferedLink(releaseInfo.html_url)) visitWebPushButton->setEnabled(true);
        } else {
          noNewVersionTipLabel->show();
          newVersionLabel->setText(shownName);
        }
        QApplication::beep();
        updateProgressBar->setMinimum(0);
        updateProgressBar->setMaximum(100);
        updateProgressBar->setValue(100);
      } else {
        showStatus(releaseInfo.error, true);
      }
    }
  }
  checkForUpdatePushButton->setEnabled(true);
  if (reply) {
    reply->deleteLater();
    reply = nullptr;
  }
}

ReleaseInfo TarselUpdateManager::parseReleaseInfo(const QByteArray& data) {
  ReleaseInfo info = ReleaseInfo::parseReleaseInfo(data);
  // A record that reads brings the dialog up, also after a background check.
  if (info.valid) show();
  return info;
}

bool TarselUpdateManager::isNewerVersion(const QString& releaseName) const {
  return ReleaseInfo::isNewerVersion(releaseName, runningVersion());
}

void TarselUpdateManager::fillDownloadList(ReleaseInfo info) {
  clearDownloadList();
  downloadListListWidget->addItem(QStringLiteral("Windows"));
  for (const QString& asset : info.assets) {
    if (asset.contains(QLatin1String(".exe")))
      addDownloadRow(asset, QStringLiteral(":/resources/images/Windows.png"));
  }
  downloadListListWidget->addItem(tr("源码"));
  addDownloadRow(info.tarball_url, QStringLiteral(":/resources/images/Gz.png"));
  addDownloadRow(info.zipball_url, QStringLiteral(":/resources/images/Zip.png"));
}

void TarselUpdateManager::addDownloadRow(const QString& url, const QString& icon) {
  // Only https links are offered; an empty, http or other link gets no row.
  if (!ReleaseInfo::isOfferedLink(url)) return;
  auto* item = new QListWidgetItem(QIcon(icon), QString(), downloadListListWidget);
  auto* row = new TarselDownloadItemWidget(url, downloadListListWidget);
  item->setSizeHint(row->size());
  downloadListListWidget->setItemWidget(item, row);
}

void TarselUpdateManager::clearDownloadList() {
  while (downloadListListWidget->count() > 0) delete downloadListListWidget->takeItem(0);
}

void TarselUpdateManager::showStatus(const QString& text, bool isError) {
  // Error texts carry what a server sent (its reason phrase, for one): escaped, so
  // that only our colour is markup.
  const QString format =
      isError ? QStringLiteral("<font color=red>%1</font>") : QStringLiteral("<font color=blue>%1</font>");
  infoLabel->setText(format.arg(text.toHtmlEscaped()));
  statusTimer.start();
}

void TarselUpdateManager::clearStatus() {
  statusTimer.stop();
  infoLabel->clear();
}

void TarselUpdateManager::on_visitWebPushButton_clicked() {
  if (ReleaseInfo::isOfferedLink(releaseInfo.html_url)) {
    QDesktopServices::openUrl(QUrl(releaseInfo.html_url, QUrl::TolerantMode));
  }
}

void TarselUpdateManager::on_autoCheckForUpdateCheckBox_clicked() {
  TarselSettings::instance()->setEnableAutoCheckForUpdate(autoCheckForUpdateCheckBox->isChecked());
}
