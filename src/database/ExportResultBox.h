// Tells the user how an export went: offers to open a written file, or says that
// it could not be written and why.
#pragma once

#include <QCoreApplication>
#include <QString>

class QWidget;

class ExportResultBox {
  Q_DECLARE_TR_FUNCTIONS(ExportResultBox)

 public:
  // Saved: asks whether to open the file now and opens it on Yes (as a local file
  // URL, so names with "#" or spaces open too). Not saved: a critical box with the
  // reason. Returns true when the file was opened.
  static bool show(bool saved, const QString& fileName, const QString& error, QWidget* parent = nullptr);
};
