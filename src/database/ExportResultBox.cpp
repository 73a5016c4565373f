/*
 * Reports an export: on failure, a box with the file name and the error, if there is one; on
 * success, a question offering to open the file.
 */
#include "ExportResultBox.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "PlainMessageBox.h"

bool ExportResultBox::show(bool saved, const QString& fileName, const QString& error, QWidget* parent) {
  if (!saved) {
    PlainMessageBox box(QMessageBox::Critical, tr("失败"), tr("文件导出失败!!!"), QMessageBox::Yes, parent);
    if (!error.isEmpty()) box.setPlainInformativeText(fileName + QLatin1Char('\n') + error);
    box.exec();
    return false;
  }
  PlainMessageBox box(QMessageBox::Question, tr("完成"), tr("文件已经导出，是否现在打开？"),
                      QMessageBox::Yes | QMessageBox::No, parent);
  if (box.exec() != QMessageBox::Yes) return false;
  // Returns true only when the user chose Yes and the file opened.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}
