// Reads a workbook back with an independent reader (Python's openpyxl) and gives
// what it found: cells by position, and the column width groups.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QVariant>

struct XlsxReadBack {
  struct Cell {
    QVariant value;
    QString type;  // openpyxl's data type: "s" text, "n" number, "b" boolean, "f" formula
    bool bold = false;
    QString format;
  };
  struct Width {
    int min = 0;
    int max = 0;
    double width = 0;
  };

  bool ok = false;
  QString error;
  int rows = 0;
  int columns = 0;
  QMap<QPair<int, int>, Cell> cells;  // (row, column), from 1
  QList<Width> widths;

  Cell cell(int row, int column) const { return cells.value(qMakePair(row, column)); }

  // The width a column got, or 0 when it has none of its own.
  double widthOf(int column) const {
    for (const Width& w : widths)
      if (column >= w.min && column <= w.max) return w.width;
    return 0;
  }

  // Excel keeps a width in characters plus the cell padding of 5 pixels of 7-pixel digits.
  static double stored(double width) { return int((width * 7 + 5) / 7 * 256) / 256.0; }

  static XlsxReadBack read(const QString& fileName) {
    XlsxReadBack result;
    QProcess reader;
    reader.start(QStringLiteral(TARSEL_PYTHON), {QStringLiteral(TARSEL_XLSX_READER), fileName});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
      result.error = QString::fromUtf8(reader.readAllStandardError());
      return result;
    }
    const QJsonObject root = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    result.rows = root.value(QStringLiteral("rows")).toInt();
    result.columns = root.value(QStringLiteral("columns")).toInt();
    for (const QJsonValue& v : root.value(QStringLiteral("cells")).toArray()) {
      const QJsonObject o = v.toObject();
      Cell c{o.value(QStringLiteral("value")).toVariant(), o.value(QStringLiteral("type")).toString(),
             o.value(QStringLiteral("bold")).toBool(), o.value(QStringLiteral("format")).toString()};
      result.cells.insert(
          qMakePair(o.value(QStringLiteral("row")).toInt(), o.value(QStringLiteral("column")).toInt()), c);
    }
    for (const QJsonValue& v : root.value(QStringLiteral("widths")).toArray()) {
      const QJsonObject o = v.toObject();
      result.widths.append({o.value(QStringLiteral("min")).toInt(), o.value(QStringLiteral("max")).toInt(),
                            o.value(QStringLiteral("width")).toDouble()});
    }
    result.ok = true;
    return result;
  }
};
