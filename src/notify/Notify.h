// One pop-up notification: a small frameless window with an icon, a bold title, a
// one-line body and a close button. It fades in, stays for its display time, fades
// out and then reports that it is finished.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QMouseEvent;
class QPropertyAnimation;
class QPushButton;

class Notify : public QWidget {
  Q_OBJECT

 public:
  explicit Notify(int displayTime, QWidget* parent = nullptr);

  void setIcon(const QString& value);
  void setTitle(const QString& value);
  void setBody(const QString& value);
  void setUrl(const QString& value);
  void setMessageId(int value);

  QString icon() const { return iconPath; }
  QString title() const { return titleText; }
  QString body() const { return bodyText; }
  QString url() const { return urlText; }
  int messageId() const { return id; }

  // Shows the window and starts its life: fade in, display time, fade out.
  void showNotify();
  // Fades the window out; disappeared() follows when the fade ends.
  void hideNotify();

  // Only web links are opened from a notification: a message from a lidar or a file
  // must never start a local program or open a local file.
  static bool isOpenableUrl(const QString& text);

 signals:
  // The pop-up is finished (close button, or end of the fade-out). Emitted once.
  void disappeared();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void finish();

  int displayTime;
  QString iconPath;
  QString titleText;
  QString bodyText;
  QString urlText;
  int id = -1;
  QLabel* background;
  QLabel* iconLabel;
  QLabel* titleLabel;
  QLabel* bodyLabel;
  QPushButton* closeButton;
  QPointer<QPropertyAnimation> fadeIn;
  bool hiding = false;
  bool finished = false;
};
