/*
 * A small frameless white busy window with one label above a progress bar. createHidden makes it
 * hidden and modal, ready to be shown later. setText and setProgress update it, and changeEvent
 * retranslates the title and the default label text when the language changes.
 */
#include "TarselScanDialog.h"

#include <QEvent>

#include "ui_TarselScanDialog.h"

TarselScanDialog::TarselScanDialog(QWidget* parent) : QDialog(parent), ui(new Ui::TarselScanDialog) {
  ui->setupUi(this);
  setWindowTitle(tr("Dialog"));
  ui->label->setText(tr("正在连接雷达 ......"));
  setObjectName(QStringLiteral("Connecting"));
  // This fixed title replaces the translated one set above; only a language change sets the
  // translated title again.
  setWindowTitle(QStringLiteral("Connecting"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setStyleSheet(QStringLiteral("background:white; color:rgb(0,0,0)"));
}

TarselScanDialog::~TarselScanDialog() { delete ui; }

TarselScanDialog* TarselScanDialog::createHidden(QWidget* window) {
  auto* dialog = new TarselScanDialog(window);
  // Closing a dialog that was never shown just keeps it hidden until a later show().
  dialog->close();
  dialog->setModal(true);
  return dialog;
}

void TarselScanDialog::setText(const QString& text) { ui->label->setText(text); }

QString TarselScanDialog::text() const { return ui->label->text(); }

void TarselScanDialog::setProgress(int maximum, int value) {
  ui->progressBar->setMaximum(maximum);
  ui->progressBar->setValue(value);
}

void TarselScanDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    setWindowTitle(tr("Dialog"));
    // A language change resets the label to its default text, replacing any text given through
    // setText.
    ui->label->setText(tr("正在连接雷达 ......"));
  }
}
