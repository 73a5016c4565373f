// The read-only view of one lidar model (the help menu's "About Config"): the same
// fields as the add dialog, every input disabled.
#pragma once

#include <QDialog>
#include <memory>

#include "QuorvelTypes.h"

namespace Ui {
class ShowUserDlg;
}

class ShowUserDlg : public QDialog {
  Q_OBJECT

 public:
  explicit ShowUserDlg(const LidarModel& model, QWidget* parent = nullptr);
  ~ShowUserDlg() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void on_closeBtn_clicked();

 private:
  std::unique_ptr<Ui::ShowUserDlg> ui;
};
