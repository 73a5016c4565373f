// What the add and view dialogs of lidar models share: their style sheet, the
// shadow ring around their frameless window and the filling of the code list.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

class ModelDialogFrame {
 public:
  ModelDialogFrame() = delete;

  static QString styleSheet();
  // A white card inset by 10 pixels with nine rings of fading black around it; the
  // rest of the translucent window stays clear.
  static void paintShadow(QWidget* dialog);
  // The ring's alpha at inset n (2 to 10): 155 at the card, 0 at the outside.
  static int shadowAlpha(int inset);
  static void fillCodeList(QComboBox* box);
};
