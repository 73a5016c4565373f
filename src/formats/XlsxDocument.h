// A one-sheet Excel workbook: cells written by row and column with a format, column
// widths over a range, and the file written when it is saved. The cells are kept
// until then, so a workbook that cannot be saved leaves no half-written file.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <vector>

struct XlsxFormat {
  bool bold = false;
  QString numberFormat;  // Excel's number format code; empty: General

  bool operator==(const XlsxFormat& other) const {
    return bold == other.bold && numberFormat == other.numberFormat;
  }
};

class XlsxDocument {
 public:
  static constexpr int kMaxRows = 1048576;
  static constexpr int kMaxColumns = 16384;
  static constexpr int kMaxTextLength = 32767;

  XlsxDocument();
  ~XlsxDocument();
  XlsxDocument(const XlsxDocument&) = delete;
  XlsxDocument& operator=(const XlsxDocument&) = delete;

  // Row and column count from 1. Numbers and booleans become numbers and booleans;
  // anything else is written as its text, which stays text even when it begins with
  // "=" (a cell never becomes a formula). Numbers that are not finite have no Excel
  // form and are written as text ("nan", "inf"). A null value leaves the cell empty.
  // False, and nothing written, outside the sheet or for text longer than a cell holds.
  bool write(int row, int column, const QVariant& value, const XlsxFormat& format = XlsxFormat());

  // Widths in Excel's character units for the columns first to last (from 1).
  bool setColumnWidth(int firstColumn, int lastColumn, double width);
  // The same over the columns of a cell range such as "A1:C1".
  bool setColumnWidth(const QString& range, double width);

  // Writes the workbook into a temporary file beside fileName and renames it into
  // place, so an existing file is replaced only by a complete workbook.
  bool saveAs(const QString& fileName);
  QString errorString() const { return error; }

  // "A" is 1, "Z" 26, "AA" 27; 0 for anything that is not a column name.
  static int columnNumber(const QString& letters);

 private:
  enum class Kind : uint8_t { Number, Boolean, Text, Blank };
  struct Cell {
    uint32_t row;     // from 0
    uint16_t column;  // from 0
    Kind kind;
    uint16_t format;  // index into formats
    double number;
    QString text;
  };
  struct ColumnWidth {
    int first;
    int last;
    double width;
  };

  int formatIndex(const XlsxFormat& format);
  bool writeWorkbook(const QByteArray& path);

  std::vector<Cell> cells;
  QVector<XlsxFormat> formats;
  std::vector<ColumnWidth> widths;
  QString error;
};
