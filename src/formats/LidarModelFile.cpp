/*
 * Maps lidar-model records to and from JSON objects, and reads and writes model files. read() and
 * readModels() go through load(), which checks the path, reads the bytes and parses them with
 * JsonArrayText. append() and remove() first call readToRewrite(), which also refuses an array
 * whose elements would not come back as written; they then change the array and hand it to
 * write(), which replaces the file through QSaveFile. modelFromObject and objectFromModel use the
 * same key constants, so the integer and boolean fields of a record come back as written.
 */
#include "LidarModelFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSaveFile>
#include <cmath>
#include <limits>

#include "JsonArrayText.h"

namespace {

// Key names of a model object, shared by the reader and the writer, so renaming one here changes
// both sides.
const QString kLidarName = QStringLiteral("lidarName");
const QString kBaudrate = QStringLiteral("baudrate");
const QString kSamplerate = QStringLiteral("samplerate");
const QString kByteSize = QStringLiteral("byteSize");
const QString kCode = QStringLiteral("code");
const QString kLidarType = QStringLiteral("lidarType");
const QString kAzimuthOrigin = QStringLiteral("azimuthOrigin");
const QString kVersion = QStringLiteral("version");
const QString kChannel = QStringLiteral("channel");
const QString kIntensity = QStringLiteral("intensity");
const QString kLidarDtr = QStringLiteral("lidarDtr");
const QString kNoSecondLevel = QStringLiteral("noSecondLevel");
const QString kHasZeroCalibration = QStringLiteral("hasZeroCalibration");

// An integral JSON number that fits the record's 32-bit field; anything else is 0.
int32_t integerOf(const QJsonValue& value) {
  // Strings such as "9600", null and absent keys all give 0.
  if (!value.isDouble()) return 0;
  const double number = value.toDouble();
  // 9600.0 gives 9600, and 1.5 gives 0.
  if (!std::isfinite(number) || std::floor(number) != number) return 0;
  // This check comes before the cast: 3000000000 is above 2147483647 and reads as 0 instead of
  // reaching a cast that cannot hold it.
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(number);
}

// Only a JSON true gives true; the string "true" and the number 1 both give false.
bool booleanOf(const QJsonValue& value) { return value.isBool() && value.toBool(); }

}  // namespace

LidarModel LidarModelFile::modelFromObject(const QJsonObject& object) {
  LidarModel model;
  const QJsonValue name = object.value(kLidarName);
  // A name that is absent or not a string reads as empty; toStdString stores the name as UTF-8.
  model.lidarName = name.isString() ? name.toString().toStdString() : std::string();
  model.baudrate = integerOf(object.value(kBaudrate));
  model.samplerate = integerOf(object.value(kSamplerate));
  model.byteSize = integerOf(object.value(kByteSize));
  model.code = integerOf(object.value(kCode));
  model.lidarType = integerOf(object.value(kLidarType));
  model.azimuthOrigin = integerOf(object.value(kAzimuthOrigin));
  model.version = integerOf(object.value(kVersion));
  model.channel = booleanOf(object.value(kChannel));
  model.intensity = booleanOf(object.value(kIntensity));
  model.lidarDtr = booleanOf(object.value(kLidarDtr));
  model.noSecondLevel = booleanOf(object.value(kNoSecondLevel));
  // The file stores the opposite sense, so an absent or non-boolean "hasZeroCalibration" reads
  // false and zeroCalibration becomes true.
  model.zeroCalibration = !booleanOf(object.value(kHasZeroCalibration));
  return model;
}

QJsonObject LidarModelFile::objectFromModel(const LidarModel& model) {
  QJsonObject object;
  // nameOf keeps a leading U+FEFF, so remove() can later match this name against the file.
  object.insert(kLidarName, nameOf(model));
  object.insert(kBaudrate, model.baudrate);
  object.insert(kSamplerate, model.samplerate);
  object.insert(kByteSize, model.byteSize);
  object.insert(kCode, model.code);
  object.insert(kLidarType, model.lidarType);
  object.insert(kAzimuthOrigin, model.azimuthOrigin);
  object.insert(kVersion, model.version);
  object.insert(kChannel, model.channel);
  object.insert(kIntensity, model.intensity);
  object.insert(kLidarDtr, model.lidarDtr);
  object.insert(kNoSecondLevel, model.noSecondLevel);
  // This inverts the value back, mirroring the read in modelFromObject.
  object.insert(kHasZeroCalibration, !model.zeroCalibration);
  return object;
}

QVector<LidarModel> LidarModelFile::modelsFromArray(const QJsonArray& array) {
  QVector<LidarModel> models;
  for (const QJsonValue& element : array) {
    // A stray number or string in the list describes no model; it would only add a
    // nameless entry to the model list.
    if (element.isObject()) models.append(modelFromObject(element.toObject()));
  }
  return models;
}

QByteArray LidarModelFile::toText(const QJsonArray& array) { return JsonArrayText::text(array); }

QString LidarModelFile::nameOf(const LidarModel& model) {
  // QString::fromUtf8 drops one leading byte-order mark, which here is part of the name.
  const std::string& name = model.lidarName;
  // The size is passed explicitly, so bytes after an embedded NUL are kept.
  const QString text = QString::fromUtf8(name.data(), int(name.size()));
  // For a name shorter than three bytes the compare is nonzero, so no U+FEFF is added.
  return name.compare(0, 3, "\xEF\xBB\xBF") == 0 ? QChar(0xFEFF) + text : text;
}

LidarModelFile::Status LidarModelFile::read(const QString& path, QJsonArray* array, QString* error) {
  return load(path, array, error, nullptr);
}

LidarModelFile::Status LidarModelFile::load(const QString& path, QJsonArray* array, QString* error,
                                            int* changedElement) {
  // Cleared first, so a failed load leaves an empty array instead of the caller's old contents.
  if (array) *array = QJsonArray();
  const QFileInfo info(path);
  // Missing leaves `error` untouched and the array empty; readToRewrite treats this as an empty
  // list.
  if (!info.exists()) return Status::Missing;
  QFile file(path);
  // A folder exists but cannot be read as a file, so its message names the folder instead of
  // giving file.errorString().
  if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
    if (error) {
      *error =
          tr("无法读取 %1：%2。文件未作改动。")
              .arg(QDir::toNativeSeparators(path), info.isDir() ? tr("这是一个文件夹") : file.errorString());
    }
    return Status::Unreadable;
  }
  const QByteArray text = file.readAll();
  // A read can fail after open succeeds; such partial text must not be parsed, or it could later
  // be written back as the whole list.
  if (file.error() != QFileDevice::NoError) {
    if (error) {
      *error = tr("无法读取 %1：%2。文件未作改动。").arg(QDir::toNativeSeparators(path), file.errorString());
    }
    return Status::Unreadable;
  }
  // parse sets changedElement; read() passes null because only rewriting needs it.
  if (!JsonArrayText::parse(text, array, changedElement)) {
    if (error) *error = tr("%1 不是有效的雷达型号列表。文件未作改动。").arg(QDir::toNativeSeparators(path));
    return Status::NotAList;
  }
  return Status::Ok;
}

bool LidarModelFile::readToRewrite(const QString& path, QJsonArray* array, QString* error) {
  int changedElement = 0;
  const Status status = load(path, array, error, &changedElement);
  // Missing goes on with the empty array load() left, so append() creates the file.
  if (status != Status::Ok && status != Status::Missing) return false;
  // Written back as read, the entry would change; the user decides what it should say.
  if (changedElement > 0) {
    if (error) {
      *error = tr("%1 的第 %2 个条目含有本程序无法原样写回的内容。文件未作改动。")
                   .arg(QDir::toNativeSeparators(path))
                   .arg(changedElement);
    }
    return false;
  }
  return true;
}

QVector<LidarModel> LidarModelFile::readModels(const QString& path) {
  QJsonArray array;
  if (read(path, &array) != Status::Ok) return {};
  return modelsFromArray(array);
}

bool LidarModelFile::write(const QString& path, const QJsonArray& array, QString* error) {
  // QSaveFile writes to a temporary file and puts it in place of `path` only in commit(), so any
  // earlier failure leaves the old file.
  QSaveFile file(path);
  // Unbuffered: a buffered write that fails only when flushed at commit is not
  // reported by commit, and the short file would replace the good one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    if (error) *error = file.errorString();
    return false;
  }
  const QByteArray text = toText(array);
  qint64 written = 0;
  // Loops because a single write may take fewer bytes than asked.
  while (written < text.size()) {
    // A short write is followed by one that fails and says why (a full disk).
    const qint64 chunk = file.write(text.constData() + written, text.size() - written);
    // A return of 0 or -1 stops the loop; the length check below then reports the failure.
    if (chunk <= 0) break;
    written += chunk;
  }
  if (written != text.size()) {
    if (error) *error = file.errorString();
    // Discards the temporary file, so nothing replaces `path`.
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

bool LidarModelFile::append(const QString& path, const LidarModel& model, QString* error) {
  QJsonArray array;
  if (!readToRewrite(path, &array, error)) return false;
  // The name is not checked against existing entries, so appending a name that is already there
  // gives two entries.
  array.append(objectFromModel(model));
  return write(path, array, error);
}

bool LidarModelFile::remove(const QString& path, const QString& name, bool* removed, QString* error) {
  if (removed) *removed = false;
  QJsonArray array;
  if (!readToRewrite(path, &array, error)) return false;
  for (int i = 0; i < array.size(); ++i) {
    const QJsonValue element = array.at(i);
    // A lidarName that is not a string reads as an empty QString, so an empty `name` matches
    // objects whose name is absent or not a string.
    if (element.isObject() && element.toObject().value(kLidarName).toString() == name) {
      array.removeAt(i);
      if (removed) *removed = true;
      // Only the first match is removed; later entries with the same name stay.
      break;
    }
  }
  // The array is written even when nothing matched, so a missing file is created holding an empty
  // array.
  return write(path, array, error);
}

QString LidarModelFile::presetFolder(const QString& executableFolder) {
  const QString folder = QDir::cleanPath(QDir(executableFolder).absolutePath());
  const QString name = QFileInfo(folder).fileName().toLower();
  // For example, "/opt/app/build/Release" gives "/opt/app/build", while "/opt/app/bin" stays as it
  // is.
  if (name == QLatin1String("debug") || name == QLatin1String("release")) return QFileInfo(folder).path();
  return folder;
}

QStringList LidarModelFile::presetFiles(const QString& folder) {
  const QDir dir(folder);
  QStringList files;
  // QDir::Files leaves out folders whose names end in ".json".
  for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
    files << dir.filePath(name);
  }
  return files;
}
