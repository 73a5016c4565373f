// The lidar-model file codec: the reading rules as a table of cases, the writer's
// layout byte for byte against a golden file that Python's json module parses and
// writes back identically, the built-in presets, appending and removing in a real
// user file under a temporary XDG_CONFIG_HOME (including writes that fail), and the
// entries a rewrite must give back as they were read, or refuse to touch.
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "LidarModelFile.h"
#include "support/FileBytes.h"
#include "support/FileSizeLimit.h"
#include "support/UndefinedForms.h"

// Lets LidarModel serve as a QTest data column.
Q_DECLARE_METATYPE(LidarModel)

namespace {

// The fields not passed in are fixed: samplerate 9, byteSize -1, triangle type, azimuthOrigin 3,
// channel on, other flags off. The "every key" row of readingRules is this model with QM05,
// 230400, code 5 and zero calibration on.
LidarModel model(const char* name, int32_t baudrate, int32_t code, bool zeroCalibration) {
  LidarModel m;
  m.lidarName = name;
  m.baudrate = baudrate;
  m.samplerate = 9;
  m.byteSize = -1;
  m.code = code;
  m.lidarType = LidarTypeTriangle;
  m.azimuthOrigin = 3;
  m.version = 0;
  m.zeroCalibration = zeroCalibration;
  m.channel = true;
  m.intensity = false;
  m.lidarDtr = false;
  m.noSecondLevel = false;
  return m;
}

// Compares the thirteen fields that objectFromModel writes as keys, one by one, so a dropped field
// shows up.
bool sameModel(const LidarModel& a, const LidarModel& b) {
  return a.lidarName == b.lidarName && a.baudrate == b.baudrate && a.samplerate == b.samplerate &&
         a.byteSize == b.byteSize && a.code == b.code && a.lidarType == b.lidarType &&
         a.azimuthOrigin == b.azimuthOrigin && a.version == b.version &&
         a.zeroCalibration == b.zeroCalibration && a.channel == b.channel && a.intensity == b.intensity &&
         a.lidarDtr == b.lidarDtr && a.noSecondLevel == b.noSecondLevel;
}

// One line holding every field, used as the failure message of QVERIFY2.
QString describe(const LidarModel& m) {
  return QStringLiteral(
             "%1 baud=%2 rate=%3 bits=%4 code=%5 type=%6 origin=%7 version=%8 zero=%9 ch=%10 int=%11 dtr=%12 "
             "nsl=%13")
      .arg(QString::fromStdString(m.lidarName))
      .arg(m.baudrate)
      .arg(m.samplerate)
      .arg(m.byteSize)
      .arg(m.code)
      .arg(m.lidarType)
      .arg(m.azimuthOrigin)
      .arg(m.version)
      .arg(m.zeroCalibration)
      .arg(m.channel)
      .arg(m.intensity)
      .arg(m.lidarDtr)
      .arg(m.noSecondLevel);
}

}  // namespace

class TestLidarModelFile : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  // Every file lives in the temporary folder, which QTemporaryDir removes when the test object
  // goes away.
  QString path(const QString& name) const { return dir_.filePath(name); }

  // Python's json module (lenient about raw control characters, as Qt's reader is)
  // reads the first entry of both files alike, and `count` entries in the second.
  static bool samePythonEntry(const QString& original, const QString& rewritten, int count) {
    // The script exits 0 when the first elements of both files are equal and the second file has
    // count entries. Otherwise it prints both and exits 1, since print returns None and "or 1"
    // takes over. strict=False lets raw control characters in strings through. A timeout after 30
    // s or a crash counts as false.
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import json,sys\n"
                  "load=lambda p: json.loads(open(p,'rb').read().decode('utf-8'), strict=False)\n"
                  "a, b = load(sys.argv[1]), load(sys.argv[2])\n"
                  "same = a[0] == b[0] and len(b) == int(sys.argv[3])\n"
                  "sys.exit(0 if same else print(repr(a[0]), repr(b)) or 1)",
                  original, rewritten, QString::number(count)});
    if (!python.waitForFinished(30000)) return false;
    if (python.exitCode() != 0)
      qWarning("%s%s", python.readAllStandardOutput().constData(), python.readAllStandardError().constData());
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void readingRules_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<LidarModel>("expected");

    // The text has "hasZeroCalibration": false while the model has zeroCalibration true: the key
    // holds the inverse of the field.
    LidarModel full = model("QM05", 230400, 5, true);
    const QByteArray fullObject =
        R"({"lidarName":"QM05","baudrate":230400,"samplerate":9,"byteSize":-1,"code":5,"lidarType":1,)"
        R"("azimuthOrigin":3,"version":0,"channel":true,"intensity":false,"lidarDtr":false,)"
        R"("noSecondLevel":false,"hasZeroCalibration":false})";
    QTest::newRow("every key") << "[" + fullObject + "]" << full;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF[" + fullObject + "]" << full;

    // With the key missing, hasZeroCalibration reads as false, so zeroCalibration comes out true.
    LidarModel absent;  // every key missing: numbers 0, flags false, zero calibration on
    absent.lidarName = "";
    absent.baudrate = absent.samplerate = absent.byteSize = absent.code = 0;
    absent.lidarType = absent.azimuthOrigin = absent.version = 0;
    absent.channel = absent.intensity = absent.lidarDtr = absent.noSecondLevel = false;
    absent.zeroCalibration = true;
    QTest::newRow("missing keys") << QByteArray("[{}]") << absent;

    LidarModel fractions = absent;
    fractions.lidarName = "F";
    fractions.code = -1;
    // Only whole JSON numbers read as integers. 115200.5, "9", true, null and [1] all read 0,
    // while -1.0 is whole and reads -1.
    QTest::newRow("fractions, strings and booleans read 0")
        << QByteArray(R"([{"lidarName":"F","baudrate":115200.5,"samplerate":"9","byteSize":true,)"
                      R"("code":-1.0,"lidarType":null,"version":[1]}])")
        << fractions;

    LidarModel outOfRange = absent;
    outOfRange.lidarName = "R";
    outOfRange.baudrate = 2147483647;
    // 2147483647 fits a 32-bit int and is kept; 4294967296 and -3e10 do not fit and read 0.
    QTest::newRow("numbers beyond 32 bits read 0")
        << QByteArray(R"([{"lidarName":"R","baudrate":2147483647,"samplerate":4294967296,"code":-3e10}])")
        << outOfRange;

    LidarModel flags = absent;
    flags.lidarName = "B";
    flags.channel = true;
    // Only a JSON true sets a flag; 1, "true" and null read false. The string "false" for
    // hasZeroCalibration is not a boolean, so zero calibration stays on.
    QTest::newRow("flags only as true and false")
        << QByteArray(R"([{"lidarName":"B","channel":true,"intensity":1,"lidarDtr":"true",)"
                      R"("noSecondLevel":null,"hasZeroCalibration":"false"}])")
        << flags;

    LidarModel misspelt = absent;
    misspelt.lidarName = "M";
    misspelt.zeroCalibration = false;
    // hasZeroCalibration is spelt right here, so zeroCalibration is false. The misspelt keys and
    // the unknown "comment" key change nothing.
    QTest::newRow("keys are case-sensitive; misspelt keys read as absent")
        << QByteArray(R"([{"lidarName":"M","intenstiy":true,"Baudrate":9600,"LidarType":2,)"
                      R"("hasZeroCalibration":true,"comment":"ignored"}])")
        << misspelt;

    LidarModel number = absent;
    QTest::newRow("a name that is no string reads empty") << QByteArray(R"([{"lidarName":42}])") << number;
  }

  void readingRules() {
    QFETCH(QByteArray, text);
    QFETCH(LidarModel, expected);
    QVERIFY(writeAll(path("rules.json"), text));
    const QVector<LidarModel> models = LidarModelFile::readModels(path("rules.json"));
    // Each row holds one object, so exactly one model must come back.
    QCOMPARE(models.size(), 1);
    QVERIFY2(sameModel(models.first(), expected), qPrintable(describe(models.first())));
  }

  void filesThatContributeNothing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("status");
    // Every row but the last makes read return NotAList. A list of non-objects reads as Ok yet
    // gives no models, since readModels passes over elements that are no objects.
    QTest::newRow("object at the top")
        << QByteArray(R"({"lidarName":"X"})") << int(LidarModelFile::Status::NotAList);
    QTest::newRow("broken JSON") << QByteArray(R"([{"lidarName":"X",}])")
                                 << int(LidarModelFile::Status::NotAList);
    QTest::newRow("empty file") << QByteArray() << int(LidarModelFile::Status::NotAList);
    QTest::newRow("mark only") << QByteArray("\xEF\xBB\xBF") << int(LidarModelFile::Status::NotAList);
    QTest::newRow("no models in the list")
        << QByteArray(R"([1, "two", null, []])") << int(LidarModelFile::Status::Ok);
  }

  void filesThatContributeNothing() {
    QFETCH(QByteArray, text);
    QFETCH(int, status);
    QVERIFY(writeAll(path("nothing.json"), text));
    QJsonArray array;
    QString error;
    QCOMPARE(int(LidarModelFile::read(path("nothing.json"), &array, &error)), status);
    // The error text is filled exactly when the status is not Ok.
    QCOMPARE(error.isEmpty(), status == int(LidarModelFile::Status::Ok));
    QVERIFY(LidarModelFile::readModels(path("nothing.json")).isEmpty());
  }

  void missingAndUnreadableFiles() {
    QJsonArray array;
    // A missing file gives Missing and no error. A folder in the file's place gives Unreadable
    // with the path in the message.
    QCOMPARE(LidarModelFile::read(path("absent.json"), &array), LidarModelFile::Status::Missing);
    QVERIFY(QDir(dir_.path()).mkpath("folder.json"));
    QString error;
    QCOMPARE(LidarModelFile::read(path("folder.json"), &array, &error), LidarModelFile::Status::Unreadable);
    QVERIFY(error.contains("folder.json"));
  }

  // Reading then writing keeps every record: the zero-calibration key is the inverse.
  void recordsRoundTrip() {
    // The name holds a quote, a backslash and non-ASCII characters, and each field is moved off
    // the values model() sets, so a field lost on the way shows up.
    LidarModel m = model("Name \"quoted\" \\ 中文", 512000, 101, false);
    m.byteSize = 16;
    m.intensity = true;
    m.lidarDtr = true;
    m.noSecondLevel = true;
    m.version = 1;
    const QJsonObject object = LidarModelFile::objectFromModel(m);
    // zeroCalibration false is written as hasZeroCalibration true.
    QCOMPARE(object.value("hasZeroCalibration").toBool(), true);
    QCOMPARE(object.keys().size(), 13);
    QVERIFY(sameModel(LidarModelFile::modelFromObject(object), m));
  }

  // The golden file is the layout byte for byte; Python's json module reads it and
  // writes the very same bytes back (indent 4, sorted keys, UTF-8 as is).
  void writerMatchesGoldenAndPython() {
    QJsonArray array;
    array.append(LidarModelFile::objectFromModel(model("QM23_TEMP", 115200, -1, false)));
    // The name holds a tab, a newline and the control byte 0x01, so the golden file fixes how each
    // of them is escaped.
    LidarModel odd = model("Ä \"q\" \\ tab\tnew\nline \x01 雷达", 460800, 9, true);
    array.append(LidarModelFile::objectFromModel(odd));
    const QByteArray text = LidarModelFile::toText(array);
    const QByteArray golden = readAll(QFINDTESTDATA("golden/userModels.json"));
    QVERIFY(!golden.isEmpty());
    // The writer must match the golden file byte for byte, with no byte-order mark and LF line
    // ends only.
    QCOMPARE(text, golden);
    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!text.contains('\r'));

    QVERIFY(writeAll(path("golden.json"), text));
    QProcess python;
    // Python reloads the written file and dumps it with indent 4, sorted keys, non-ASCII kept as
    // is, and a trailing newline; toText must produce the very same bytes.
    python.start("/usr/bin/python3",
                 {"-c",
                  "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                  "sys.stdout.buffer.write((json.dumps(d,indent=4,sort_keys=True,ensure_ascii=False)+'\\n')"
                  ".encode('utf-8'))",
                  path("golden.json")});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(python.readAllStandardOutput(), text);
  }

  // Keys the codec does not know, nested objects and arrays, a fraction and null all come back
  // sorted and indented. Empty arrays and objects stay on one line.
  void writerKeepsWhatOthersWrote() {
    const QByteArray foreign =
        R"([{"lidarName":"A","samplerate":9.5,"notes":{"b":[1,2],"a":{}},"list":[],"z":null}])";
    QJsonArray array;
    QVERIFY(writeAll(path("foreign.json"), foreign));
    QCOMPARE(LidarModelFile::read(path("foreign.json"), &array), LidarModelFile::Status::Ok);
    const QByteArray text = LidarModelFile::toText(array);
    QCOMPARE(text, QByteArray("[\n    {\n        \"lidarName\": \"A\",\n        \"list\": [],\n"
                              "        \"notes\": {\n            \"a\": {},\n            \"b\": [\n"
                              "                1,\n                2\n            ]\n        },\n"
                              "        \"samplerate\": 9.5,\n        \"z\": null\n    }\n]\n"));
    // An empty list is written as "[", a newline, "]", a newline, not as "[]".
    QCOMPARE(LidarModelFile::toText(QJsonArray()), QByteArray("[\n]\n"));
  }

  // Appending a model writes the whole list again, and so does removing it: the entry
  // the program did not change must read, in Python's json module, as it read before.
  void untouchedEntriesComeBackAsTheyWere_data() {
    // Each row is one entry of the user file, plus a fragment that must appear in the text after
    // append has rewritten the whole list.
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("written");  // a part of the rewritten text
    // Lone surrogate escapes cannot be held as UTF-8, so they are written back as escapes. The
    // valid pair becomes the four-byte UTF-8 character.
    QTest::newRow("unpaired surrogate escapes")
        << QByteArray(R"({"lidarName":"S","note":"\ud800 and \udc00, paired \ud83d\ude00"})")
        << QByteArray("\"note\": \"\\ud800 and \\udc00, paired \xF0\x9F\x98\x80\"");
    // A key that begins with a raw U+FEFF is a key of its own beside plain "baudrate", and it
    // sorts after "lidarName".
    QTest::newRow("key with a raw U+FEFF beside the plain key")
        << QByteArray(
               "{\"lidarName\":\"B\",\"\xEF\xBB\xBF"
               "baudrate\":3,\"baudrate\":5}")
        << QByteArray(
               "\"baudrate\": 5,\n        \"lidarName\": \"B\",\n        \"\xEF\xBB\xBF"
               "baudrate\": 3");
    QTest::newRow("keys that differ after a NUL")
        << QByteArray(R"({"lidarName":"N","a\u0000x":1,"a\u0000y":2,"a":3})")
        << QByteArray(R"("a\u0000x": 1,)");
    QTest::newRow("key holding a raw NUL byte")
        << (QByteArray("{\"lidarName\":\"R\",\"a") + '\0' + QByteArray("x\":1,\"a\":3}"))
        << QByteArray(R"("a\u0000x": 1)");
    QTest::newRow("name with a leading U+FEFF") << QByteArray("{\"lidarName\":\"\xEF\xBB\xBFQM\",\"code\":5}")
                                                << QByteArray("\"lidarName\": \"\xEF\xBB\xBFQM\"");
    // Numbers are not kept in the form typed: 1.5e300 comes back as 1.5e+300. What counts is that
    // Python reads the same value.
    QTest::newRow("numbers as others write them")
        << QByteArray(R"({"lidarName":"F","a":1.0,"b":1e2,"c":-0,"d":0.1,"e":1.5e300,"f":-2.5E-7})")
        << QByteArray(R"("e": 1.5e+300,)");
  }
  void untouchedEntriesComeBackAsTheyWere() {
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, written);
    const QString original = path("kept-original.json");
    const QString file = path("kept.json");
    // Two copies: the original stays untouched as the reference for the Python comparison.
    QVERIFY(writeAll(original, "[" + entry + "]"));
    QVERIFY(writeAll(file, "[" + entry + "]"));
    QString error;
    QVERIFY2(LidarModelFile::append(file, model("Added", 115200, -1, false), &error), qPrintable(error));
    const QByteArray text = readAll(file);
    QVERIFY2(text.contains(written), text.constData());
    // No value may turn into null on the way through the rewrite.
    QVERIFY(!text.contains("null"));
    // After the append, the first entry must read in Python as it did before, with two entries in
    // the file; after the removal, with one.
    QVERIFY(samePythonEntry(original, file, 2));
    bool removed = false;
    QVERIFY(LidarModelFile::remove(file, "Added", &removed, &error));
    QVERIFY(removed);
    QVERIFY(samePythonEntry(original, file, 1));
  }

  // A name begins with U+FEFF as typed: it stays through the model record's UTF-8
  // name, so the model can be found again, and removed, by that name.
  void modelNamedWithALeadingByteOrderMark() {
    // nameOf must give the leading U+FEFF back from the UTF-8 std::string.
    const QString name = QString(QChar(0xFEFF)) + "Mine";
    LidarModel mine = model("", 115200, -1, false);
    mine.lidarName = name.toStdString();
    QCOMPARE(LidarModelFile::nameOf(mine), name);
    // append creates the file, but the folder is made first.
    const QString file = path("bom/userModels.json");
    QVERIFY(QDir(dir_.path()).mkpath("bom"));
    QString error;
    QVERIFY(LidarModelFile::append(file, model("Other", 115200, -1, false), &error));
    QVERIFY(LidarModelFile::append(file, mine, &error));
    // The mark is written inside the string as raw UTF-8 bytes, not as an escape.
    QVERIFY(readAll(file).contains("\"lidarName\": \"\xEF\xBB\xBFMine\""));
    const QVector<LidarModel> models = LidarModelFile::readModels(file);
    QCOMPARE(models.size(), 2);
    QCOMPARE(LidarModelFile::nameOf(models[1]), name);
    QCOMPARE(models[1].lidarName, mine.lidarName);
    bool removed = false;
    // Removal uses the name read back from the file, so it must match the name as stored.
    QVERIFY(LidarModelFile::remove(file, LidarModelFile::nameOf(models[1]), &removed, &error));
    QVERIFY(removed);
    QCOMPARE(LidarModelFile::readModels(file).size(), 1);
  }

  // What a list cannot hold as written is not rewritten at all: the file stays as it
  // is, the message names the entry, and the models are still listed.
  void entriesThatCannotComeBackAreRefused_data() {
    QTest::addColumn<QByteArray>("entry");
    // Each row holds something a rewrite could not give back as written: a key named twice, or a
    // number with more digits than a double keeps.
    QTest::newRow("a key named twice") << QByteArray(R"({"lidarName":"D","code":1,"code":2})");
    QTest::newRow("integer beyond a double's digits")
        << QByteArray(R"({"lidarName":"L","baudrate":9007199254740993})");
    QTest::newRow("fraction beyond a double's digits")
        << QByteArray(R"({"lidarName":"P","x":0.12345678901234567890123})");
    QTest::newRow("nested key named twice") << QByteArray(R"({"lidarName":"T","notes":{"a":1,"a":1}})");
    // Forms JSON does not define: the backslash would be lost on the way back, the
    // number would come back in another form.
    for (const UndefinedFormEntry& row : undefinedFormEntries()) QTest::newRow(row.tag) << row.entry;
    QTest::newRow("undefined escape deep in a nested value")
        << QByteArray(R"({"lidarName":"N","notes":[{"path":"C:\qm"}]})");
    QTest::newRow("bare point deep in a nested value")
        << QByteArray(R"({"lidarName":"N","notes":[{"x":1.}]})");
  }
  void entriesThatCannotComeBackAreRefused() {
    QFETCH(QByteArray, entry);
    const QString file = path("refused.json");
    // The refused entry is second, so the message must name the file and entry number 2.
    const QByteArray text = "[{\"lidarName\":\"First\"},\n" + entry + "]";
    QVERIFY(writeAll(file, text));
    QString error;
    QVERIFY(!LidarModelFile::append(file, model("New", 115200, -1, false), &error));
    QVERIFY2(error.contains("refused.json") && error.contains("第 2 个条目"), qPrintable(error));
    bool removed = true;
    error.clear();
    // Removing "First", itself a plain entry, is refused too, because removal rewrites the whole
    // list. removed is set to false.
    QVERIFY(!LidarModelFile::remove(file, "First", &removed, &error));
    QVERIFY(!removed);
    QVERIFY(!error.isEmpty());
    // The file stays byte for byte as it was, and both models still read.
    QCOMPARE(readAll(file), text);
    QCOMPARE(LidarModelFile::readModels(file).size(), 2);
  }

  // Qt's reader read the model files before ours and takes the byte after an
  // undefined escape for itself, and numbers without a digit before or after the
  // point; files edited by hand hold such forms, and their models load as they did,
  // read as Qt reads them.
  void undefinedFormsReadAsQtReadThem_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    // Each row gives an entry and the name that Qt's reader makes of it.
    for (const UndefinedFormEntry& row : undefinedFormEntries())
      QTest::newRow(row.tag) << row.entry << row.name;
    // Qt's reader drops the backslash and keeps the byte after it, so "co\de" reads as the known
    // key code and sets it to 5.
    QTest::newRow("a key that reads as a known key")
        << QByteArray(R"({"lidarName":"E","co\de":5,"intensit\y":true})") << "E";
    // A backslash before a raw tab and before a raw NUL keeps those bytes in the name.
    QTest::newRow("tab and NUL bytes") << (QByteArray("{\"lidarName\":\"Z\\\t\\") + '\0' + QByteArray("z\"}"))
                                       << QString("Z\t") + QChar(0) + "z";
    // \' gives a quote mark, \/ gives a solidus and \" gives a double quote.
    QTest::newRow("quote's letter beside the solidus and a quote")
        << QByteArray("{\"lidarName\":\"\\'a\\/b\\\"\"}") << "'a/b\"";
  }
  void undefinedFormsReadAsQtReadThem() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    const QByteArray text = "[{\"lidarName\":\"First\"}, " + entry + "]";
    QVERIFY(writeAll(path("escapes.json"), text));
    QJsonParseError error{};
    // Qt's own parse of the same text is the reference: the arrays must be equal, and the models
    // made from both must match.
    const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QJsonArray array;
    QCOMPARE(LidarModelFile::read(path("escapes.json"), &array), LidarModelFile::Status::Ok);
    QCOMPARE(array, qt.array());
    const QVector<LidarModel> models = LidarModelFile::readModels(path("escapes.json"));
    const QVector<LidarModel> before = LidarModelFile::modelsFromArray(qt.array());
    QCOMPARE(models.size(), 2);
    QCOMPARE(before.size(), 2);
    QVERIFY2(sameModel(models[1], before[1]), qPrintable(describe(models[1])));
    QCOMPARE(LidarModelFile::nameOf(models[1]), name);
  }

  // What Qt's reader refused as a number stays refused: the file is no list.
  void numbersQtRefusedAreRefused_data() {
    QTest::addColumn<QByteArray>("number");
    // Leading plus signs and zeros, exponents or digits missing, lone signs and points, a second
    // point, and exponents beyond a double's range.
    for (const char* number :
         {"+1", "01", "-01", "1e", "1.e", ".e1", ".", "-", "-.", "1.5.", "1e400", "2e-400"})
      QTest::newRow(number) << QByteArray(number);
  }
  void numbersQtRefusedAreRefused() {
    QFETCH(QByteArray, number);
    const QByteArray text = R"([{"lidarName":"First"}, {"lidarName":"X","code":)" + number + "}]";
    QJsonParseError error{};
    QJsonDocument::fromJson(text, &error);
    QVERIFY(error.error != QJsonParseError::NoError);
    QVERIFY(writeAll(path("refused-number.json"), text));
    QJsonArray array;
    // One refused number makes read refuse the whole file as NotAList, not just that entry.
    QCOMPARE(LidarModelFile::read(path("refused-number.json"), &array), LidarModelFile::Status::NotAList);
    QVERIFY(LidarModelFile::readModels(path("refused-number.json")).isEmpty());
  }

  // A backslash before a byte beyond ASCII is no UTF-8 either; Qt's reader still took
  // it (as a code point widened from a signed char), so the model loads under the
  // very name it had, and a model saved as the choice by that name is found.
  void backslashBeforeAByteBeyondAsciiReadsAsQtReadIt() {
    // The byte 0xE9 after the backslash is not valid UTF-8 on its own. Only "Caf" is compared
    // directly; the full model must match what Qt's parse gives.
    const QByteArray text = "[{\"lidarName\":\"Caf\\\xE9\",\"code\":5}]";
    QVERIFY(writeAll(path("latin1.json"), text));
    const QVector<LidarModel> models = LidarModelFile::readModels(path("latin1.json"));
    const QVector<LidarModel> before = LidarModelFile::modelsFromArray(QJsonDocument::fromJson(text).array());
    QCOMPARE(models.size(), 1);
    QCOMPARE(before.size(), 1);
    QVERIFY2(sameModel(models[0], before[0]), qPrintable(describe(models[0])));
    QVERIFY(models[0].lidarName.compare(0, 3, "Caf") == 0);
    QCOMPARE(models[0].code, 5);
    // What follows such a byte still has to be UTF-8, as it had to be for Qt.
    QVERIFY(writeAll(path("latin1.json"), "[{\"lidarName\":\"\\\xC3\xA9\"}]"));
    QVERIFY(LidarModelFile::readModels(path("latin1.json")).isEmpty());
  }

  void builtInPresetsHoldTheTenModels() {
    // The built-in file starts with a byte-order mark, and the names come in file order.
    QVERIFY(readAll(LidarModelFile::builtInPresets()).startsWith("\xEF\xBB\xBF"));
    const QVector<LidarModel> models = LidarModelFile::readModels(LidarModelFile::builtInPresets());
    QStringList names;
    for (const LidarModel& m : models) names << QString::fromStdString(m.lidarName);
    QCOMPARE(names,
             (QStringList{"QM23", "QM32", "QM05", "QM20", "QM13", "QM19", "QM06", "QM31", "QM35", "QM28"}));
    // Spot checks of the table: the TOF with its no-second-level flag, the one with intensities.
    QCOMPARE(models[0].baudrate, 512000);
    QCOMPARE(models[0].code, 101);
    QVERIFY(models[0].noSecondLevel && models[0].channel && models[0].zeroCalibration);
    // In the list above, index 1 is QM32, 6 is QM06, 8 is QM35 and 9 is QM28.
    QCOMPARE(models[1].code, -1);
    QVERIFY(!models[1].channel);
    QCOMPARE(models[8].byteSize, 8);
    QVERIFY(models[8].intensity);
    QCOMPARE(models[9].version, 1);
    QCOMPARE(models[6].baudrate, 128000);
  }

  void appendAndRemove() {
    const QString file = path("user/userModels.json");
    QVERIFY(QDir(dir_.path()).mkpath("user"));
    QString error;
    QVERIFY(LidarModelFile::append(file, model("First", 115200, -1, false), &error));
    QJsonArray array;
    QCOMPARE(LidarModelFile::read(file, &array), LidarModelFile::Status::Ok);
    QCOMPARE(array.size(), 1);
    QVERIFY(LidarModelFile::append(file, model("Second", 230400, 9, true), &error));
    // A second model named First is appended as a new entry; names need not be unique.
    QVERIFY(LidarModelFile::append(file, model("First", 460800, 5, true), &error));
    QCOMPARE(LidarModelFile::readModels(file).size(), 3);

    bool removed = false;
    // Matching is case-sensitive: "first" matches nothing, yet the call succeeds with removed
    // false.
    QVERIFY(LidarModelFile::remove(file, "first", &removed, &error));  // exact case only
    QVERIFY(!removed);
    // Only the earlier First is removed; the later one, at 460800, stays.
    QVERIFY(LidarModelFile::remove(file, "First", &removed, &error));
    QVERIFY(removed);
    const QVector<LidarModel> left = LidarModelFile::readModels(file);
    QCOMPARE(left.size(), 2);
    QCOMPARE(QString::fromStdString(left[0].lidarName), QString("Second"));
    QCOMPARE(left[1].baudrate, 460800);  // the later one of the same name stays

    // Removing from a missing file succeeds with removed false and writes an empty list.
    QVERIFY(LidarModelFile::remove(path("user/none.json"), "X", &removed, &error));
    QVERIFY(!removed);
    QCOMPARE(readAll(path("user/none.json")), QByteArray("[\n]\n"));
  }

  void brokenUserFileIsNeverReplaced_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("not JSON") << QByteArray("[{\"lidarName\": \"Mine\", ");
    QTest::newRow("not a list") << QByteArray("{\"lidarName\": \"Mine\"}");
  }

  // For a broken file, both operations fail with the file named in the error, removed is set to
  // false, and the text is left as it was.
  void brokenUserFileIsNeverReplaced() {
    QFETCH(QByteArray, text);
    const QString file = path("broken.json");
    QVERIFY(writeAll(file, text));
    QString error;
    QVERIFY(!LidarModelFile::append(file, model("New", 115200, -1, false), &error));
    QVERIFY(error.contains("broken.json"));
    bool removed = true;
    error.clear();
    QVERIFY(!LidarModelFile::remove(file, "Mine", &removed, &error));
    QVERIFY(!removed);
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(file), text);
  }

  void failedWriteKeepsTheOldFile() {
    const QString file = path("full/userModels.json");
    QVERIFY(QDir(dir_.path()).mkpath("full"));
    QString error;
    QVERIFY(LidarModelFile::append(file, model("Kept", 115200, -1, false), &error));
    const QByteArray before = readAll(file);
    {
      // The limit is 16 bytes above the current size. A second entry needs more than that, so the
      // append fails; removing "Kept" leaves the 4 bytes of "[\n]\n", which fit.
      FileSizeLimit limit(static_cast<rlim_t>(before.size()) + 16);
      QVERIFY(!LidarModelFile::append(file, model("Lost", 230400, 5, false), &error));
      QVERIFY(!error.isEmpty());
      bool removed = true;
      QVERIFY(LidarModelFile::remove(file, "Kept", &removed, &error));  // a shorter file fits
      QVERIFY(removed);
    }
    // The emptied list has replaced the earlier file.
    QCOMPARE(readAll(file), QByteArray("[\n]\n"));
    QVERIFY(writeAll(file, before));
    {
      // With a 2-byte limit, the empty list that remove would write to a missing file does not
      // fit. The call fails and leaves no file behind.
      FileSizeLimit limit(2);
      bool removed = false;
      QVERIFY(!LidarModelFile::remove(path("full/absent.json"), "Kept", &removed, &error));
      QVERIFY(!QFileInfo::exists(path("full/absent.json")));
    }
    // The file written back before this limit is still intact.
    QCOMPARE(readAll(file), before);
    // Only the model file itself lies in the folder: no half-written copies remain.
    QCOMPARE(QDir(path("full")).entryList(QDir::Files), QStringList{"userModels.json"});
    // A folder that cannot hold the file at all.
    QVERIFY(writeAll(path("plain"), "x"));
    // "plain" is a regular file, so nothing can be created beneath it.
    QVERIFY(!LidarModelFile::append(path("plain/userModels.json"), model("X", 1, 1, false), &error));
    QVERIFY(!error.isEmpty());
  }

  // presetFolder drops a last folder named release or debug in any case, and keeps any other name,
  // including one that only contains "release".
  void presetFolder_data() {
    QTest::addColumn<QString>("executableFolder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain folder") << "/opt/tarsel/bin"
                                  << "/opt/tarsel/bin";
    QTest::newRow("Release") << "/opt/tarsel/Release"
                             << "/opt/tarsel";
    QTest::newRow("debug") << "/opt/tarsel/debug"
                           << "/opt/tarsel";
    QTest::newRow("DEBUG") << "/opt/tarsel/DEBUG"
                           << "/opt/tarsel";
    QTest::newRow("releases is no build folder") << "/opt/releases"
                                                 << "/opt/releases";
  }

  void presetFolder() {
    QFETCH(QString, executableFolder);
    QFETCH(QString, expected);
    QCOMPARE(LidarModelFile::presetFolder(executableFolder), expected);
  }

  // presetFiles lists files whose suffix is json in any case, sorted by name. A folder named
  // sub.json and a .txt file are left out.
  void presetFilesAreTheJsonFilesByName() {
    QVERIFY(QDir(dir_.path()).mkpath("presets/sub.json"));
    for (const char* name : {"presets/b.json", "presets/a.json", "presets/c.txt", "presets/d.JSON"}) {
      QVERIFY(writeAll(path(name), "[]"));
    }
    const QStringList files = LidarModelFile::presetFiles(path("presets"));
    QCOMPARE(files, (QStringList{path("presets/a.json"), path("presets/b.json"), path("presets/d.JSON")}));
  }
};

QTEST_GUILESS_MAIN(TestLidarModelFile)
#include "tst_lidar_model_file.moc"
