#include "UserManualDialog.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>

#include "FramelessWindowHelper.h"
#include "LanguageActions.h"
#include "LanguageEntry.h"
#include "TarselMoreInformation.h"
#include "TarselSettings.h"
#include "ui_UserManualDialog.h"

UserManualDialog::UserManualDialog(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::UserManualDialog),
      borderWidth(4),
      frame(nullptr),
      showUserKey(QStringLiteral("Universal/showUser")) {
  ui->setupUi(this);
  // Without a parent the dialog stays a window of its own, just without a frame.
  setWindowFlags(Qt::FramelessWindowHint);
  setMouseTracking(true);
  ui->rememberCheckBox->setChecked(TarselSettings::instance()->value(showUserKey, false).toBool());
  setModal(true);
  frame = new FramelessWindowHelper(this, borderWidth);
  loadManual();
  ui->LanguageBtn->setFocusPolicy(Qt::NoFocus);
  ui->LanguageBtn->setPopupMode(QToolButton::InstantPopup);
  initLanguageMenu();
}

UserManualDialog::~UserManualDialog() { delete ui; }

bool UserManualDialog::showAtStartup() const { return !ui->rememberCheckBox->isChecked(); }

void UserManualDialog::loadManual() {
  const QString language = LanguageActions::stored();
  if (ui->rememberCheckBox->isChecked()) return;
  ui->textBrowser->clear();
  // With no language chosen yet the interface speaks the system's language, and so
  // does the manual.
  QFile manual(TarselMoreInformation::manualForLanguage(LanguageEntry::interfaceCode(language)));
  if (!manual.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  const QString text = QString::fromUtf8(manual.readAll());
  ui->textBrowser->setText(text.isNull() ? QString() : text);
  manual.close();
}

void UserManualDialog::on_okBtn_clicked() {
  // The only place the box is stored: leaving by Esc or the window's close keeps
  // the earlier choice.
  TarselSettings::instance()->setValue(showUserKey, ui->rememberCheckBox->isChecked());
  close();
}

void UserManualDialog::initLanguageMenu() {
  for (QAction* action : LanguageActions::create(this)) {
    ui->LanguageBtn->addAction(action);
    connect(action, &QAction::triggered, this, &UserManualDialog::installLanguage);
    if (action->isChecked()) ui->LanguageBtn->setDefaultAction(action);
  }
}

void UserManualDialog::installLanguage() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  action->setChecked(true);
  LanguageActions::choose(action);
  loadManual();
  QMessageBox::information(this, tr("重启生效"), tr("软件语言包已更改，重启软件生效！"), QMessageBox::Ok);
}
