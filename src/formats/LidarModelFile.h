// Lidar-model files: UTF-8 JSON arrays of model objects, as the presets beside the
// program, the built-in ":/models/triangle.json" and the user's "userModels.json"
// hold them. Every reader and writer of model files goes through here, so the keys,
// the reading rules and the written layout are the same everywhere.
//
// Reading: integral JSON numbers only (anything else reads 0), booleans only as
// true/false (anything else reads false), keys case-sensitive, unknown keys
// ignored, "hasZeroCalibration" stored as the inverse of LidarModel::zeroCalibration.
// Writing: the whole array at once in a four-space indented layout with the keys of
// every object in ascending order, replacing the file only once all of it is written.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "QuorvelTypes.h"

class LidarModelFile {
  Q_DECLARE_TR_FUNCTIONS(LidarModelFile)

 public:
  LidarModelFile() = delete;

  // The preset the program carries, used when no preset file lies beside it.
  static QString builtInPresets() { return QStringLiteral(":/models/triangle.json"); }

  enum class Status {
    Ok,          // read, and it is an array
    Missing,     // no file at the path
    Unreadable,  // it exists but cannot be read
    NotAList,    // it does not parse, or its top level is not an array
  };

  // ---- Records ----
  // A model's name as text, a leading U+FEFF included (QString::fromStdString would
  // drop it, and the name would no longer match its entry in the file).
  static QString nameOf(const LidarModel& model);
  static LidarModel modelFromObject(const QJsonObject& object);
  static QJsonObject objectFromModel(const LidarModel& model);
  // The models of an array, in array order; elements that are not objects are skipped.
  static QVector<LidarModel> modelsFromArray(const QJsonArray& array);

  // ---- Text ----
  // The writer layout. Values the program did not write itself (other keys, nested
  // values, fractions) are kept as they are, in the same layout.
  static QByteArray toText(const QJsonArray& array);

  // ---- Files ----
  // Reads and parses the file; `error` (optional) gets a text for the user unless Ok.
  static Status read(const QString& path, QJsonArray* array, QString* error = nullptr);
  // The models of a file; a file that is missing, unreadable or no array gives none.
  static QVector<LidarModel> readModels(const QString& path);
  // Replaces the file with the array, all or nothing: the old file stays as it was
  // when anything fails. False with `error` set on failure.
  static bool write(const QString& path, const QJsonArray& array, QString* error);
  // Appends one model. A file that exists but cannot be read or is no list is never
  // replaced, nor one holding an entry that would not come back as written (a key
  // named twice, a number with more digits than a double holds, an escape or a
  // number JSON does not define): false with `error` set, the file untouched. Every
  // other entry comes back as it was read.
  static bool append(const QString& path, const LidarModel& model, QString* error);
  // Removes the first model called `name` (exact case). A missing file counts as
  // an empty list; an unreadable or broken one is refused as for append. `removed`
  // tells whether such a model was there.
  static bool remove(const QString& path, const QString& name, bool* removed, QString* error);

  // ---- Preset files beside the program ----
  // The folder whose presets count: the executable's own, or its parent when the
  // executable sits in a build folder named "debug" or "release" (any case).
  static QString presetFolder(const QString& executableFolder);
  // The "*.json" files of that folder (files only), sorted by name so that the
  // model list is the same on every start, whatever order the file system keeps.
  static QStringList presetFiles(const QString& folder);

 private:
  // read(), and whether every element is held as written (JsonArrayText::parse).
  static Status load(const QString& path, QJsonArray* array, QString* error, int* changedElement);
  // The list to change and write back: Ok or Missing, and held as written.
  static bool readToRewrite(const QString& path, QJsonArray* array, QString* error);
};
