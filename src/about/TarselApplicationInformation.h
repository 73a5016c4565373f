// What the program is: version, build time and the maker's texts.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>

class TarselApplicationInformation : public QObject {
  Q_OBJECT

 public:
  explicit TarselApplicationInformation(QObject* parent = nullptr);
  ~TarselApplicationInformation() override;

  static TarselApplicationInformation* instance();

  QString version() const;
  QString buildTime() const;
  QString author() const;
  QString authorNickname() const;
  QString email() const;
  QString website() const;
  QString copyright() const;

  // Reads the compiler's date text ("Apr 29 2021", "May  3 2021"); invalid when unreadable.
  static QDate parseBuildDate(const QString& compilerDate);

 private:
  static TarselApplicationInformation* current_;
};
