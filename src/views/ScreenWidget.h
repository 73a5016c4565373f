// The screenshot overlay: when shown it freezes the screen under a grey veil;
// the user drags a rectangle, may move it, and saves it or the whole screen as
// a PNG, under a time-stamped name in the pictures folder or under a name
// chosen in a dialog.
#pragma once

#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "ScreenSelection.h"

class ScreenWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ScreenWidget(QWidget* parent = nullptr);

  // One overlay for the whole process, made on first request; deleted when the
  // application object goes.
  static ScreenWidget* instance();

  const ScreenSelection& selection() const { return m_selection; }
  const QPixmap& screenImage() const { return m_screenImage; }
  // The text drawn above the rectangle: its corners and its size.
  QString rangeText() const;

  // Where the time-stamped pictures go: the user's pictures folder unless set.
  QString saveDirectory() const;
  void setSaveDirectory(const QString& directory);
  // The file the last successful save wrote.
  QString lastSavedFile() const { return m_lastSavedFile; }

 public slots:
  void saveScreen();
  void saveFullScreen();
  void saveScreenOther();
  void saveFullOther();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The selection in the screen image's pixels, within the image.
  QRect selectionInImage() const;
  QPixmap selectionImage() const;
  // The picture a save writes; null, after saying why, when there is none.
  QPixmap pictureToSave(bool full);
  bool saveStamped(const QString& prefix, const QPixmap& image);
  void saveChosen(const QPixmap& image);
  void showSaveError(const QString& text);

  QMenu* m_menu;
  ScreenSelection m_selection;
  QPixmap m_screenImage;
  QPixmap m_backgroundImage;
  QPoint m_lastDragPoint;
  QString m_saveDirectory;
  QString m_lastSavedFile;
};
