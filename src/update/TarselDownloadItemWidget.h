// One row of the update dialog's download list: the link and a button that hands
// it to the desktop's browser. The program downloads nothing itself.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class TarselDownloadItemWidget;
}

class TarselDownloadItemWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TarselDownloadItemWidget(const QString& url, QWidget* parent = nullptr);
  ~TarselDownloadItemWidget() override;

 private slots:
  void on_downloadPushButton_clicked();

 private:
  std::unique_ptr<Ui::TarselDownloadItemWidget> ui;
  QLabel* fileNameLabel;
  QPushButton* downloadPushButton;
  QString url;
};
