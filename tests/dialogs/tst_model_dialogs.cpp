// The lidar-model dialogs offscreen, against a real user file under a temporary
// XDG_CONFIG_HOME: the add dialog's start state and input rules, its refusals with
// the bubble, what OK writes (and what it never writes over), keyboard and drag
// handling and the shadow ring; the view dialog's mapping of a model to its fields.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "AddUserDlg.h"
#include "LidarModelCodes.h"
#include "LidarModelFile.h"
#include "ModelDialogFrame.h"
#include "ShowInforLabel.h"
#include "ShowUserDlg.h"
#include "TarselGlobal.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/MessageBoxWatcher.h"
#include "support/UndefinedForms.h"

namespace {

LidarModel named(const char* name) {
  LidarModel model;
  model.lidarName = name;
  return model;
}

// The add dialog with one preset "QM05" and one user model "Mine", shown and active.
struct AddDialog {
  // presets and users are declared before dialog because members are built in declaration order,
  // so the dialog is constructed from maps that are already filled. The preset "QM05" and the user
  // model "Mine" are the names the duplicate-name refusals test against.
  QMap<QString, LidarModel> presets{{"QM05", named("QM05")}};
  QMap<QString, LidarModel> users{{"Mine", named("Mine")}};
  AddUserDlg dialog{presets, users};

  // The dialog is shown and asked to activate here. Tests that type keys or check focus still wait
  // for qWaitForWindowActive, because window activation arrives through the event loop.
  AddDialog() {
    dialog.show();
    dialog.activateWindow();
  }
  template <typename T>
  T* find(const char* name) {
    // findChild searches all descendants by object name and returns null when no widget has that
    // name.
    return dialog.findChild<T*>(name);
  }
  QComboBox* combo(const char* name) { return find<QComboBox>(name); }
  // The bubble is found by type, not by name; findChild returns the first ShowInforLabel, so the
  // tests see one bubble per dialog.
  ShowInforLabel* bubble() { return dialog.findChild<ShowInforLabel*>(); }
  // Clicks OK with the mouse, so the button's own click path runs rather than a direct accept().
  void ok() { QTest::mouseClick(find<QPushButton>("okBtn"), Qt::LeftButton); }
};

}  // namespace

// Qt Test runs each private slot as a test, and a _data slot runs before its test to supply the
// rows. init runs before every test and every data row, so each one starts without a user file.
class TestModelDialogs : public QObject {
  Q_OBJECT

  QString userFile_;

 private slots:
  // Checks that the user file lies under the temporary XDG_CONFIG_HOME set in main, so no test
  // reads or writes a real configuration.
  void initTestCase() {
    userFile_ = TarselGlobal::userModelsFile();
    QVERIFY(userFile_.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
  }

  // Removing a file that does not exist just returns false, so this works whether or not the
  // previous test wrote one.
  void init() { QFile::remove(userFile_); }

  // The start state is one-way: the code inputs are locked and the code is -1.
  void startState() {
    AddDialog add;
    QVERIFY(QTest::qWaitForWindowExposed(&add.dialog));
    QVERIFY(add.dialog.windowFlags() & Qt::FramelessWindowHint);
    // The frameless add dialog has a fixed size, which is checked exactly.
    QCOMPARE(add.dialog.size(), QSize(320, 538));
    QComboBox* codes = add.combo("DefaultCodecomboBox");
    // 26 entries: index 0 is the no-code entry and 1 to 25 are QM01 to QM25.
    QCOMPARE(codes->count(), 26);
    QCOMPARE(codes->itemText(0), QString("unkown"));
    QCOMPARE(codes->itemText(1), QString("QM01"));
    QCOMPARE(codes->itemText(22), QString("QM22"));
    QCOMPARE(codes->itemText(25), QString("QM25"));
    QCOMPARE(codes->currentIndex(), 0);
    QVERIFY(!codes->isEnabled());
    QCOMPARE(add.find<QSpinBox>("CodeSpinBox")->value(), -1);
    QVERIFY(!add.find<QSpinBox>("CodeSpinBox")->isEnabled());
    QCOMPARE(add.combo("zeroCalibration")->currentText(), QString("False"));
    QVERIFY(!add.combo("zeroCalibration")->isEnabled());
    QCOMPARE(add.combo("IntensityBitcomboBox")->currentText(), QString("-1"));
    QVERIFY(add.combo("IntensityBitcomboBox")->isEnabled());
    QCOMPARE(add.combo("channelComboBox")->currentText(), QString("单通道"));
    QCOMPARE(add.combo("lidarTypecomboBox")->currentText(), QString("TOF"));
    QCOMPARE(add.combo("intensityVercomboBox")->currentText(), QString("V1"));
    QVERIFY(!add.combo("intensityVercomboBox")->isEnabled());
    QCOMPARE(add.combo("secondLevelBox")->currentText(), QString("True"));
    QVERIFY(!add.combo("secondLevelBox")->isEnabled());
    QCOMPARE(add.combo("baudrateBox")->currentText(), QString("115200"));
    QCOMPARE(add.find<QLineEdit>("lidarNameLineEdit")->text(), QString("QM23_TEMP"));
    QVERIFY(!add.bubble()->isVisible());
  }

  // Each row gives a list entry, the code the spin box must show, and whether zero calibration
  // must read True. For QM01 to QM21 the code equals the entry; from QM22 on it jumps: QM22 gives
  // 100, QM24 gives 102 and QM25 gives 200. The no-code entry gives -1.
  void codeListRule_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("zeroCalibrated");
    QTest::newRow("unkown") << 0 << -1 << false;
    QTest::newRow("QM05") << 5 << 5 << false;
    QTest::newRow("QM09") << 9 << 9 << true;
    QTest::newRow("QM14") << 14 << 14 << true;
    QTest::newRow("QM21") << 21 << 21 << false;
    QTest::newRow("QM22") << 22 << 100 << true;
    QTest::newRow("QM24") << 24 << 102 << true;
    QTest::newRow("QM25") << 25 << 200 << false;
  }

  void codeListRule() {
    QFETCH(int, entry);
    QFETCH(int, code);
    QFETCH(bool, zeroCalibrated);
    AddDialog add;
    // Channel index 1 is the mode that unlocks the code list, the code spin box and the
    // zero-calibration box.
    add.combo("channelComboBox")->setCurrentIndex(1);
    QVERIFY(add.combo("DefaultCodecomboBox")->isEnabled());
    QVERIFY(add.find<QSpinBox>("CodeSpinBox")->isEnabled());
    QVERIFY(add.combo("zeroCalibration")->isEnabled());
    // Another entry is selected first so that selecting entry always changes the index. Setting a
    // QComboBox to its current index emits no change signal, so the rule would not run.
    add.combo("DefaultCodecomboBox")->setCurrentIndex(entry == 0 ? 1 : 0);
    add.combo("DefaultCodecomboBox")->setCurrentIndex(entry);
    QCOMPARE(add.find<QSpinBox>("CodeSpinBox")->value(), code);
    // Index 0 of zeroCalibration is True and index 1 is False, which is why the flag maps to 0 or
    // 1 here.
    QCOMPARE(add.combo("zeroCalibration")->currentIndex(), zeroCalibrated ? 0 : 1);
    // The view dialog maps the code back to the same entry.
    QCOMPARE(LidarModelCodes::entryOfCode(code), entry == 0 ? -1 : entry);

    // Back to one-way: the code goes back to none and the code inputs lock.
    add.combo("channelComboBox")->setCurrentIndex(0);
    // Returning to channel index 0 resets the code to -1 and the list to entry 0.
    QCOMPARE(add.find<QSpinBox>("CodeSpinBox")->value(), -1);
    QCOMPARE(add.combo("DefaultCodecomboBox")->currentIndex(), 0);
    QVERIFY(!add.combo("DefaultCodecomboBox")->isEnabled());
    QVERIFY(!add.combo("zeroCalibration")->isEnabled());
  }

  // Triangle (index 1) unlocks the second-level and intensity-version boxes and sets second level
  // to False. T_TOF (index 2) sets them back to True and V1 and locks them again.
  void lidarTypeRule() {
    AddDialog add;
    add.combo("lidarTypecomboBox")->setCurrentIndex(1);  // Triangle
    QVERIFY(add.combo("secondLevelBox")->isEnabled());
    QCOMPARE(add.combo("secondLevelBox")->currentText(), QString("False"));
    QVERIFY(add.combo("intensityVercomboBox")->isEnabled());
    // V2 is picked first so that the later V1 proves T_TOF resets the version rather than leaving
    // it unchanged.
    add.combo("intensityVercomboBox")->setCurrentIndex(1);
    add.combo("lidarTypecomboBox")->setCurrentIndex(2);  // T_TOF
    QCOMPARE(add.combo("secondLevelBox")->currentText(), QString("True"));
    QVERIFY(!add.combo("secondLevelBox")->isEnabled());
    QCOMPARE(add.combo("intensityVercomboBox")->currentText(), QString("V1"));
    QVERIFY(!add.combo("intensityVercomboBox")->isEnabled());
  }

  // The defaults as written: one-way, so no code and the inverse zero-calibration key.
  void firstModelEverIsWrittenInTheLayout() {
    // init removed the file, so this OK creates it.
    QVERIFY(!QFileInfo::exists(userFile_));
    // boxes records every message box shown while it lives. seen() and texts() are read after the
    // click.
    MessageBoxWatcher boxes;
    AddDialog add;
    add.ok();
    QCOMPARE(add.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(boxes.texts(), QStringList{"添加成功"});
    QCOMPARE(boxes.seen().first().title, QString("提示"));
    // The model field and the file key are inverses: zeroCalibration false here is written as
    // hasZeroCalibration true below.
    QVERIFY(!add.dialog.model.zeroCalibration);
    QCOMPARE(add.dialog.model.lidarName, std::string("QM23_TEMP"));
    // The exact bytes fix the layout: keys in alphabetical order, four-space indentation and a
    // closing newline. This is the form QJsonDocument's indented output gives.
    QCOMPARE(readAll(userFile_), QByteArray("[\n    {\n"
                                            "        \"azimuthOrigin\": 0,\n"
                                            "        \"baudrate\": 115200,\n"
                                            "        \"byteSize\": -1,\n"
                                            "        \"channel\": false,\n"
                                            "        \"code\": -1,\n"
                                            "        \"hasZeroCalibration\": true,\n"
                                            "        \"intensity\": false,\n"
                                            "        \"lidarDtr\": false,\n"
                                            "        \"lidarName\": \"QM23_TEMP\",\n"
                                            "        \"lidarType\": 0,\n"
                                            "        \"noSecondLevel\": true,\n"
                                            "        \"samplerate\": 20,\n"
                                            "        \"version\": 0\n"
                                            "    }\n]\n"));
  }

  // The existing file starts with a UTF-8 byte order mark and has a key the model does not know.
  // The write must read past the mark, keep the earlier entry with its "extra" value, and add the
  // new model as the second entry.
  void dualChannelModelIsAppended() {
    QVERIFY(writeAll(userFile_, "\xEF\xBB\xBF[{\"lidarName\": \"Earlier\", \"extra\": 1.5}]"));
    MessageBoxWatcher boxes;
    AddDialog add;
    add.find<QLineEdit>("lidarNameLineEdit")->setText("Dual 雷达");
    add.combo("channelComboBox")->setCurrentIndex(1);
    // Entry 9 gives code 9 and zero calibration True. That makes model.zeroCalibration true and
    // the written hasZeroCalibration false.
    add.combo("DefaultCodecomboBox")->setCurrentIndex(9);
    add.combo("lidarTypecomboBox")->setCurrentIndex(1);
    add.combo("intensitycomboBox")->setCurrentIndex(1);
    // Intensity-bit index 2 is written as byteSize 8. Azimuth index 3 and sample rate 9 are
    // written unchanged.
    add.combo("IntensityBitcomboBox")->setCurrentIndex(2);
    add.combo("AzimuthOrigincomboBox")->setCurrentIndex(3);
    add.combo("lidarDTRBox")->setCurrentIndex(1);
    add.find<QSpinBox>("SampleRateBox")->setValue(9);
    add.ok();
    QCOMPARE(add.dialog.result(), int(QDialog::Accepted));
    QVERIFY(add.dialog.model.zeroCalibration);
    QJsonArray array;
    // read fills array with the file's entries and reports how reading went through its status.
    QCOMPARE(LidarModelFile::read(userFile_, &array), LidarModelFile::Status::Ok);
    QCOMPARE(array.size(), 2);
    QCOMPARE(array[0].toObject().value("extra").toDouble(), 1.5);  // kept as it was
    const QJsonObject written = array[1].toObject();
    QCOMPARE(written.value("lidarName").toString(), QString("Dual 雷达"));
    QCOMPARE(written.value("code").toInt(), 9);
    QCOMPARE(written.value("hasZeroCalibration").toBool(), false);
    QCOMPARE(written.value("channel").toBool(), true);
    QCOMPARE(written.value("intensity").toBool(), true);
    QCOMPARE(written.value("byteSize").toInt(), 8);
    QCOMPARE(written.value("lidarType").toInt(), 1);
    QCOMPARE(written.value("noSecondLevel").toBool(), false);
    QCOMPARE(written.value("azimuthOrigin").toInt(), 3);
    QCOMPARE(written.value("lidarDtr").toBool(), true);
    QCOMPARE(written.value("samplerate").toInt(), 9);
  }

  // Typed text that parses as a number is stored as that number; text that does not parse is
  // stored as 0.
  void customBaudRate_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("a number") << "460800" << 460800;
    QTest::newRow("no number") << "fast" << 0;
  }

  void customBaudRate() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    MessageBoxWatcher boxes;
    AddDialog add;
    QVERIFY(QTest::qWaitForWindowActive(&add.dialog));
    QComboBox* baud = add.combo("baudrateBox");
    // Index 5 is the custom entry: it makes the box editable, clears its text and gives it focus.
    baud->setCurrentIndex(5);
    QVERIFY(baud->isEditable());
    QCOMPARE(baud->currentText(), QString());
    // The focus can land on the editable combo itself or on its inner line edit, so either counts.
    QCOMPARE(QApplication::focusWidget() == baud || QApplication::focusWidget() == baud->lineEdit(), true);
    // Keys go to whichever widget holds the focus, as a user's typing would.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // After Return the box still has its six entries, so the typed rate is not inserted as a new
    // item.
    QCOMPARE(baud->count(), 6);  // the typed rate joins no list
    QCOMPARE(baud->currentText(), typed);
    add.ok();
    QCOMPARE(add.dialog.result(), int(QDialog::Accepted));
    // For the "no number" row, "fast" is stored as 0.
    QCOMPARE(add.dialog.model.baudrate, stored);
    // A standard rate again locks the text.
    baud->setCurrentIndex(3);
    // Choosing a listed rate (index 3) makes the box read-only again.
    QVERIFY(!baud->isEditable());
  }

  // Each row gives the name typed, whether the custom baud rate is left empty, the bubble text
  // expected, and the field that must take the focus. Names are checked against the presets and
  // the user models, and the custom entry's name is reserved.
  void refusals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("emptyBaud");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    QTest::newRow("no name") << "" << false << "请输入雷达名"
                             << "lidarNameLineEdit";
    QTest::newRow("only spaces") << "   " << false << "请输入雷达名"
                                 << "lidarNameLineEdit";
    QTest::newRow("custom rate left empty") << "New" << true << "请选择波特率"
                                            << "baudrateBox";
    QTest::newRow("a preset's name") << "QM05" << false << "雷达名已经存在，请重新输入"
                                     << "lidarNameLineEdit";
    QTest::newRow("a user model's name") << "Mine" << false << "雷达名已经存在，请重新输入"
                                         << "lidarNameLineEdit";
    QTest::newRow("the custom entry's name") << "自定义" << false << "该名称已被保留，请重新输入"
                                             << "lidarNameLineEdit";
  }

  void refusals() {
    QFETCH(QString, name);
    QFETCH(bool, emptyBaud);
    QFETCH(QString, message);
    QFETCH(QString, field);
    MessageBoxWatcher boxes;
    AddDialog add;
    QVERIFY(QTest::qWaitForWindowActive(&add.dialog));
    add.find<QLineEdit>("lidarNameLineEdit")->setText(name);
    if (emptyBaud) add.combo("baudrateBox")->setCurrentIndex(5);
    // The focus is put on OK first, so that a focused field afterwards proves the refusal moved
    // it.
    add.find<QPushButton>("okBtn")->setFocus();
    add.ok();
    // A refusal keeps the dialog open with a Rejected result, writes no file and shows no message
    // box: only the bubble.
    QVERIFY(add.dialog.isVisible());
    QCOMPARE(add.dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFileInfo::exists(userFile_));
    QVERIFY(boxes.seen().isEmpty());
    ShowInforLabel* bubble = add.bubble();
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->text(), message);
    auto* widget = add.dialog.findChild<QWidget*>(field);
    // A combo's focus may sit on its inner line edit, so focus on a descendant of the field also
    // counts.
    QVERIFY(widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget()));
    // The bubble hangs from its field, just below its top, and fits the dialog.
    const QPoint fieldInDialog = widget->mapTo(&add.dialog, QPoint(0, 0));
    // The bubble's top is 10 px below the field's top, and its left edge is at least 12 px left of
    // the field.
    QCOMPARE(bubble->y(), fieldInDialog.y() + 10);
    QVERIFY(bubble->x() <= fieldInDialog.x() - 12);
    QVERIFY(add.dialog.rect().contains(bubble->geometry()));
  }

  // The duplicate check is case-sensitive: "qm05" is accepted although the preset "QM05" exists.
  void sameNameInOtherCaseIsAccepted() {
    MessageBoxWatcher boxes;
    AddDialog add;
    add.find<QLineEdit>("lidarNameLineEdit")->setText("qm05");
    add.ok();
    QCOMPARE(add.dialog.result(), int(QDialog::Accepted));
  }

  // Within the bubble's two seconds no second bubble appears; the focus still moves.
  void oneBubbleAtATime() {
    // The first OK refuses the empty name and shows its bubble.
    MessageBoxWatcher boxes;
    AddDialog add;
    QVERIFY(QTest::qWaitForWindowActive(&add.dialog));
    add.find<QLineEdit>("lidarNameLineEdit")->setText("");
    add.ok();
    const QRect first = add.bubble()->geometry();
    // The name is now fixed but the custom baud rate is empty, and the focus sits elsewhere. The
    // second OK refuses for the baud rate.
    add.find<QLineEdit>("lidarNameLineEdit")->setText("New");
    add.combo("baudrateBox")->setCurrentIndex(5);
    add.find<QSpinBox>("SampleRateBox")->setFocus();
    add.ok();
    // While the first bubble shows, its text and place stay as they were, but the focus still
    // moves to the baud-rate box.
    QCOMPARE(add.bubble()->text(), QString("请输入雷达名"));
    QCOMPARE(add.bubble()->geometry(), first);
    QVERIFY(add.combo("baudrateBox")->hasFocus());
    // Waits out the bubble's wait and fade, with 5000 ms of extra time.
    QTRY_VERIFY_WITH_TIMEOUT(!add.bubble()->isVisible(),
                             ShowInforLabel::kWaitMs + ShowInforLabel::kFadeMs + 5000);
    // Once the bubble has hidden, the next refusal shows its own message.
    add.ok();
    QCOMPARE(add.bubble()->text(), QString("请选择波特率"));
  }

  // The file holds an empty array before OK is clicked.
  void failedWriteIsReportedAndKeepsTheFile() {
    QVERIFY(writeAll(userFile_, "[\n]\n"));
    MessageBoxWatcher boxes;
    AddDialog add;
    {
      // The FileSizeLimit is held only for the inner block around the OK click. After the block,
      // the file is read back and still holds its first bytes.
      FileSizeLimit limit(16);
      add.ok();
    }
    QVERIFY(add.dialog.isVisible());
    QCOMPARE(add.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QString("严重错误"));
    QCOMPARE(boxes.seen().first().icon, QMessageBox::Critical);
    // The box uses plain-text format, so an error reason is shown as it is and never read as
    // markup.
    QCOMPARE(boxes.seen().first().format, Qt::PlainText);
    const QString prefix = "抱歉，雷达型号添加失败。\n错误原因：";
    QVERIFY(boxes.texts().first().startsWith(prefix));
    // After the fixed prefix, some reason text must follow.
    QVERIFY(boxes.texts().first().size() > prefix.size());
    QCOMPARE(readAll(userFile_), QByteArray("[\n]\n"));
  }

  // A truncated array and a top-level object instead of an array: both are refused with one box
  // that names the file, and the bytes stay as written.
  void brokenUserFileIsLeftAlone_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated") << QByteArray("[{\"lidarName\": \"Mine\"");
    QTest::newRow("an object") << QByteArray("{\"lidarName\": \"Mine\"}");
  }

  void brokenUserFileIsLeftAlone() {
    QFETCH(QByteArray, content);
    QVERIFY(writeAll(userFile_, content));
    MessageBoxWatcher boxes;
    AddDialog add;
    add.ok();
    QCOMPARE(add.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY(boxes.texts().first().contains("userModels.json"));
    QCOMPARE(readAll(userFile_), content);
  }

  // A hand-edited file with an escape or a number JSON does not define reads, but is
  // not written over: OK names the entry that holds it, the file stays byte for byte,
  // and the dialog stays open.
  void fileWithAnUndefinedFormIsNotRewritten_data() {
    // The rows are every undefined-escape entry plus the first undefined-number entry from the
    // support tables.
    QTest::addColumn<QByteArray>("entry");
    for (const UndefinedFormEntry& row : undefinedEscapeEntries() + undefinedNumberEntries().mid(0, 1))
      QTest::newRow(row.tag) << row.entry;
  }
  void fileWithAnUndefinedFormIsNotRewritten() {
    QFETCH(QByteArray, entry);
    // The odd entry is the array's second entry, so the message must name entry 2.
    const QByteArray content = "[{\"lidarName\": \"Mine\"},\n" + entry + "]";
    QVERIFY(writeAll(userFile_, content));
    // readModels still reads both entries. So the refusal on OK does not come from failing to read
    // the file.
    QCOMPARE(LidarModelFile::readModels(userFile_).size(), 2);
    MessageBoxWatcher boxes;
    AddDialog add;
    add.ok();
    QVERIFY(add.dialog.isVisible());
    QCOMPARE(add.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen().first().title, QString("严重错误"));
    const QString text = boxes.texts().first();
    // QVERIFY2 prints the whole message text when the check fails.
    QVERIFY2(text.contains("userModels.json") && text.contains("第 2 个条目"), qPrintable(text));
    QCOMPARE(readAll(userFile_), content);
  }

  // Return and Enter are both checked on the line edit, on combos and on the sample-rate spin box.
  void returnMovesToTheNextField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::newRow("name, Return") << "lidarNameLineEdit" << int(Qt::Key_Return);
    QTest::newRow("name, Enter") << "lidarNameLineEdit" << int(Qt::Key_Enter);
    QTest::newRow("baud rate") << "baudrateBox" << int(Qt::Key_Return);
    QTest::newRow("sample rate") << "SampleRateBox" << int(Qt::Key_Return);
    QTest::newRow("channel") << "channelComboBox" << int(Qt::Key_Return);
    QTest::newRow("intensity") << "intensitycomboBox" << int(Qt::Key_Enter);
  }

  void returnMovesToTheNextField() {
    QFETCH(QString, field);
    QFETCH(int, key);
    MessageBoxWatcher boxes;
    AddDialog add;
    QVERIFY(QTest::qWaitForWindowActive(&add.dialog));
    auto* widget = add.dialog.findChild<QWidget*>(field);
    widget->setFocus();
    QWidget* before = QApplication::focusWidget();
    QVERIFY(before == widget || widget->isAncestorOf(before));
    // The key goes to the widget that actually holds the focus, which for a combo may be its line
    // edit.
    QTest::keyClick(before, Qt::Key(key));
    QWidget* after = QApplication::focusWidget();
    // The new focus must lie outside the field and all of its children.
    QVERIFY(after && after != before && !widget->isAncestorOf(after));
    // Neither key triggers OK: the dialog stays open and no file is written.
    QVERIFY(add.dialog.isVisible());  // the key did not press OK
    QVERIFY(!QFileInfo::exists(userFile_));
  }

  // The press at (60, 20) falls in the head. The move event's global point maps from (90, 45),
  // which is 30 right and 25 below the press, so the dialog moves by (30, 25).
  void dragByTheHead() {
    AddDialog add;
    QVERIFY(QTest::qWaitForWindowExposed(&add.dialog));
    add.dialog.move(100, 100);
    const QPoint start = add.dialog.pos();
    QTest::mousePress(&add.dialog, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    // The local position (60, 25) differs from the global point on purpose: the expected (30, 25)
    // shift only holds if the drag follows global positions.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 25), add.dialog.mapToGlobal(QPoint(90, 45)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&add.dialog, &move);
    QTest::mouseRelease(&add.dialog, Qt::LeftButton, Qt::NoModifier, QPoint(60, 25));
    QCOMPARE(add.dialog.pos(), start + QPoint(30, 25));

    // A press below the head starts no drag.
    QTest::mousePress(&add.dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 300));
    // The press at (5, 300) lies below the head, so a global move of (55, 30) leaves the position
    // unchanged.
    QMouseEvent below(QEvent::MouseMove, QPointF(5, 30), add.dialog.mapToGlobal(QPoint(60, 330)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&add.dialog, &below);
    QTest::mouseRelease(&add.dialog, Qt::LeftButton, Qt::NoModifier, QPoint(5, 300));
    QCOMPARE(add.dialog.pos(), start + QPoint(30, 25));
  }

  void shadowRing() {
    // Ring 10 has alpha 155. Alphas fall with n to 0 at ring 2, as the list below pins.
    QCOMPARE(ModelDialogFrame::shadowAlpha(10), 155);
    QList<int> alphas;
    for (int n = 10; n >= 2; --n) alphas << ModelDialogFrame::shadowAlpha(n);
    QCOMPARE(alphas, (QList<int>{155, 100, 77, 59, 45, 32, 20, 9, 0}));

    LidarModel model = named("View");
    ShowUserDlg view(model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The widget is rendered into a transparent image, so pixels the shadow does not paint keep
    // alpha 0.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Sampled along the left edge at mid-height: x=0 is clear, alpha rises at x=3, 6 and 9, and
    // (12, 12) is already the white card.
    const int y = view.height() / 2;
    QCOMPARE(qAlpha(image.pixel(0, y)), 0);
    QCOMPARE(QColor(image.pixel(12, 12)), QColor(Qt::white));
    // Darker towards the card.
    QVERIFY(qAlpha(image.pixel(3, y)) < qAlpha(image.pixel(6, y)));
    QVERIFY(qAlpha(image.pixel(6, y)) < qAlpha(image.pixel(9, y)));
  }

  // Each row gives a code and the list entry it must select (-1 is no selection), plus a baud rate
  // and the baud-list index it must select. Rates not in the list select index 6, the custom
  // entry. Unlike the add dialog, code 0 shows entry 0. A code with no entry, such as 50, selects
  // nothing, but the spin box still shows it.
  void viewShowsTheModel_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("baudrate");
    QTest::addColumn<int>("baudIndex");
    QTest::newRow("no code") << -1 << -1 << 230400 << 3;
    QTest::newRow("code 0 shows unkown") << 0 << 0 << 115200 << 0;
    QTest::newRow("QM09") << 9 << 9 << 512000 << 4;
    QTest::newRow("QM22") << 100 << 22 << 460800 << 6;
    QTest::newRow("QM24") << 102 << 24 << 9600 << 6;
    QTest::newRow("QM25") << 200 << 25 << 128000 << 1;
    QTest::newRow("a code without an entry") << 50 << -1 << 0 << 6;
  }

  void viewShowsTheModel() {
    QFETCH(int, code);
    QFETCH(int, entry);
    QFETCH(int, baudrate);
    QFETCH(int, baudIndex);
    LidarModel model = named("Shown");
    model.code = code;
    model.baudrate = baudrate;
    model.samplerate = 18;
    model.byteSize = 10;
    model.channel = true;
    model.intensity = true;
    model.version = 1;
    model.lidarType = 2;
    model.azimuthOrigin = 7;  // no such direction
    model.lidarDtr = true;
    model.noSecondLevel = false;
    model.zeroCalibration = true;
    ShowUserDlg view(model);
    auto combo = [&](const char* name) { return view.findChild<QComboBox*>(name); };
    // The view is shorter than the add dialog (491 against 538 px high) and has no OK button.
    QCOMPARE(view.size(), QSize(320, 491));
    QVERIFY(!view.findChild<QPushButton*>("okBtn"));
    QCOMPARE(view.findChild<QLineEdit*>("lidarNameLineEdit")->text(), QString("Shown"));
    QCOMPARE(combo("baudrateBox")->currentIndex(), baudIndex);
    // A custom-entry rate still shows its number; for example 460800 at index 6 shows "460800".
    QCOMPARE(combo("baudrateBox")->currentText(), QString::number(baudrate));
    QCOMPARE(combo("DefaultCodecomboBox")->count(), 26);
    QCOMPARE(combo("DefaultCodecomboBox")->currentIndex(), entry);
    QCOMPARE(view.findChild<QSpinBox*>("CodeSpinBox")->value(), code);
    QCOMPARE(view.findChild<QSpinBox*>("SampleRateBox")->value(), 18);
    QCOMPARE(combo("channelComboBox")->currentIndex(), 1);
    QCOMPARE(combo("intensitycomboBox")->currentIndex(), 1);
    // byteSize 10 shows "10", version 1 shows V2 and lidarType 2 shows T_TOF.
    QCOMPARE(combo("IntensityBitcomboBox")->currentText(), QString("10"));
    QCOMPARE(combo("intensityVercomboBox")->currentText(), QString("V2"));
    QCOMPARE(combo("lidarTypecomboBox")->currentText(), QString("T_TOF"));
    // An azimuth with no list entry leaves the combo with no selection.
    QCOMPARE(combo("AzimuthOrigincomboBox")->currentIndex(), -1);
    QCOMPARE(combo("lidarDTRBox")->currentIndex(), 1);
    QCOMPARE(combo("secondLevelBox")->currentIndex(), 0);
    QCOMPARE(combo("zeroCalibration")->currentText(), QString("True"));
    // Every child of the form except labels must be disabled, which keeps the view read-only. The
    // object name is printed for the first input that is enabled.
    for (QWidget* input : view.findChild<QWidget*>("widget")->findChildren<QWidget*>()) {
      if (!qobject_cast<QLabel*>(input)) QVERIFY2(!input->isEnabled(), qPrintable(input->objectName()));
    }
    // The close button ends the view with a Rejected result.
    QTest::mouseClick(view.findChild<QToolButton*>("closeBtn"), Qt::LeftButton);
    QCOMPARE(view.result(), int(QDialog::Rejected));
  }

  // A width of 12 has no entry in the bits list, so that combo stays at "-1". A zeroCalibration
  // left at its default shows False.
  void viewKeepsBitsAtNoneForAnUnknownWidth() {
    LidarModel model = named("Odd");
    model.byteSize = 12;
    ShowUserDlg view(model);
    QCOMPARE(view.findChild<QComboBox*>("IntensityBitcomboBox")->currentText(), QString("-1"));
    QCOMPARE(view.findChild<QComboBox*>("zeroCalibration")->currentText(), QString("False"));
  }
};

// XDG_CONFIG_HOME is set before QApplication exists, and the organization and application names
// are set before qExec. By the time the tests ask for the user-models path, it lies inside the
// temporary directory. QTemporaryDir deletes that directory when main returns.
int main(int argc, char** argv) {
  QTemporaryDir root;
  qputenv("XDG_CONFIG_HOME", root.path().toLocal8Bit());
  QApplication app(argc, argv);
  app.setOrganizationName("Norvik");
  app.setApplicationName("Tarsel");
  TestModelDialogs test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_model_dialogs.moc"
