// The dialog in which the user defines a lidar model of their own and appends it
// to "userModels.json". Frameless, dragged by its head; input problems show as a
// fading bubble at the field concerned.
#pragma once

#include <QDialog>
#include <QMap>
#include <QPoint>
#include <QString>
#include <memory>

#include "QuorvelTypes.h"

class ShowInforLabel;

namespace Ui {
class AddUserDlg;
}

class AddUserDlg : public QDialog {
  Q_OBJECT

 public:
  AddUserDlg(const QMap<QString, LidarModel>& builtInModels, const QMap<QString, LidarModel>& userModels,
             QWidget* parent = nullptr);
  ~AddUserDlg() override;

  // The model list's last entry, which opens this dialog; no model may take its name.
  static QString customEntryText();

  // Shows the bubble with `text` at `point` (dialog coordinates); nothing happens
  // while a bubble is still showing.
  void showInformation(const QString& text, const QPoint& point);

  // The model the OK button built; valid once exec() returned Accepted.
  LidarModel model;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private slots:
  void setLabelOpacity();
  void on_okBtn_clicked();
  void on_closeBtn_clicked();
  void on_cancelBtn_clicked();
  void on_baudrateBox_currentIndexChanged(int index);
  void on_channelComboBox_currentIndexChanged(int index);
  void on_DefaultCodecomboBox_currentIndexChanged(int index);
  void on_intensitycomboBox_currentIndexChanged(int index);
  void on_lidarTypecomboBox_currentIndexChanged(int index);

 private:
  // Where the bubble for a field goes: just below the field's top-left corner.
  QPoint bubblePoint(const QWidget* field) const;
  // Refuses the input with a bubble at `field` and puts the focus there.
  void refuse(const QString& text, QWidget* field);

  std::unique_ptr<Ui::AddUserDlg> ui;
  int dragX = 0;
  int dragY = 0;
  bool dragging = false;
  QMap<QString, LidarModel> builtInModels;
  QMap<QString, LidarModel> userModels;
  ShowInforLabel* bubble = nullptr;
};
