// The user manual shown at start-up, before the main window: a frameless, modal,
// movable and resizable window with the manual in the interface language, a box that
// turns it off for later starts, OK and a language button.
#pragma once

#include <QDialog>
#include <QString>

class FramelessWindowHelper;

namespace Ui {
class UserManualDialog;
}

class UserManualDialog : public QDialog {
  Q_OBJECT

 public:
  explicit UserManualDialog(QWidget* parent = nullptr);
  ~UserManualDialog() override;

  // True unless the user ticked the box and left with OK at an earlier start.
  bool showAtStartup() const;

  // (Re)loads the manual of the stored language; nothing while the box is ticked.
  void loadManual();

 private slots:
  void on_okBtn_clicked();
  void initLanguageMenu();
  void installLanguage();

 private:
  Ui::UserManualDialog* ui;
  int borderWidth;
  // Moving by a left drag on the dialog's surface and resizing at its border.
  FramelessWindowHelper* frame;
  QString showUserKey;
};
