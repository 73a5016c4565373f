// Answers the modal dialogs a widget opens in a nested event loop (message boxes,
// file dialogs), as a user would, by polling the active modal widget.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

class ModalAnswerer : public QObject {
 public:
  // answer gets each new modal widget and returns true when it dealt with it.
  explicit ModalAnswerer(std::function<bool(QWidget*)> answer) : answer(std::move(answer)) {
    connect(&timer, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last) return;
      if (this->answer(modal)) {
        last = modal;
        ++count;
      }
    });
    timer.start(20);
  }

  int answered() const { return count; }

  // A message box: its text and text format are kept, then button is clicked.
  struct Box {
    QString title;
    QString text;
    bool plainText = false;
  };
  static std::function<bool(QWidget*)> messageBox(QMessageBox::StandardButton button, QList<Box>* seen) {
    return [button, seen](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      if (seen) seen->append({box->windowTitle(), box->text(), box->textFormat() == Qt::PlainText});
      QAbstractButton* target = box->button(button);
      if (target)
        target->click();
      else
        box->reject();
      return true;
    };
  }

  // A file dialog: the name is chosen and the dialog accepted.
  static std::function<bool(QWidget*)> fileDialog(const QString& fileName) {
    return [fileName](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog) return false;
      dialog->selectFile(fileName);
      QMetaObject::invokeMethod(dialog, "accept");
      return true;
    };
  }

 private:
  std::function<bool(QWidget*)> answer;
  QTimer timer;
  QPointer<QWidget> last;
  int count = 0;
};
