// Answers the modal dialogs a widget opens in a nested event loop (message boxes,
// file dialogs), as a user would, by polling the active modal widget.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class ModalAnswerer : public QObject {
 public:
  // answer gets each new modal widget and returns true when it dealt with it.
  explicit ModalAnswerer(std::function<bool(QWidget*)> answer) : answer(std::move(answer)) {
    connect(&timer, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return;
      // A dialog still open long after it was answered took the answer before its
      // own event loop ran (a loaded machine): it is answered again.
      if (modal == last && ++ticksSinceAnswer < 10) return;
      if (this->answer(modal)) {
        if (modal != last) ++count;
        last = modal;
        ticksSinceAnswer = 0;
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
    QString informativeText;
  };
  static std::function<bool(QWidget*)> messageBox(QMessageBox::StandardButton button, QList<Box>* seen) {
    auto recorded = std::make_shared<QPointer<QMessageBox>>();
    return [button, seen, recorded](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) return false;
      if (seen && *recorded != box) {
        *recorded = box;
        // Every label of the box, the informative text's too, shows plain text.
        bool plain = true;
        for (QLabel* label : box->findChildren<QLabel*>())
          if (!label->text().isEmpty()) plain = plain && label->textFormat() == Qt::PlainText;
        seen->append({box->windowTitle(), box->text(), plain, box->informativeText()});
      }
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
      // selectFile leaves the name box alone while it has the focus, which an active
      // dialog gives it: the name is typed there as a user would.
      if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(fileName);
      QMetaObject::invokeMethod(dialog, "accept");
      return true;
    };
  }

 private:
  std::function<bool(QWidget*)> answer;
  QTimer timer;
  QPointer<QWidget> last;
  int ticksSinceAnswer = 0;
  int count = 0;
};
