/*
 * Supplies what the lidar-model dialogs share: one style sheet, a hand-painted shadow for a
 * frameless translucent window, and the filling of a combo box with the model-code list.
 * paintShadow opens a QPainter on the dialog, so it has to run inside that dialog's paint event,
 * as ShowUserDlg's does.
 */
#include "ModelDialogFrame.h"

#include <QComboBox>
#include <QPainter>
#include <QWidget>
#include <cmath>

#include "LidarModelCodes.h"

QString ModelDialogFrame::styleSheet() {
  // Push buttons carry white text, so they get a border image in every state; with
  // only the hover and pressed images the text would vanish on the white card.
  return QStringLiteral(
      "QToolButton{border:none;}"
      "QToolButton#closeBtn{background-image:url(:/resources/images/close.png);}"
      "QToolButton#closeBtn:hover{background-image:url(:/resources/images/close_h.png);}"
      "QToolButton#closeBtn:pressed{background-image:url(:/resources/images/close_p.png);}"
      "QLineEdit,QTextEdit{color:rgb(127,0,63);border:2px groove gray;border-radius:6px;"
      "selection-color:white;selection-background-color:rgb(191,31,127);}"
      "QPushButton{color:white;font:bold 10pt;border-width:16px;padding:-16px 0px;"
      "min-height:32px;min-width:60px;border-image:url(:/resources/images/button.png) 16;}"
      "QPushButton:hover{border-image:url(:/resources/images/button_h.png) 16;}"
      "QPushButton:pressed{border-image:url(:/resources/images/button_p.png) 16;}"
      "QLabel,QCheckBox{color:gray;}");
}

int ModelDialogFrame::shadowAlpha(int inset) {
  // Inset 10 gives 155; inset 6 gives 155 - 2*55 = 45. Inset 2 gives 155 - 2.83*55, about -0.6,
  // which the cast truncates to 0.
  return static_cast<int>(155.0 - std::sqrt(static_cast<double>(10 - inset)) * 55.0);
}

void ModelDialogFrame::paintShadow(QWidget* dialog) {
  QPainter painter(dialog);
  painter.setRenderHint(QPainter::Antialiasing);
  const int width = dialog->width();
  const int height = dialog->height();
  // The card is filled first; the rings drawn after it lie outside it, at insets 10 down to 2.
  painter.fillRect(QRect(10, 10, width - 20, height - 20), Qt::white);
  painter.setBrush(Qt::NoBrush);
  // Each ring is one pixel wide at inset n, and its alpha falls as the ring moves away from the
  // card.
  for (int n = 10; n >= 2; --n) {
    painter.setPen(QPen(QColor(0, 0, 0, shadowAlpha(n)), 1));
    painter.drawRect(QRect(n, n, width - 2 * n, height - 2 * n));
  }
}

// Box index i is list entry i, so LidarModelCodes::entryOfCode gives the index to select.
void ModelDialogFrame::fillCodeList(QComboBox* box) { box->addItems(LidarModelCodes::entryNames()); }
