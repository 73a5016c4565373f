// The platform's widget styles (one per QStyleFactory key) as checkable, mutually
// exclusive actions; triggering one sets it as the application style. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;

class QtAppStyleApi : public QObject {
  Q_OBJECT

 public:
  // The process-wide object, created without a parent on first use.
  static QtAppStyleApi* instance();

  explicit QtAppStyleApi(QObject* parent = nullptr);
  ~QtAppStyleApi() override;

  QList<QAction*> appStyleActions() const { return actions; }

  // Checks and applies the style whose key is exactly name (case-sensitive); an
  // empty name means the first key, an unknown one does nothing.
  void setCurrentAppStyle(QString name);

 signals:
  void appStyleChanged(QString appStyleName);

 private:
  void applyAppStyle();

  QList<QAction*> actions;  // no parent: they live as long as the process
  static QtAppStyleApi* current;
};
