/*
 * Gathers cells, column widths and cell formats in memory, then writes them as one worksheet
 * through libxlsxwriter. write stores each cell with a 0-based position and an index into the
 * format list. saveAs creates a fresh temporary file beside the target and has writeWorkbook fill
 * it. writeWorkbook sorts the cells by row and column for the library's constant-memory mode and
 * fsyncs the result. saveAs then renames it over the target. Each failure stores its reason in
 * error.
 */
#include "XlsxDocument.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// A deleter for unique_ptr: workbook_close writes and frees the workbook, so every early return
// still closes the handle.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

QString libraryError(lxw_error code) { return QString::fromUtf8(lxw_strerror(code)); }

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
}  // namespace

// Index 0 always holds the default format, so default cells share it and are written without a
// library format.
XlsxDocument::XlsxDocument() { formats.append(XlsxFormat()); }

XlsxDocument::~XlsxDocument() = default;

// A linear search, so equal formats share one index and the list holds no duplicates.
int XlsxDocument::formatIndex(const XlsxFormat& format) {
  const int index = formats.indexOf(format);
  if (index >= 0) return index;
  formats.append(format);
  return formats.size() - 1;
}

bool XlsxDocument::write(int row, int column, const QVariant& value, const XlsxFormat& format) {
  // Rows and columns are 1-based here and stored 0-based.
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) return false;
  Cell cell{uint32_t(row - 1), uint16_t(column - 1), Kind::Blank, 0, 0.0, QString()};
  // A null value (an SQL NULL) is an empty cell, whatever its type.
  if (!value.isNull()) {
    // Bool is tested before the numeric types, so true and false become boolean cells, not 1 and
    // 0.
    switch (value.userType()) {
      case QMetaType::Bool:
        cell.kind = Kind::Boolean;
        cell.number = value.toBool() ? 1 : 0;
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::ULong:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Short:
      case QMetaType::UShort:
      case QMetaType::Double:
      case QMetaType::Float:
        cell.number = value.toDouble();
        cell.kind = Kind::Number;
        // The sheet cannot hold NaN or infinity, so these are written as their text, such as
        // "inf".
        if (!std::isfinite(cell.number)) {
          cell.kind = Kind::Text;
          cell.text = QString::number(cell.number);
        }
        break;
      default:
        cell.kind = Kind::Text;
        cell.text = value.toString();
        // Overlong text is refused outright, and nothing is stored.
        if (cell.text.size() > kMaxTextLength) return false;
        break;
    }
  }
  const int index = formatIndex(format);
  // Cells hold the format index in 16 bits, so once there are more than 65536 distinct formats,
  // writes with a new format fail.
  if (index > 0xFFFF) return false;
  cell.format = uint16_t(index);
  cells.push_back(std::move(cell));
  return true;
}

// Example: "AB" gives 1 * 26 + 2 = 28 and "a" gives 1. Non-letters, more than three letters, or a
// result above kMaxColumns give 0.
int XlsxDocument::columnNumber(const QString& letters) {
  if (letters.isEmpty() || letters.size() > 3) return 0;
  int number = 0;
  for (QChar c : letters) {
    const char u = c.toUpper().toLatin1();
    if (u < 'A' || u > 'Z') return 0;
    number = number * 26 + (u - 'A' + 1);
  }
  return number <= kMaxColumns ? number : 0;
}

// Widths must be finite and within 0..255, and the range must lie within 1..kMaxColumns.
bool XlsxDocument::setColumnWidth(int firstColumn, int lastColumn, double width) {
  if (firstColumn < 1 || lastColumn < firstColumn || lastColumn > kMaxColumns || !std::isfinite(width) ||
      width < 0 || width > 255)
    return false;
  widths.push_back({firstColumn, lastColumn, width});
  return true;
}

// Row digits are ignored, so "B2:D9" sets columns 2..4. A reversed "D:B" is put in order first.
bool XlsxDocument::setColumnWidth(const QString& range, double width) {
  static const QRegularExpression cellRange(QStringLiteral("^([A-Za-z]+)[0-9]*(?::([A-Za-z]+)[0-9]*)?$"));
  const QRegularExpressionMatch match = cellRange.match(range.trimmed());
  if (!match.hasMatch()) return false;
  const int first = columnNumber(match.captured(1));
  const int last = match.capturedLength(2) > 0 ? columnNumber(match.captured(2)) : first;
  if (first == 0 || last == 0) return false;
  return setColumnWidth(std::min(first, last), std::max(first, last), width);
}

bool XlsxDocument::writeWorkbook(const QByteArray& path) {
  // Rows go out in order, so the sheet need not be held twice in memory.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(path.constData(), &options));
  if (!workbook) {
    // A null workbook is reported with the library's memory-allocation text.
    error = libraryError(LXW_ERROR_MEMORY_MALLOC_FAILED);
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
  if (!sheet) {
    error = libraryError(LXW_ERROR_CREATING_TMPFILE);
    return false;
  }
  std::vector<lxw_format*> cellFormats;
  for (const XlsxFormat& format : formats) {
    // Default entries get null, so the library uses its own default. cellFormats stays parallel to
    // formats, index for index.
    if (format == XlsxFormat()) {
      cellFormats.push_back(nullptr);
      continue;
    }
    lxw_format* f = workbook_add_format(workbook.get());
    if (format.bold) format_set_bold(f);
    if (!format.numberFormat.isEmpty()) format_set_num_format(f, format.numberFormat.toUtf8().constData());
    cellFormats.push_back(f);
  }
  for (const ColumnWidth& w : widths) {
    const lxw_error e =
        worksheet_set_column(sheet, lxw_col_t(w.first - 1), lxw_col_t(w.last - 1), w.width, nullptr);
    if (e != LXW_NO_ERROR) {
      error = libraryError(e);
      return false;
    }
  }

  // The last write to a cell is the one kept.
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  // stable_sort keeps the order of writes to the same cell, so only the last of each run of equal
  // positions is written.
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    if (i + 1 < cells.size() && cells[i + 1].row == c.row && cells[i + 1].column == c.column) continue;
    lxw_format* f = cellFormats[c.format];
    lxw_error e = LXW_NO_ERROR;
    switch (c.kind) {
      case Kind::Number:
        e = worksheet_write_number(sheet, c.row, c.column, c.number, f);
        break;
      case Kind::Boolean:
        e = worksheet_write_boolean(sheet, c.row, c.column, int(c.number), f);
        break;
      case Kind::Text:
        e = worksheet_write_string(sheet, c.row, c.column, c.text.toUtf8().constData(), f);
        break;
      case Kind::Blank:
        // Without a format an empty cell needs no entry at all.
        if (f) e = worksheet_write_blank(sheet, c.row, c.column, f);
        break;
    }
    if (e != LXW_NO_ERROR) {
      error = libraryError(e);
      return false;
    }
  }
  // release() stops the deleter from closing a second time, and lets the close result be checked.
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) {
    error = libraryError(closed);
    return false;
  }
  // On disk before it takes the place of an older file.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    error = systemError(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool XlsxDocument::saveAs(const QString& fileName) {
  error.clear();
  if (fileName.isEmpty()) {
    error = QStringLiteral("No file name");
    return false;
  }
  const QFileInfo target(fileName);
  // A fresh name beside the target, created here so no other file is overwritten;
  // the workbook library then writes into it.
  QString temporary;
  // Up to 16 random names such as ".report.xlsx.0000a3f1.tmp" are tried. NewOnly fails on an
  // existing name, which leads to another try. A failure with no file of that name, such as an
  // unwritable directory, ends the save at once.
  for (int attempt = 0; attempt < 16 && temporary.isEmpty(); ++attempt) {
    const QString candidate = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.tmp")
            .arg(target.fileName())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    // The QFile closes at the end of each attempt, leaving an empty file for the library to write.
    QFile file(candidate);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      temporary = candidate;
    } else if (!file.exists()) {
      error = file.errorString();
      return false;
    }
  }
  if (temporary.isEmpty()) {
    error = QStringLiteral("No temporary file name left");
    return false;
  }
  const QByteArray temporaryPath = QFile::encodeName(temporary);
  // error was already set by writeWorkbook; only the temporary file is removed.
  if (!writeWorkbook(temporaryPath)) {
    QFile::remove(temporary);
    return false;
  }
  // The temporary file is in the target's directory, so on POSIX the rename replaces the target in
  // one step.
  if (std::rename(temporaryPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    error = systemError(errno);
    QFile::remove(temporary);
    return false;
  }
  return true;
}
