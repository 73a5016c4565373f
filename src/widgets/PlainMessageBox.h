// Message boxes that show their text and their informative line as plain text:
// file names, database errors, typed names and what a driver or the operating
// system said are never read as markup.
#pragma once

#include <QMessageBox>

class PlainMessageBox : public QMessageBox {
 public:
  PlainMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                  QWidget* parent = nullptr);

  // QMessageBox::setTextFormat leaves the informative line as it was, so it is set here.
  void setPlainInformativeText(const QString& text);

  // Runs such a box modally and returns the button pressed.
  static StandardButton ask(QWidget* parent, Icon icon, const QString& title, const QString& text,
                            StandardButtons buttons = Ok, StandardButton defaultButton = NoButton);
};
