// Answers the message boxes a dialog runs with exec() while a test drives it: every
// visible box is recorded (title, text, text format) and answered with the chosen
// button. Boxes named in `ignored` (a dialog's own non-blocking box) are left open.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>

class MessageBoxWatcher {
 public:
  struct Seen {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };

  explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok,
                             QStringList ignored = {QStringLiteral("errorBox")})
      : answer_(answer), ignored_(std::move(ignored)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(20);
  }

  void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
  const QVector<Seen>& seen() const { return seen_; }
  QStringList texts() const {
    QStringList list;
    for (const Seen& s : seen_) list << s.text;
    return list;
  }
  void clear() { seen_.clear(); }

 private:
  void poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || ignored_.contains(box->objectName())) continue;
      seen_.append({box->windowTitle(), box->text(), box->textFormat(), box->icon()});
      QAbstractButton* button = box->button(answer_);
      if (!button) button = box->defaultButton();
      if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
      if (button) {
        button->click();
      } else {
        box->reject();
      }
    }
  }

  QMessageBox::StandardButton answer_;
  QStringList ignored_;
  QVector<Seen> seen_;
  QTimer timer_;
};
