// A QObject of the application layer that holds two texts and three 64-bit values
// and nothing else; the program constructs none.
#pragma once

#include <QObject>
#include <QString>

class TarselCodingStyle : public QObject {
  Q_OBJECT

 public:
  explicit TarselCodingStyle(QObject* parent = nullptr);

  QString firstText;
  QString secondText;
  qint64 firstValue = 0;
  qint64 secondValue = 0;
  qint64 thirdValue = 0;
};
