// The built-in style sheets as checkable, mutually exclusive actions. Triggering one
// loads the sheet, makes the application palette from the colour of its first rule,
// applies the sheet to the whole application and announces the sheet's display name.
// GUI thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QAction;

class QtStyleSheetApi : public QObject {
  Q_OBJECT

 public:
  // The process-wide object, created without a parent on first use.
  static QtStyleSheetApi* instance();

  // Builds the actions (display names in the language installed now) and becomes
  // the process-wide object.
  explicit QtStyleSheetApi(QObject* parent = nullptr);
  ~QtStyleSheetApi() override;

  QList<QAction*> styleSheetActions() const { return actions; }

  // Checks and applies the sheet whose display name is exactly name; an empty or
  // unknown name does nothing.
  void setCurrentStyleSheet(const QString& name);

 signals:
  void styleSheetChanged(QString styleSheetName);

 private:
  void applyStyleSheet();

  QMap<QString, QString> styleSheets;  // display name -> resource path
  QList<QAction*> actions;
  static QtStyleSheetApi* current;
};
