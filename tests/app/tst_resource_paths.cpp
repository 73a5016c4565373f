// Every compiled-in resource the program's sources name is among the resources the
// build produces: the ":/..." paths in the C++ sources and the forms, the icon names
// handed to setActionIcon (which become "<name>.png" and "<name>_off.png"), the
// other "%1" patterns filled from the lists the program fills them from, and the
// images the built-in style sheets name. A name without its resource shows as a
// button without an icon, a blank flag or an untranslated interface.
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "QtStyleSheetApi.h"

namespace {

const QString sourceRoot = QStringLiteral(TARSEL_SOURCE_DIR);

// Named by the sources, and left out of the resources on purpose.
const QSet<QString> absentByDesign = {
    // The about box's change log: without it the about text simply has none.
    QStringLiteral("://res/CHANGELOG"),
    // The connection dialog's logo label names this in its style sheet as its form
    // is given; what the label shows is its pixmap, ":/resources/images/uilogo.png".
    QStringLiteral(":/image/logo.png"),
};

struct SourceFile {
  QString path;  // relative to the source root
  QString text;
};

// The C++ text without its comments (a comment may describe a path pattern in
// words); string and character literals are kept whole.
QString withoutComments(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const int start = i;
      for (++i; i < text.size() && text.at(i) != c; ++i) {
        if (text.at(i) == QLatin1Char('\\')) ++i;
      }
      out += text.mid(start, i - start + 1);
    } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
      while (i < text.size() && text.at(i) != QLatin1Char('\n')) ++i;
      out += QLatin1Char('\n');
    } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
      const int end = text.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? text.size() : end + 1;
      out += QLatin1Char(' ');
    } else {
      out += c;
    }
  }
  return out;
}

QVector<SourceFile> sources() {
  QVector<SourceFile> files;
  QDirIterator it(sourceRoot, {"*.cpp", "*.h", "*.ui"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    const QString path = QDir(sourceRoot).relativeFilePath(file.fileName());
    const QString text = QString::fromUtf8(file.readAll());
    files.append({path, path.endsWith(QLatin1String(".ui")) ? text : withoutComments(text)});
  }
  return files;
}

// The text from `open` (an opening bracket) to its closing bracket, both excluded;
// empty when unbalanced.
QString bracketed(const QString& text, int open) {
  const QChar opening = text.at(open);
  const QChar closing = opening == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char('}');
  int depth = 0;
  for (int i = open; i < text.size(); ++i) {
    if (text.at(i) == opening) ++depth;
    if (text.at(i) == closing && --depth == 0) return text.mid(open + 1, i - open - 1);
  }
  return {};
}

// Splits at the commas outside any brackets.
QStringList topLevelParts(const QString& text) {
  QStringList parts;
  int depth = 0;
  bool quoted = false;
  QString part;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('"') && (i == 0 || text.at(i - 1) != QLatin1Char('\\'))) quoted = !quoted;
    if (!quoted) {
      if (c == QLatin1Char('(') || c == QLatin1Char('{')) ++depth;
      if (c == QLatin1Char(')') || c == QLatin1Char('}')) --depth;
      if (c == QLatin1Char(',') && depth == 0) {
        parts << part.trimmed();
        part.clear();
        continue;
      }
    }
    part += c;
  }
  if (!part.trimmed().isEmpty()) parts << part.trimmed();
  return parts;
}

// "x", QStringLiteral("x") or QLatin1String("x") as x; empty for anything else.
QString literal(const QString& expression) {
  static const QRegularExpression pattern(QStringLiteral(
      "^(?:QStringLiteral\\(|QLatin1String\\(|QString::fromLatin1\\()?\\s*\"([^\"]*)\"\\s*\\)?$"));
  const QRegularExpressionMatch match = pattern.match(expression.trimmed());
  return match.hasMatch() ? match.captured(1) : QString();
}

// The values of `field` in every table of anonymous structs in `text` that has
// such a field:  const struct { ...; const char* field; ... } rows[] = {{...}, ...};
// Each must be a plain literal.
QStringList tableColumn(const QString& text, const QString& field, QString* problem) {
  QStringList values;
  static const QRegularExpression table(QStringLiteral("struct\\s*\\{"));
  auto it = table.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const int open = match.capturedEnd() - 1;
    const QString body = bracketed(text, open);
    QStringList fields;
    for (const QString& declaration : body.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QRegularExpressionMatch name =
          QRegularExpression(QStringLiteral("(\\w+)\\s*$")).match(declaration.trimmed());
      if (name.hasMatch()) fields << name.captured(1);
    }
    const int column = fields.indexOf(field);
    if (column < 0) continue;
    const int rowsOpen = text.indexOf(QLatin1Char('{'), open + body.size() + 2);
    for (const QString& row : topLevelParts(bracketed(text, rowsOpen))) {
      if (!row.startsWith(QLatin1Char('{'))) continue;
      const QStringList cells = topLevelParts(bracketed(row, 0));
      const QString value = column < cells.size() ? literal(cells.at(column)) : QString();
      if (value.isEmpty()) {
        *problem = QStringLiteral("a row of the %1 table is no plain literal: %2").arg(field, row);
      } else {
        values << value;
      }
    }
  }
  return values;
}

// The names every setActionIcon call hands over: a literal, or the icon column of
// the table the call walks.
QMap<QString, QString> iconNames(const QVector<SourceFile>& files, QStringList* problems) {
  QMap<QString, QString> names;  // name -> the file that hands it over
  for (const SourceFile& file : files) {
    int from = 0;
    while ((from = file.text.indexOf(QStringLiteral("setActionIcon("), from)) >= 0) {
      const int open = from + int(qstrlen("setActionIcon"));
      from = open;
      const QString arguments = bracketed(file.text, open);
      if (arguments.contains(QLatin1String("const QString&"))) continue;  // its declaration
      const QString first = topLevelParts(arguments).value(0);
      const QString name = literal(first);
      if (!name.isEmpty()) {
        if (!names.contains(name)) names.insert(name, file.path);
        continue;
      }
      // QString::fromLatin1(entry.icon): the column "icon" of a table in this file.
      const QRegularExpressionMatch member =
          QRegularExpression(QStringLiteral("(\\w+)\\.(\\w+)\\)?$")).match(first);
      QString problem;
      const QStringList column =
          member.hasMatch() ? tableColumn(file.text, member.captured(2), &problem) : QStringList();
      if (column.isEmpty() || !problem.isEmpty()) {
        *problems << QStringLiteral("%1: cannot tell the icon names of setActionIcon(%2) %3")
                         .arg(file.path, arguments, problem);
      }
      for (const QString& value : column) {
        if (!names.contains(value)) names.insert(value, file.path);
      }
    }
  }
  return names;
}

struct Language {
  QString locale;
  QString code;
};

QVector<Language> languages() {
  QFile file(QStringLiteral(":/translations/tarsel/Translations.json"));
  QVector<Language> list;
  if (!file.open(QIODevice::ReadOnly)) return list;
  QByteArray bytes = file.readAll();
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  for (const QJsonValue& entry : QJsonDocument::fromJson(bytes).array()) {
    list.append({entry.toObject().value("locale").toString(), entry.toObject().value("language").toString()});
  }
  return list;
}

// A resource the program loads as an image: the path itself, or (as the image
// reader does) the path with an image suffix.
bool resourceExists(const QString& path) {
  if (QFile::exists(path)) return true;
  return QImageReader(path).canRead();
}

}  // namespace

class TestResourcePaths : public QObject {
  Q_OBJECT

  QVector<SourceFile> files_;

 private slots:
  void initTestCase() {
    files_ = sources();
    QVERIFY2(files_.size() > 50, qPrintable(sourceRoot));
    QtStyleSheetApi::instance();  // registers the style sheets' resources
    QVERIFY(languages().size() >= 2);
  }

  void everyNamedResourceExists() {
    QStringList problems;
    const QMap<QString, QString> iconSources = iconNames(files_, &problems);
    const QStringList icons = iconSources.keys();
    QVERIFY2(icons.contains("frequency") && icons.contains("mouse") && icons.contains("database"),
             qPrintable(icons.join(", ")));

    QStringList sheets;
    for (const SourceFile& file : files_) {
      if (file.path.endsWith(QLatin1String("QtStyleSheetApi.cpp"))) {
        QString problem;
        sheets = tableColumn(file.text, QStringLiteral("file"), &problem);
        if (!problem.isEmpty()) problems << problem;
      }
    }
    QCOMPARE(sheets.size(), 17);

    QStringList codes;
    QStringList flags;
    for (const Language& language : languages()) {
      codes << language.code;
      flags << language.locale;
    }
    // The program's own texts are written in Chinese: that language needs no file.
    QStringList translated = codes;
    translated.removeAll(QStringLiteral("zh_CN"));

    // What fills "%1" in each pattern the sources hold.
    const QMap<QString, QStringList> fillers = {
        {":/resources/images/%1.png", icons},
        {":/resources/images/%1_off.png", icons},
        {":/translations/qt/qtbase_%1.qm", codes},
        {":/translations/qt/qt_%1.qm", codes},
        {":/translations/tarsel/Tarsel_%1.qm", translated},
        {":/translations/tarsel/%1", flags},
        {":/qss/%1.css", sheets},
    };

    // C++ literals begin with the quote; in the forms a path stands in element text
    // or in a style sheet's url().
    const QRegularExpression inCode(QStringLiteral("\"(:/[^\"]*)\""));
    const QRegularExpression inForm(QStringLiteral("(?<![\\w/])(:/[^\\s<>\"();]+)"));
    QMap<QString, QString> named;  // path -> first source naming it
    for (const SourceFile& file : files_) {
      auto it = (file.path.endsWith(QLatin1String(".ui")) ? inForm : inCode).globalMatch(file.text);
      while (it.hasNext()) {
        const QString path = it.next().captured(1);
        if (!named.contains(path)) named.insert(path, file.path);
      }
    }
    QVERIFY(named.size() > 20);

    int checked = 0;
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
      const QString& path = it.key();
      if (absentByDesign.contains(path)) continue;
      QVector<QPair<QString, QString>> concrete;  // resource, where it is named
      if (path.contains(QLatin1String("%1"))) {
        if (!fillers.contains(path)) {
          problems << QStringLiteral("%1 names the pattern %2: tell this test what fills it")
                          .arg(it.value(), path);
          continue;
        }
        for (const QString& value : fillers.value(path)) {
          const QString source = path.startsWith(QLatin1String(":/resources/images/"))
                                     ? iconSources.value(value) + ", icon name " + value
                                     : it.value();
          concrete.append({QString(path).replace("%1", value), source});
        }
      } else {
        concrete.append({path, it.value()});
      }
      for (const auto& resource : concrete) {
        ++checked;
        if (!resourceExists(resource.first))
          problems << QStringLiteral("%1 (named in %2)").arg(resource.first, resource.second);
      }
    }
    QVERIFY2(checked > 60, qPrintable(QString::number(checked)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
  }

  // The images every built-in style sheet names.
  void styleSheetImagesExist() {
    QStringList missing;
    int sheets = 0;
    const QRegularExpression url(QStringLiteral("url\\(\\s*\"?(:/[^)\"\\s]+)"));
    QDirIterator it(QStringLiteral(":/qss"), {"*.css"}, QDir::Files);
    while (it.hasNext()) {
      QFile sheet(it.next());
      QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
      ++sheets;
      auto images = url.globalMatch(QString::fromUtf8(sheet.readAll()));
      while (images.hasNext()) {
        const QString path = images.next().captured(1);
        if (!resourceExists(path) && !missing.contains(path)) missing << path + " (" + sheet.fileName() + ")";
      }
    }
    QCOMPARE(sheets, 17);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TestResourcePaths test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_resource_paths.moc"
