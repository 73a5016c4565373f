// The built-in style sheets and the widget styles: what triggering each one does to
// the application, the menu order in both languages, the restoring by name, and the
// sheets themselves (first line, line ends, every image they name, no parse warning
// on a window holding every kind of widget they style).
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "QtAppStyleApi.h"
#include "QtStyleSheetApi.h"
#include "support/WarningRecorder.h"

namespace {
// One built-in sheet: the resource stem under :/qss/ (also used as the data-row tag and the image
// folder name), its menu text in each language, and the two colours its first line must carry, the
// palette background and the text colour.
struct Sheet {
  const char* file;
  const char* chinese;
  const char* english;
  const char* palette;
  const char* text;
};

// The rows are in file-stem order, not menu order; the data-driven tests iterate them, and the
// menu order is checked against separate lists.
const Sheet sheets[] = {
    {"black", "黑色", "Black", "#464646", "#F0F0F0"},
    {"blackblue", "蓝黑色", "BlueBlack", "#1B3149", "#4894C6"},
    {"blackvideo", "视频黑色", "VideoBlack", "#44494F", "#FAF6F7"},
    {"blue", "蓝色", "Blue", "#CFDDEE", "#324C6C"},
    {"darkblack", "深黑色", "DeepBlack", "#1F2026", "#D7E2E9"},
    {"darkblue", "深蓝色", "DeepBlue", "#0E1A32", "#7AAFE3"},
    {"darkgray", "深灰色", "DeepGray", "#EBECF0", "#5D5C6C"},
    {"flatblack", "扁平黑色", "FlatBlack", "#2E2F30", "#BEC0C2"},
    {"flatblue", "扁平蓝色", "FlatBlue", "#EAF7FF", "#386487"},
    {"flatwhite", "扁平白色", "FlatWhite", "#FFFFFF", "#57595B"},
    {"gray", "灰色", "Gray", "#F0F0F0", "#000000"},
    {"lightblack", "浅黑色", "LightBlack", "#616F76", "#E7ECF0"},
    {"lightblue", "浅蓝色", "LightBlue", "#EAF7FF", "#386487"},
    {"lightgray", "浅灰色", "LightGray", "#F0F0F0", "#6F6F6F"},
    {"psblack", "PS黑色", "PSBlack", "#444444", "#DCDCDC"},
    {"purple", "紫色", "Purple", "#23253E", "#9290C6"},
    {"silvery", "银色", "Silver", "#F5F5F5", "#000000"},
};

// Gives an empty array when the file cannot be opened, so callers treat empty as missing; an
// existing but empty file looks the same.
QByteArray readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Finds the sheet action whose object name is the resource path, e.g. ":/qss/blue.css"; null when
// none matches, so callers check it before use.
QAction* actionFor(const QString& path) {
  for (QAction* action : QtStyleSheetApi::instance()->styleSheetActions()) {
    if (action->objectName() == path) return action;
  }
  return nullptr;
}

// Keeps the actions' order, so comparisons of the result check the order as well as the names.
QStringList texts(const QList<QAction*>& actions) {
  QStringList list;
  for (QAction* action : actions) list << action->text();
  return list;
}

// A window holding every kind of widget the sheets give rules for, in normal,
// checked, partial and disabled states.
class Gallery : public QMainWindow {
 public:
  // The menu holds a checked action, two exclusive radio actions, a separator and a submenu, so
  // the menu rules have checked and unchecked indicators, a separator and a submenu arrow to draw.
  Gallery() {
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Menu"));
    QAction* check = menu->addAction(QStringLiteral("Check"));
    check->setCheckable(true);
    check->setChecked(true);
    // The group is parented to the window and exclusive by default, so the two radio actions
    // uncheck each other.
    auto* group = new QActionGroup(this);
    for (int i = 0; i < 2; ++i) {
      QAction* radio = menu->addAction(QStringLiteral("Radio %1").arg(i));
      radio->setCheckable(true);
      group->addAction(radio);
    }
    // Checks one radio action and leaves the other unchecked, so both indicator states are
    // present.
    group->actions().first()->setChecked(true);
    menu->addSeparator();
    menu->addMenu(QStringLiteral("Sub"))->addAction(QStringLiteral("Inner"));
    addToolBar(QStringLiteral("tools"))->addAction(QStringLiteral("Tool"));

    auto* central = new QWidget;
    auto* grid = new QGridLayout(central);
    int row = 0;
    // Places widgets four to a row: the widget added with counter n goes to grid row n/4, column
    // n%4, e.g. counter 5 gives row 1, column 1. Both `grid` and `row` are captured by reference,
    // so the counter carries across calls.
    auto add = [&](QWidget* widget) {
      grid->addWidget(widget, row / 4, row % 4);
      ++row;
    };
    add(new QLineEdit(QStringLiteral("line")));
    auto* password = new QLineEdit(QStringLiteral("secret"));
    password->setEchoMode(QLineEdit::Password);
    add(password);
    add(new QTextEdit(QStringLiteral("text")));
    add(new QPlainTextEdit(QStringLiteral("plain")));
    add(new QSpinBox);
    add(new QDoubleSpinBox);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    add(combo);
    auto* date = new QDateEdit;
    date->setCalendarPopup(true);
    add(date);
    add(new QTimeEdit);
    add(new QDateTimeEdit);
    auto* push = new QPushButton(QStringLiteral("push"));
    push->setDefault(true);
    add(push);
    auto* tool = new QToolButton;
    tool->setText(QStringLiteral("tool"));
    tool->setCheckable(true);
    tool->setChecked(true);
    add(tool);
    // Six boxes, one for each of the three states with enabled and disabled; tristate is set
    // before the state so a partial state is a state each box can hold.
    for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked}) {
      for (bool enabled : {true, false}) {
        auto* box = new QCheckBox(QStringLiteral("check"));
        box->setTristate(true);
        box->setCheckState(state);
        box->setEnabled(enabled);
        add(box);
        // Keeps the enabled, checked box for the pixel check in
        // everySheetStylesAWholeWindowWithoutWarnings.
        if (state == Qt::Checked && enabled) checkedBox = box;
      }
    }
    for (bool checked : {false, true}) {
      for (bool enabled : {true, false}) {
        auto* radio = new QRadioButton(QStringLiteral("radio"));
        // With auto-exclusivity off, the two checked radios in the same parent both stay checked;
        // otherwise checking one would uncheck the other.
        radio->setAutoExclusive(false);
        radio->setChecked(checked);
        radio->setEnabled(enabled);
        add(radio);
      }
    }
    auto* groupBox = new QGroupBox(QStringLiteral("group"));
    groupBox->setCheckable(true);
    add(groupBox);
    auto* progress = new QProgressBar;
    progress->setValue(40);
    add(progress);
    add(new QSlider(Qt::Horizontal));
    add(new QSlider(Qt::Vertical));
    add(new QScrollBar(Qt::Horizontal));
    add(new QScrollBar(Qt::Vertical));
    auto* tree = new QTreeWidget;
    // An expanded parent with a checked child, plus a second top-level item that has a child but
    // is never expanded, so both open and closed branch indicators appear.
    auto* parent = new QTreeWidgetItem(tree, {QStringLiteral("parent")});
    auto* child = new QTreeWidgetItem(parent, {QStringLiteral("child")});
    child->setCheckState(0, Qt::Checked);
    new QTreeWidgetItem(tree, {QStringLiteral("closed")});
    tree->topLevelItem(1)->addChild(new QTreeWidgetItem({QStringLiteral("hidden")}));
    tree->expandItem(parent);
    add(tree);
    // Alternating row colours, one checkable cell and a selected row give the table's alternate,
    // indicator and selection rules something to style.
    auto* table = new QTableWidget(3, 3);
    table->setAlternatingRowColors(true);
    table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("cell")));
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    table->selectRow(1);
    add(table);
    auto* list = new QListWidget;
    for (Qt::CheckState state : {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked}) {
      auto* item = new QListWidgetItem(QStringLiteral("item"), list);
      item->setCheckState(state);
    }
    add(list);
    // Twelve long tab titles in a widget at most 200 pixels wide overflow the tab bar, so the
    // scroll buttons come into play.
    auto* tabs = new QTabWidget;
    tabs->setUsesScrollButtons(true);
    for (int i = 0; i < 12; ++i) tabs->addTab(new QWidget, QStringLiteral("a long tab %1").arg(i));
    tabs->setMaximumWidth(200);
    add(tabs);
    add(new QCalendarWidget);
    auto* toolBox = new QToolBox;
    toolBox->addItem(new QLabel(QStringLiteral("one")), QStringLiteral("one"));
    toolBox->addItem(new QLabel(QStringLiteral("two")), QStringLiteral("two"));
    add(toolBox);
    add(new QLCDNumber(3));
    auto* framed = new QLabel(QStringLiteral("framed"));
    framed->setFrameShape(QFrame::Box);
    add(framed);
    add(new QTextBrowser);
    // The panels selected by dynamic properties.
    for (const char* form : {"true", "bottom", "title"}) {
      // The property is set before the window is shown, so it is already present when the panel
      // and its children are polished.
      auto* panel = new QWidget;
      panel->setProperty("form", QString::fromLatin1(form));
      auto* layout = new QGridLayout(panel);
      layout->addWidget(new QLabel(QStringLiteral("label")));
      layout->addWidget(new QFrame);
      add(panel);
    }
    // Each navigation panel holds a checked tool button and a push button, so the sheets' checked
    // and normal button rules for these panels are exercised.
    for (const char* nav : {"left", "top"}) {
      auto* panel = new QWidget;
      panel->setProperty("nav", QString::fromLatin1(nav));
      auto* layout = new QGridLayout(panel);
      auto* button = new QToolButton;
      button->setCheckable(true);
      button->setChecked(true);
      layout->addWidget(button);
      layout->addWidget(new QPushButton(QStringLiteral("nav")));
      add(panel);
    }
    setCentralWidget(central);
    resize(1400, 1000);
  }

  // The enabled, checked check box. It is set in the constructor loop, and the window owns it
  // through the layout.
  QCheckBox* checkedBox = nullptr;
};
}  // namespace

// All functions share the process-wide sheet object and the application's sheet and style, so one
// function's state carries into the next. Functions that need a known start reset it themselves.
// QtTest runs them in declaration order.
class TestStyleSheets : public QObject {
  Q_OBJECT

  // Made once the test runs: QtTest puts its own message handler in place first.
  std::unique_ptr<WarningRecorder> recorder;

 private slots:
  // The recorder is created after QtTest has installed its handler. The object must exist before
  // any function uses it.
  void initTestCase() {
    recorder = std::make_unique<WarningRecorder>();
    QVERIFY(QtStyleSheetApi::instance());
  }
  void cleanupTestCase() { recorder.reset(); }
  // Runs before each function and each data row, so a warning check sees only that row's warnings.
  void init() { recorder->clear(); }

  // methodCount minus methodOffset counts only the methods a class declares itself, not the
  // inherited QObject ones, and any slot or invokable would count too. A count of 1 means the
  // signal is each class's only meta-method.
  void objectsAreProcessWideAndDeclareOnlyTheirSignal() {
    QCOMPARE(QtStyleSheetApi::instance(), QtStyleSheetApi::instance());
    QCOMPARE(QtAppStyleApi::instance(), QtAppStyleApi::instance());
    const QMetaObject& sheets = QtStyleSheetApi::staticMetaObject;
    QCOMPARE(sheets.methodCount() - sheets.methodOffset(), 1);
    QCOMPARE(sheets.method(sheets.methodOffset()).methodSignature(),
             QByteArray("styleSheetChanged(QString)"));
    const QMetaObject& styles = QtAppStyleApi::staticMetaObject;
    QCOMPARE(styles.methodCount() - styles.methodOffset(), 1);
    QCOMPARE(styles.method(styles.methodOffset()).methodSignature(), QByteArray("appStyleChanged(QString)"));
  }

  // The expected list is in ascending Unicode code-point order: "PS黑色" comes first because ASCII
  // 'P' precedes every CJK character. This is the same order QStringList::sort gives the English
  // names below.
  void menuOrderFollowsDisplayNames() {
    const QStringList chinese = {"PS黑色", "扁平白色", "扁平蓝色", "扁平黑色", "浅灰色", "浅蓝色",
                                 "浅黑色", "深灰色",   "深蓝色",   "深黑色",   "灰色",   "紫色",
                                 "蓝色",   "蓝黑色",   "视频黑色", "银色",     "黑色"};
    const QList<QAction*> actions = QtStyleSheetApi::instance()->styleSheetActions();
    QCOMPARE(texts(actions), chinese);
    for (QAction* action : actions) {
      QVERIFY(action->isCheckable());
      // Every action is owned by the singleton and sits in one exclusive group, so checking one
      // unchecks the rest.
      QCOMPARE(action->parent(), QtStyleSheetApi::instance());
      QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
      QCOMPARE(action->actionGroup(), actions.first()->actionGroup());
    }

    // Names are translated when the object is built: with English installed first,
    // the menu is alphabetical and the signal carries the English name.
    QTranslator english;
    // The translation comes from the compiled-in resources; if it is missing, the load fails and
    // the test stops here.
    QVERIFY(english.load(":/translations/tarsel/Tarsel_en.qm"));
    QCoreApplication::installTranslator(&english);
    // Kept because building a second object changes what instance() returns, as the next check
    // shows; it is deleted below.
    QtStyleSheetApi* process = QtStyleSheetApi::instance();
    {
      // The second object is built while English is installed, so its names are English; it lives
      // until the end of this block.
      QtStyleSheetApi translated;
      QCOMPARE(QtStyleSheetApi::instance(), &translated);
      QStringList expected;
      for (const Sheet& sheet : sheets) expected << QString::fromUtf8(sheet.english);
      // QStringList::sort compares case-sensitively by code unit. The first and last checks pin
      // the result: "Black" first, "VideoBlack" last.
      expected.sort();
      QCOMPARE(texts(translated.styleSheetActions()), expected);
      QCOMPARE(expected.first(), QStringLiteral("Black"));
      QCOMPARE(expected.last(), QStringLiteral("VideoBlack"));
      QSignalSpy spy(&translated, &QtStyleSheetApi::styleSheetChanged);
      translated.setCurrentStyleSheet(QStringLiteral("Blue"));
      QCOMPARE(spy.count(), 1);
      QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Blue"));
      // A name stored in the other language matches nothing.
      translated.setCurrentStyleSheet(QStringLiteral("蓝色"));
      // The count stays at 1: the Chinese name for the same sheet neither applies nor signals on
      // the English object.
      QCOMPARE(spy.count(), 1);
    }
    // The translator is removed only after the translated object has gone, so nothing built later
    // picks up English.
    QCoreApplication::removeTranslator(&english);
    // The first object goes too; the next use builds a fresh one in Chinese.
    delete process;
    // The fresh object is built without a translator, so its names are Chinese again. Later
    // functions fetch actions through instance() each time rather than keeping the old pointers.
    QCOMPARE(texts(QtStyleSheetApi::instance()->styleSheetActions()), chinese);
  }

  void triggeringASheetAppliesItsPaletteAndText_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("text");
    for (const Sheet& sheet : sheets) {
      // The path is built from the stem, e.g. "black" gives ":/qss/black.css"; the Chinese name is
      // the expected menu text and signal argument.
      QTest::newRow(sheet.file) << QStringLiteral(":/qss/%1.css").arg(sheet.file)
                                << QString::fromUtf8(sheet.chinese) << sheet.palette << sheet.text;
    }
  }
  void triggeringASheetAppliesItsPaletteAndText() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, palette);
    QFETCH(QString, text);
    const QByteArray bytes = readResource(path);
    // An empty read means the resource is missing, and the path is printed on failure.
    QVERIFY2(!bytes.isEmpty(), qPrintable(path));

    // The first line's fixed form puts the palette colour at characters 20 to 26.
    const QByteArray firstLine = bytes.left(bytes.indexOf("\r\n"));
    QCOMPARE(QString::fromLatin1(firstLine),
             QStringLiteral("QPalette{background:%1;}*{outline:0px;color:%2;}").arg(palette, text));
    // "QPalette{background:" is 20 characters, so mid(20, 7) is the seven-character colour; for
    // black it yields "#464646".
    QCOMPARE(QString::fromLatin1(firstLine.mid(20, 7)), palette);
    // ASCII with CR LF line ends throughout.
    QVERIFY(bytes.endsWith("\r\n"));
    // Equal counts mean every LF is preceded by a CR and every CR is followed by an LF: no lone
    // line ends of either kind.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    // Every byte is nonzero and below 0x80, so fromLatin1 reproduces the file exactly for the
    // style sheet comparison below.
    for (char c : bytes) QVERIFY2(static_cast<unsigned char>(c) < 0x80 && c != '\0', qPrintable(path));

    QAction* action = actionFor(path);
    QVERIFY(action);
    QCOMPARE(action->text(), name);
    QSignalSpy spy(QtStyleSheetApi::instance(), &QtStyleSheetApi::styleSheetChanged);
    // Triggering must check the action, signal once with its Chinese name, install the file's
    // exact text and set both the Window and Button palette roles to the palette colour.
    action->trigger();
    QVERIFY(action->isChecked());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), name);
    QCOMPARE(qApp->styleSheet(), QString::fromLatin1(bytes));
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(palette));
    QCOMPARE(QApplication::palette().color(QPalette::Button), QColor(palette));
    // The group is exclusive, so after the trigger only this action may be checked.
    for (QAction* other : QtStyleSheetApi::instance()->styleSheetActions()) {
      if (other != action) QVERIFY(!other->isChecked());
    }

    // The checked action, triggered again, applies the sheet again and says so again.
    qApp->setStyleSheet(QString());
    action->trigger();
    QVERIFY(action->isChecked());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(qApp->styleSheet(), QString::fromLatin1(bytes));
  }

  void everyImageASheetNamesIsCompiledIn_data() {
    QTest::addColumn<QString>("file");
    for (const Sheet& sheet : sheets) QTest::newRow(sheet.file) << QString::fromLatin1(sheet.file);
  }
  void everyImageASheetNamesIsCompiledIn() {
    QFETCH(QString, file);
    // Each row reads its own sheet; an empty result fails the row.
    const QString sheet = QString::fromLatin1(readResource(QStringLiteral(":/qss/%1.css").arg(file)));
    QVERIFY(!sheet.isEmpty());
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("url\\(([^)]*)\\)")).globalMatch(sheet);
    QSet<QString> named;
    while (it.hasNext()) {
      const QString target = it.next().captured(1).trimmed();
      // Each image must lie in the sheet's own folder, exist and decode. The set collapses an
      // image named several times into one entry.
      QVERIFY2(target.startsWith(QStringLiteral(":/qss/%1/").arg(file)), qPrintable(target));
      QVERIFY2(QFile::exists(target), qPrintable(target));
      QVERIFY2(!QImage(target).isNull(), qPrintable(target));
      named.insert(target);
    }
    // Each sheet's own folder: the same images under the same names in every folder.
    QStringList images;
    // Each file in the folder must be named by the sheet, so no folder holds an image the sheet
    // does not use.
    for (const QString& entry : QDir(QStringLiteral(":/qss/%1").arg(file)).entryList(QDir::Files)) {
      images << entry;
      QVERIFY2(named.contains(QStringLiteral(":/qss/%1/%2").arg(file, entry)), qPrintable(entry));
    }
    QCOMPARE(images.size(), 18);
    QCOMPARE(named.size(), 18);
    // QDir lists files in its default name order, so comparing with black's listing checks that
    // every folder has the same file names.
    QCOMPARE(images, QDir(QStringLiteral(":/qss/black")).entryList(QDir::Files));
  }

  // Reuses the image test's rows: one per sheet, with the stem as the value.
  void everySheetStylesAWholeWindowWithoutWarnings_data() { everyImageASheetNamesIsCompiledIn_data(); }
  void everySheetStylesAWholeWindowWithoutWarnings() {
    QFETCH(QString, file);
    QAction* action = actionFor(QStringLiteral(":/qss/%1.css").arg(file));
    QVERIFY(action);
    // The sheet is applied before the window is built, so every widget is polished under it from
    // the start.
    action->trigger();
    Gallery gallery;
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    // Forces every child, hidden ones included, through polishing, so every rule of the sheet is
    // parsed and applied before the warnings are read.
    for (QWidget* widget : gallery.findChildren<QWidget*>()) widget->ensurePolished();
    const QImage shot = gallery.grab().toImage();
    QVERIFY(!shot.isNull());
    // The menus are never popped up, so each is polished and grabbed directly to render its rules.
    for (QMenu* menu : gallery.findChildren<QMenu*>()) {
      menu->ensurePolished();
      QVERIFY(!menu->grab().isNull());
    }
    // Any recorded warning fails the row, and all the warnings are printed.
    QVERIFY2(recorder->warnings().isEmpty(), qPrintable(recorder->warnings().join('\n')));

    // The checked box is drawn with the sheet's own image: its filled colour shows.
    const QImage image(QStringLiteral(":/qss/%1/checkbox_checked.png").arg(file));
    // The pixel at (12, 12) of the sheet's checked-box image is taken as its fill colour.
    const QColor fill = image.pixelColor(12, 12);
    const QImage box = gallery.checkedBox->grab().toImage();
    bool found = false;
    // Scans the box's grab, limited to its left 24 columns, for a pixel within 2 of the fill on
    // each channel. For example, a red channel off by 2 still matches, but one off by 3 does not.
    for (int y = 0; y < box.height() && !found; ++y) {
      for (int x = 0; x < qMin(box.width(), 24) && !found; ++x) {
        const QColor c = box.pixelColor(x, y);
        found = qAbs(c.red() - fill.red()) <= 2 && qAbs(c.green() - fill.green()) <= 2 &&
                qAbs(c.blue() - fill.blue()) <= 2;
      }
    }
    QVERIFY2(found, qPrintable(fill.name()));
  }

  void brokenSheetIsReported() {
    // The watch above hears what a sheet with a syntax fault makes Qt say.
    qApp->setStyleSheet(QStringLiteral("QPushButton{color:red;"));
    Gallery gallery;
    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    // The application sheet is cleared before the check, so a failure here still leaves later
    // functions without the broken sheet.
    qApp->setStyleSheet(QString());
    QVERIFY2(recorder->warnings().join('\n').contains(QStringLiteral("parse")),
             qPrintable(recorder->warnings().join('\n')));
  }

  // Only the exact Chinese display name applies a sheet. An empty name, an unknown name, the
  // English name and part of a name change nothing.
  void setCurrentStyleSheetByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("applied");
    QTest::newRow("exact name") << "深蓝色"
                                << ":/qss/darkblue.css";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unknown") << "橙色"
                             << "";
    QTest::newRow("other language") << "DeepBlue"
                                    << "";
    QTest::newRow("part of a name") << "蓝"
                                    << "";
  }
  void setCurrentStyleSheetByName() {
    QFETCH(QString, name);
    QFETCH(QString, applied);
    // Everything is unchecked and the sheet cleared, so a call that does nothing leaves every
    // action unchecked and the sheet empty, and the checks can see it.
    for (QAction* action : QtStyleSheetApi::instance()->styleSheetActions()) action->setChecked(false);
    qApp->setStyleSheet(QString());
    QSignalSpy spy(QtStyleSheetApi::instance(), &QtStyleSheetApi::styleSheetChanged);
    QtStyleSheetApi::instance()->setCurrentStyleSheet(name);
    if (applied.isEmpty()) {
      QCOMPARE(spy.count(), 0);
      QVERIFY(qApp->styleSheet().isEmpty());
      for (QAction* action : QtStyleSheetApi::instance()->styleSheetActions()) QVERIFY(!action->isChecked());
      return;
    }
    QCOMPARE(spy.count(), 1);
    // The signal carries the name passed in, and only the matching action is checked.
    QCOMPARE(spy.at(0).at(0).toString(), name);
    QVERIFY(actionFor(applied)->isChecked());
    QCOMPARE(qApp->styleSheet(), QString::fromLatin1(readResource(applied)));
  }

  void widgetStylesFollowTheFactory() {
    QtAppStyleApi* api = QtAppStyleApi::instance();
    const QStringList keys = QStyleFactory::keys();
    QVERIFY(!keys.isEmpty());
    // The actions follow QStyleFactory::keys() in its order, and each action's object name is its
    // key.
    QCOMPARE(texts(api->appStyleActions()), keys);
    for (QAction* action : api->appStyleActions()) {
      QCOMPARE(action->objectName(), action->text());
      QVERIFY(action->isCheckable());
      // Unlike the sheet actions, the style actions have no parent object.
      QVERIFY(!action->parent());
      QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
    }
  }

  void setCurrentAppStyleByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("applied");
    QTest::newRow("Fusion") << "Fusion"
                            << "Fusion";
    // The expected value is computed when the data function runs. With no factory keys, value(0)
    // is empty, which would turn this into a no-change row.
    QTest::newRow("empty means the first key") << "" << QStyleFactory::keys().value(0);
    QTest::newRow("key spelled otherwise") << "fusion"
                                           << "";
    QTest::newRow("unknown") << "Motif"
                             << "";
  }
  void setCurrentAppStyleByName() {
    QFETCH(QString, name);
    QFETCH(QString, applied);
    // Every row relies on Fusion being available, so each row is skipped where it is not.
    if (!QStyleFactory::keys().contains(QStringLiteral("Fusion"))) QSKIP("no Fusion style here");
    QtAppStyleApi* api = QtAppStyleApi::instance();
    // Start from a style that is none of the expected ones.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    for (QAction* action : api->appStyleActions()) action->setChecked(false);
    const QString before = QApplication::style()->objectName();
    QSignalSpy spy(api, &QtAppStyleApi::appStyleChanged);
    api->setCurrentAppStyle(name);
    if (applied.isEmpty()) {
      QCOMPARE(spy.count(), 0);
      QCOMPARE(QApplication::style()->objectName(), before);
      for (QAction* action : api->appStyleActions()) QVERIFY(!action->isChecked());
      return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), applied);
    // The test expects the style's object name to be the key in lower case, e.g. "Fusion" gives
    // "fusion".
    QCOMPARE(QApplication::style()->objectName(), applied.toLower());
    for (QAction* action : api->appStyleActions())
      QCOMPARE(action->isChecked(), action->objectName() == applied);
    // Again through the checked action: applied and announced again.
    api->setCurrentAppStyle(applied);
    QCOMPARE(spy.count(), 2);
  }
};

// Creates the application object the widget tests need and runs the private slots in declaration
// order.
QTEST_MAIN(TestStyleSheets)
#include "tst_style_sheets.moc"
