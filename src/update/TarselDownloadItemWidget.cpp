#include "TarselDownloadItemWidget.h"

#include <QDesktopServices>
#include <QUrl>

#include "ReleaseInfo.h"
#include "ui_TarselDownloadItemWidget.h"

TarselDownloadItemWidget::TarselDownloadItemWidget(const QString& url, QWidget* parent)
    : QWidget(parent), ui(new Ui::TarselDownloadItemWidget), url(url) {
  ui->setupUi(this);
  fileNameLabel = ui->fileNameLabel;
  downloadPushButton = ui->downloadPushButton;
  // The link comes from the network: shown as it is, never as markup.
  fileNameLabel->setTextFormat(Qt::PlainText);
  fileNameLabel->setText(url);
  downloadPushButton->setEnabled(ReleaseInfo::isOfferedLink(url));
}

TarselDownloadItemWidget::~TarselDownloadItemWidget() = default;

void TarselDownloadItemWidget::on_downloadPushButton_clicked() {
  // Checked again here: only an https link ever reaches the browser.
  if (ReleaseInfo::isOfferedLink(url)) QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}
