// The database browser offscreen on a measurement database written by Python's
// sqlite3: listing, filters, deleting rows and tables, the chart and the export.
#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include "DataBaseForm.h"
#include "MeasurementTableModel.h"
#include "MeasurementWorkbook.h"
#include "ModalAnswerer.h"
#include "XlsxReader.h"

// QTest data columns need a registered metatype, so StandardButton must be declared before
// deleteRows_data can use it as a column.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Each URL handed to open is appended in call order.
  QList<QUrl> urls;

 public slots:
  // The slot name must match the "open" given to QDesktopServices::setUrlHandler in
  // exportOpensTheFile.
  void open(const QUrl& url) { urls << url; }
};

namespace {
// Counts rows through its own query on the default connection, bypassing the form. It returns -1
// when the query fails, for example because the table was dropped.
int tableCount(const QString& table) {
  QSqlQuery q;
  QString quoted = table;
  // Doubling inner quotes keeps any name an identifier, for example a"b becomes "a""b" and the
  // DROP-like name never runs as SQL.
  quoted.replace('"', "\"\"");
  if (!q.exec("SELECT count(*) FROM \"" + quoted + "\"") || !q.next()) return -1;
  return q.value(0).toInt();
}
}  // namespace

// The fixture is built once by the Python script. Each case then gets its own fresh copy, so
// deletions and drops do not carry over.
class TestDatabaseForm : public QObject {
  Q_OBJECT

  QTemporaryDir dir;
  QString fixture;

  template <class T>
  static T* child(DataBaseForm& form, const char* name) {
    return form.findChild<T*>(QLatin1String(name));
  }

  // fetchAll comes before rowCount because the model may hold only the rows fetched so far. It
  // returns -1 when the form has no model.
  static int rows(DataBaseForm& form) {
    MeasurementTableModel* model = form.tableModel();
    if (!model) return -1;
    model->fetchAll();
    return model->rowCount();
  }

  // findText returns -1 for an unknown name, which clears the combo. The QCOMPARE then fails, but
  // it returns only from this helper.
  static void chooseTable(DataBaseForm& form, const QString& table) {
    auto* combo = child<QComboBox>(form, "TableNameComboBox_P");
    combo->setCurrentIndex(combo->findText(table));
    QCOMPARE(combo->currentText(), table);
  }

 private slots:
  // The interpreter and script paths come from build definitions. The script gets 60 s, and its
  // stderr is shown if it exits with an error.
  void initTestCase() {
    fixture = dir.filePath("fixture.db");
    QProcess python;
    python.start(QStringLiteral(TARSEL_PYTHON), {QStringLiteral(TARSEL_FIXTURE_SCRIPT), fixture});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
  }

  // A fresh copy of the fixture for every test, on the default connection as the
  // program opens it.
  void init() {
    // QFile::copy does not overwrite an existing file, so the previous case's copy is removed
    // first.
    const QString copy = dir.filePath("laserData.db");
    QFile::remove(copy);
    QVERIFY(QFile::copy(fixture, copy));
    // No connection name means the default connection, which the form and tableCount both use.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(copy);
    QVERIFY(db.open());
  }

  // Removing the default connection after each case lets the next init add it again without
  // replacing a connection that is still registered.
  void cleanup() { QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection)); }

  void emptyDatabase() {
    // After the file is deleted, reopening the connection makes SQLite create an empty database.
    QSqlDatabase::database().close();
    QFile::remove(dir.filePath("laserData.db"));
    QVERIFY(QSqlDatabase::database().open());
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    QCOMPARE(child<QComboBox>(form, "TableNameComboBox_P")->count(), 0);
    const QDateTime now = QDateTime::currentDateTime();
    // With no table to take a first stamp from, both edits sit within 60 s of the current time.
    QVERIFY(qAbs(child<QDateTimeEdit>(form, "startDateTimeEdit_P")->dateTime().secsTo(now)) < 60);
    QVERIFY(qAbs(child<QDateTimeEdit>(form, "endDateTimeEdit_P")->dateTime().secsTo(now)) < 60);
    QCOMPARE(rows(form), 0);
    // Nothing to chart or export, and no question asked.
    QList<ModalAnswerer::Box> boxes;
    // A Yes answerer is installed, so a zero count proves that deleting and dropping asked nothing
    // at all.
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Yes, &boxes));
    child<QPushButton>(form, "DeleteBtn")->click();
    // The slot is invoked by name on the combo, standing in for the long right press.
    QMetaObject::invokeMethod(child<QComboBox>(form, "TableNameComboBox_P"), "timeoutClicked");
    QCOMPARE(boxes.size(), 0);
  }

  // The first listed table, from its first stamp to now, with the grid laid out.
  void opensOnTheFirstTable() {
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* combo = child<QComboBox>(form, "TableNameComboBox_P");
    // There are seven tables, and the first listed one is shown. Item 2 is the name that looks
    // like an SQL statement.
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->currentText(), QStringLiteral("LD-06"));
    QCOMPARE(combo->itemText(2), QStringLiteral("x\"; DROP TABLE t;--"));
    // The start edit takes the first stamp of the selected table.
    QCOMPARE(child<QDateTimeEdit>(form, "startDateTimeEdit_P")->dateTime(),
             QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    QVERIFY(qAbs(child<QDateTimeEdit>(form, "endDateTimeEdit_P")
                     ->dateTime()
                     .secsTo(QDateTime::currentDateTime())) < 60);
    QCOMPARE(rows(form), 300);

    auto* grid = child<QTableView>(form, "lidarListTableView_P");
    QCOMPARE(grid->model()->columnCount(), 5);
    const QStringList headers{"时间", "序列号", "雷达名", "角度", "距离"};
    for (int c = 0; c < 5; ++c) QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), headers[c]);
    QCOMPARE(grid->columnWidth(0), 250);
    QCOMPARE(grid->columnWidth(1), 150);
    QVERIFY(grid->horizontalHeader()->stretchLastSection());
    QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(form.windowModality(), Qt::ApplicationModal);
  }

  // Names with quotes, an SQL-like statement and non-Latin characters must each list exactly their
  // own rows.
  void browsesEveryName_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("count");
    QTest::newRow("statement") << "x\"; DROP TABLE t;--" << 2;
    QTest::newRow("quote") << "a\"b" << 1;
    QTest::newRow("chinese") << "激光雷达" << 3;
    QTest::newRow("t") << "t" << 1;
  }

  void browsesEveryName() {
    QFETCH(QString, table);
    QFETCH(int, count);
    DataBaseForm form;
    form.showHistoryDataSlot();
    chooseTable(form, table);
    QCOMPARE(form.tableModel()->tableName(), table);
    QCOMPARE(rows(form), count);
  }

  void filters() {
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    auto* name = child<QLineEdit>(form, "searchLidarNamelineEdit");
    auto* serial = child<QLineEdit>(form, "searchSNlineEdit");
    auto* start = child<QDateTimeEdit>(form, "startDateTimeEdit_P");
    auto* end = child<QDateTimeEdit>(form, "endDateTimeEdit_P");
    // Typed text filters as it changes, and setText does the same. Each later filter narrows the
    // previous one: 50, then 250, then 150 rows.
    QTest::keyClicks(name, "O'");
    QCOMPARE(rows(form), 50);
    name->setText("L_");
    QCOMPARE(rows(form), 250);
    QTest::keyClicks(serial, "1234");
    QCOMPARE(rows(form), 150);
    // The grid keeps its layout after each query.
    QCOMPARE(child<QTableView>(form, "lidarListTableView_P")->columnWidth(0), 250);

    // A date brings the time range back: from 10:00:10, index 100 on.
    start->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 10)));
    // The rows are a tenth of a second apart, so 200 is rows 100 to 299 of 300. The name and
    // serial filters no longer narrow the result once a date is set.
    QCOMPARE(rows(form), 200);
    // Each date edit bounds the other: the end's minimum follows the start, and the start's
    // maximum follows the end.
    QCOMPARE(end->minimumDateTime(), start->dateTime());
    end->setDateTime(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 20)));
    QCOMPARE(start->maximumDateTime(), end->dateTime());
    // Ten seconds at one row per tenth of a second gives 100 rows.
    QCOMPARE(rows(form), 100);
  }

  // The "dups" table holds four rows that are alike. Deleting must remove only the selected rows,
  // not every row equal to them, and a No answer removes none.
  void deleteRows_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("two of four alike") << QList<int>{1, 2} << QMessageBox::Yes << 2;
    QTest::newRow("one of four alike") << QList<int>{3} << QMessageBox::Yes << 3;
    QTest::newRow("answered no") << QList<int>{0, 1} << QMessageBox::No << 4;
  }

  void deleteRows() {
    QFETCH(QList<int>, selected);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(int, left);
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseTable(form, "dups");
    QCOMPARE(rows(form), 4);
    auto* grid = child<QTableView>(form, "lidarListTableView_P");
    // A single row is picked by clicking a cell in column 1. Several rows are selected through the
    // selection model, whole rows at a time.
    if (selected.size() == 1) {
      // As the user picks a row.
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                        grid->visualRect(grid->model()->index(selected[0], 1)).center());
    } else {
      for (int r : selected)
        grid->selectionModel()->select(grid->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QCOMPARE(grid->selectionModel()->selectedRows().size(), selected.size());
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(answer, &boxes));
    child<QPushButton>(form, "DeleteBtn")->click();
    // Exactly one confirmation box appears per delete, whatever the answer.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("删除行"));
    // Both the database and the form's model must show the same remaining count.
    QCOMPARE(tableCount("dups"), left);
    QCOMPARE(rows(form), left);
  }

  // The long right press drops the table on show, quoted, and nothing else; also a
  // table whose rows are still being read by the grid.
  void dropTable_data() {
    // LD-06 has 300 rows, more than the grid has fetched when it is dropped.
    QTest::addColumn<QString>("table");
    QTest::newRow("statement") << "x\"; DROP TABLE t;--";
    QTest::newRow("more rows than fetched") << "LD-06";
    QTest::newRow("chinese") << "激光雷达";
  }

  void dropTable() {
    QFETCH(QString, table);
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    chooseTable(form, table);
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Yes, &boxes));
    QMetaObject::invokeMethod(child<QComboBox>(form, "TableNameComboBox_P"), "timeoutClicked");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("删除表"));
    const QStringList tables = QSqlDatabase::database().tables();
    QVERIFY(!tables.contains(table));
    // Seven tables become six. Table "t" still holding its row shows the statement-like name was
    // only ever used as a quoted identifier.
    QCOMPARE(tables.size(), 6);
    QCOMPARE(tableCount("t"), 1);
    auto* combo = child<QComboBox>(form, "TableNameComboBox_P");
    QCOMPARE(combo->count(), 6);
    QCOMPARE(combo->findText(table), -1);
    // After the drop the form still has a model for another table.
    QVERIFY(form.tableModel());
  }

  void graphOfAllRows() {
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    child<QPushButton>(form, "exportToGraph")->click();
    QVERIFY(form.chart().isVisible());
    QCPGraph* graph = form.chart().chart()->graph(0);
    // One point per row. Keys are seconds since the epoch, milliseconds divided by 1000, as the
    // second compare below shows.
    QCOMPARE(graph->dataCount(), 300);
    QCOMPARE((graph->data()->constEnd() - 1)->value, 1299.0);
    QCOMPARE(graph->data()->constBegin()->key,
             QDateTime(QDate(2024, 3, 1), QTime(10, 0)).toMSecsSinceEpoch() / 1000.0);
    auto* title = qobject_cast<QCPItemText*>(form.chart().chart()->item(0));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("LD-06"));
    form.chart().hide();

    // Stamps that cannot be read are left out; an empty first name titles "default".
    chooseTable(form, "odd");
    child<QLineEdit>(form, "searchLidarNamelineEdit")->setText("o");
    QCOMPARE(rows(form), 3);
    child<QLineEdit>(form, "searchLidarNamelineEdit")->setText("");
    QCOMPARE(rows(form), 4);
    child<QPushButton>(form, "exportToGraph")->click();
    // The same graph 0 is refilled rather than replaced. The "odd" table has four rows but only
    // two points, so two stamps could not be read.
    QCOMPARE(graph->dataCount(), 2);
    QCOMPARE(title->text(), QStringLiteral("default"));
  }

  void exportOfAllRows() {
    DataBaseForm form;
    form.showHistoryDataSlot();
    form.show();
    QList<ModalAnswerer::Box> boxes;
    bool sawDialog = false;
    const auto answerBox = ModalAnswerer::messageBox(QMessageBox::No, &boxes);
    // File dialogs get the base path "report" and message boxes get No, so the finished export is
    // not opened. The workbook must end up at report.xlsx, with the extension added.
    ModalAnswerer answerer([&](QWidget* modal) {
      if (qobject_cast<QFileDialog*>(modal)) {
        sawDialog = true;
        return ModalAnswerer::fileDialog(dir.filePath("report"))(modal);
      }
      return answerBox(modal);
    });
    child<QPushButton>(form, "exportToExcelBtn_P")->click();
    QVERIFY(sawDialog);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("完成"));
    QCOMPARE(boxes[0].text, QStringLiteral("文件已经导出，是否现在打开？"));

    const XlsxReadBack book = XlsxReadBack::read(dir.filePath("report.xlsx"));
    QVERIFY2(book.ok, qPrintable(book.error));
    // One header row plus 300 data rows.
    QCOMPARE(book.rows, 301);
    QCOMPARE(book.cell(1, 1).value.toString(), QStringLiteral("时间"));
    QCOMPARE(book.cell(1, 5).value.toString(), QStringLiteral("距离"));
    QCOMPARE(book.widthOf(1), XlsxReadBack::stored(22));
    QCOMPARE(book.widthOf(2), XlsxReadBack::stored(20));
    QCOMPARE(book.widthOf(3), XlsxReadBack::stored(18));
    // The last row's stamp keeps milliseconds.
    QCOMPARE(book.cell(301, 1).value.toString(), QStringLiteral("2024-03-01 10:00:29.900"));
    QCOMPARE(book.cell(301, 3).value.toString(), QStringLiteral("L_X"));
    QCOMPARE(book.cell(301, 5).value.toDouble(), 1299.0);
  }

  // Yes opens the file through its local-file URL, "#" and spaces and all.
  void exportOpensTheFile() {
    UrlCatcher catcher;
    // QDesktopServices hands every file URL to catcher's open slot until the handler is unset,
    // which is done before the checks.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    DataBaseForm form;
    form.showHistoryDataSlot();
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Yes, nullptr));
    const QString name = dir.filePath("my report #1.xlsx");
    QVERIFY(form.exportTable(name));
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 1);
    // The local path round-trips exactly, so the URL was built from the file name rather than
    // parsed from text, where "#" would start a fragment.
    QCOMPARE(catcher.urls[0].toLocalFile(), name);
  }

  void englishTexts() {
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/translations/tarsel/Tarsel_en.qm")));
    // The texts are read while the translator is installed. It is removed before any QCOMPARE can
    // return early, so later cases are not left in English.
    QCoreApplication::installTranslator(&english);
    DataBaseForm form;
    form.showHistoryDataSlot();
    const QString title = form.windowTitle();
    const QString header = form.tableModel()->headerData(1, Qt::Horizontal).toString();
    const QString button = child<QPushButton>(form, "exportToExcelBtn_P")->text();
    LaserScan scan;
    // A single point is enough for the workbook to carry its header row. Column 1 holds Angle and
    // column 3 holds Intensity.
    scan.points = {{0.5f, 1.f, 2.f}};
    const QString name = dir.filePath("english.xlsx");
    const bool written = MeasurementWorkbook::writeRevolution(scan, name);
    QCoreApplication::removeTranslator(&english);
    QCOMPARE(title, QStringLiteral("Record Data"));
    QCOMPARE(header, QStringLiteral("serialNumber"));
    QCOMPARE(button, QStringLiteral("Export To Excel"));
    QVERIFY(written);
    const XlsxReadBack book = XlsxReadBack::read(name);
    QCOMPARE(book.cell(1, 1).value.toString(), QStringLiteral("Angle"));
    QCOMPARE(book.cell(1, 3).value.toString(), QStringLiteral("Intensity"));
  }

  void exportFailureIsReported() {
    QFile blocker(dir.filePath("blocker"));
    // A plain file named blocker makes blocker/report.xlsx unwritable, because one of its path
    // components is not a folder.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DataBaseForm form;
    form.showHistoryDataSlot();
    QList<ModalAnswerer::Box> boxes;
    ModalAnswerer answerer(ModalAnswerer::messageBox(QMessageBox::Yes, &boxes));
    const QString name = dir.filePath("blocker/report.xlsx");
    QVERIFY(!form.exportTable(name));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("失败"));
    QCOMPARE(boxes[0].text, QStringLiteral("文件导出失败!!!"));
    // The failed path appears in the informative text, and the box is expected to show plain
    // rather than rich text.
    QVERIFY(boxes[0].informativeText.contains(name));
    QVERIFY(boxes[0].plainText);
  }
};

// The forms need widgets, so QTEST_MAIN is used here instead of the GUI-less entry point.
QTEST_MAIN(TestDatabaseForm)
#include "tst_database_form.moc"
