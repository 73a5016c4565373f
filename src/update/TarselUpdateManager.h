// The update-check dialog: one https GET of the latest-release record, compared
// with the running version; a newer release is offered with its notes and its
// download links, which the desktop's browser opens.
#pragma once

#include <QDialog>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "ReleaseInfo.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTextBrowser;

namespace Ui {
class TarselUpdateManager;
}

class TarselUpdateManager : public QDialog {
  Q_OBJECT

 public:
  explicit TarselUpdateManager(QWidget* parent = nullptr);
  ~TarselUpdateManager() override;

  // Starts a check as the check button does; the application's delayed signal ends here.
  void onCheckForUpdate();
  bool isAutoCheckEnabled() const;

  // The certificates a check trusts. The peer is verified whatever the configuration
  // says, and no TLS error is ever ignored.
  void setSslConfiguration(const QSslConfiguration& configuration);
  QSslConfiguration sslConfiguration() const { return tlsConfiguration; }
  // The longest a whole check may take, from the request to the last byte.
  void setTransferTimeout(int milliseconds);
  int transferTimeout() const { return transferTimer.interval(); }

  // The address the next check asks: https, the host (with an optional port) from
  // the settings, the release path. Invalid when the stored host is unusable.
  QUrl releaseUrl() const;

  static const QString serverHostKey;
  static const QString defaultServerHost;
  static const QString releasePath;
  // A release record is a few kilobytes; anything this large is not one.
  static constexpr qint64 maximumReplySize = 2 * 1024 * 1024;
  static constexpr int defaultTransferTimeout = 15000;

 private slots:
  void on_autoCheckForUpdateCheckBox_clicked();
  void on_visitWebPushButton_clicked();
  void on_checkForUpdatePushButton_clicked();

 private:
  void showStatus(const QString& text, bool isError);
  void clearStatus();
  void clearDownloadList();
  ReleaseInfo parseReleaseInfo(const QByteArray& data);
  bool isNewerVersion(const QString& releaseName) const;
  void fillDownloadList(ReleaseInfo info);
  void addDownloadRow(const QString& url, const QString& icon);
  void onReplyFinished();
  void onReplyGrown();
  void abortCheck(const QString& reason);

  std::unique_ptr<Ui::TarselUpdateManager> ui;
  QLabel* currentVersionLabel;
  QLabel* newVersionLabel;
  QLabel* updateProgressLabel;
  QProgressBar* updateProgressBar;
  QLabel* noNewVersionTipLabel;
  QGroupBox* newVersionCommentsGroupBox;
  QTextBrowser* newVersionCommentsTextBrowser;
  QListWidget* downloadListListWidget;
  QCheckBox* autoCheckForUpdateCheckBox;
  QPushButton* visitWebPushButton;
  QPushButton* checkForUpdatePushButton;
  QLabel* infoLabel;
  ReleaseInfo releaseInfo;
  QTimer statusTimer;
  // Made at the first check: a network manager starts Qt's network threads, which a
  // window that never checks for updates does not need.
  std::unique_ptr<QNetworkAccessManager> networkManager;
  QNetworkReply* reply;
  QSslConfiguration tlsConfiguration;
  QTimer transferTimer;
  QString abortReason;    // why the running check was cut off, when it was
  QStringList tlsErrors;  // what the running check's TLS handshake objected to
};
