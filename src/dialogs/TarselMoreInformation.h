// The modal "about the software" dialog: manual, open-source page, release
// history and developers.
#pragma once

#include <QDialog>

namespace Ui {
class TarselMoreInformation;
}

class TarselMoreInformation : public QDialog {
  Q_OBJECT

 public:
  explicit TarselMoreInformation(QWidget* parent = nullptr);
  ~TarselMoreInformation() override;

  // The manual resource for a stored language value ("en-English", "zh_CN-简体中文", ...).
  static QString manualForLanguage(const QString& language);

 private:
  Ui::TarselMoreInformation* ui;
};
