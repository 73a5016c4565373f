/*
 * Builds one checkable action per QStyleFactory key in a single exclusive group, and sets the
 * application style from whichever action is triggered. setCurrentAppStyle() checks the matching
 * action and emits its triggered signal by hand, so it takes the same applyAppStyle() path as a
 * user's choice.
 */
#include "QtAppStyleApi.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

QtAppStyleApi* QtAppStyleApi::current = nullptr;

QtAppStyleApi* QtAppStyleApi::instance() {
  // The constructor stores itself in current, so the object made here is the one returned.
  if (!current) new QtAppStyleApi(nullptr);
  return current;
}

QtAppStyleApi::QtAppStyleApi(QObject* parent) : QObject(parent) {
  current = this;
  auto* group = new QActionGroup(this);
  for (const QString& key : QStyleFactory::keys()) {
    auto* action = new QAction(key, nullptr);
    action->setCheckable(true);
    action->setObjectName(key);
    group->addAction(action);
    actions.append(action);
    connect(action, &QAction::triggered, this, &QtAppStyleApi::applyAppStyle);
  }
}

QtAppStyleApi::~QtAppStyleApi() {
  // The actions have no parent; a process-wide object never gets here, a test's may.
  qDeleteAll(actions);
  if (current == this) current = nullptr;
}

void QtAppStyleApi::setCurrentAppStyle(QString name) {
  if (name.isEmpty()) name = QStyleFactory::keys().value(0);
  for (QAction* action : qAsConst(actions)) {
    if (action->objectName() == name) {
      action->setChecked(true);
      // setChecked() does not emit triggered, so the signal is emitted here to apply the style.
      emit action->triggered(false);
    }
  }
}

void QtAppStyleApi::applyAppStyle() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QString name = action->objectName();
  if (name.isEmpty()) return;
  QStyle* style = QStyleFactory::create(name);
  if (!style) return;
  QApplication::setStyle(style);
  emit appStyleChanged(name);
}
