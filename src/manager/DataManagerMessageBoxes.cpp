/*
 * Implements the presenter with Qt dialogs. Each error is its own modal box that blocks until
 * closed. Synchronisation progress uses one modeless box, which is made on first use, updated in
 * place and hidden rather than destroyed. The password is asked for in a masked input dialog.
 */
#include "DataManagerMessageBoxes.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "DataBaseConifg.h"

DataManagerMessageBoxes::DataManagerMessageBoxes(QObject* parent) : QObject(parent) {}

DataManagerMessageBoxes::~DataManagerMessageBoxes() = default;

void DataManagerMessageBoxes::showError(const QString& text) {
  // The text carries the database's own messages: shown as they are, never as markup.
  QMessageBox box(QMessageBox::Critical, tr("数据库异常"), text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void DataManagerMessageBoxes::showSyncProgress(const QString& text) {
  // The box is created only once and kept in progress; later calls only replace its text, so
  // repeated updates never stack boxes.
  if (!progress) {
    progress =
        std::make_unique<QMessageBox>(QMessageBox::Critical, tr("数据库异常"), text, QMessageBox::NoButton);
    progress->setTextFormat(Qt::PlainText);
  }
  progress->setText(text);
  // show() is not modal, so the caller keeps running while the box is up.
  if (progress->isHidden()) progress->show();
}

void DataManagerMessageBoxes::hideSyncProgress() {
  // Does nothing before the first showSyncProgress; the hidden box is kept for reuse.
  if (progress) progress->hide();
}

bool DataManagerMessageBoxes::askPassword(const DataBaseConifg& config, QString* password) {
  bool ok = false;
  const QString typed =
      QInputDialog::getText(nullptr, tr("数据库密码"), tr("%1 在 %2 的密码:").arg(config.user, config.host),
                            QLineEdit::Password, QString(), &ok);
  // The out value is written only when the user accepts; on cancel it keeps whatever the caller
  // put there.
  if (ok) *password = typed;
  return ok;
}
