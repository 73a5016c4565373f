/*
 * A QMessageBox whose text, and on request its informative line, is set to plain text, with a
 * static helper that runs such a box modally.
 */
#include "PlainMessageBox.h"

#include <QLabel>

PlainMessageBox::PlainMessageBox(Icon icon, const QString& title, const QString& text,
                                 StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent) {
  setTextFormat(Qt::PlainText);
}

void PlainMessageBox::setPlainInformativeText(const QString& text) {
  setInformativeText(text);
  // Qt's informative label is found by its internal object name after setInformativeText has
  // created it; a label named otherwise is not found and keeps Qt's format.
  for (QLabel* label : findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
}

QMessageBox::StandardButton PlainMessageBox::ask(QWidget* parent, Icon icon, const QString& title,
                                                 const QString& text, StandardButtons buttons,
                                                 StandardButton defaultButton) {
  PlainMessageBox box(icon, title, text, buttons, parent);
  if (defaultButton != NoButton) box.setDefaultButton(defaultButton);
  // exec returns the StandardButton value of the pressed standard button, hence the cast; the box
  // lives on the stack and goes when this returns.
  return static_cast<StandardButton>(box.exec());
}
