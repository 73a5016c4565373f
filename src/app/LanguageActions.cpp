/*
 * Turns the language list into checkable actions and stores the user's choice. The settings key
 * comes from the running TarselApplication when there is one; otherwise the same
 * "Universal/language" literal is used, so both paths read and write one entry. choose rebuilds
 * the stored value from the object name and data that create put on each action.
 */
#include "LanguageActions.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>

#include "LanguageEntry.h"
#include "TarselApplication.h"
#include "TarselSettings.h"

namespace {
const QString languageKey = QStringLiteral("Universal/language");

// Null when the running application is not a TarselApplication.
TarselApplication* application() { return qobject_cast<TarselApplication*>(QCoreApplication::instance()); }
}  // namespace

namespace LanguageActions {

QString stored() {
  const TarselApplication* app = application();
  return TarselSettings::instance()->value(app ? app->languageSettingsKey() : languageKey).toString();
}

QList<QAction*> create(QObject* parent) {
  const QString storedValue = stored();
  const QString code = LanguageEntry::codeOf(storedValue);
  QList<QAction*> actions;
  for (const LanguageEntry& entry : LanguageEntry::readAll()) {
    auto* action = new QAction(entry.name, parent);
    action->setCheckable(true);
    action->setObjectName(entry.language);
    action->setData(entry.name);
    action->setIcon(QIcon(entry.iconPath()));
    // With nothing stored, no action is checked, whatever codeOf returns for an empty value.
    action->setChecked(!storedValue.isEmpty() && entry.language == code);
    actions.append(action);
  }
  return actions;
}

void choose(const QAction* action) {
  TarselApplication* app = application();
  TarselSettings::instance()->setValue(
      app ? app->languageSettingsKey() : languageKey,
      QStringLiteral("%1-%2").arg(action->objectName(), action->data().toString()));
  // Without a TarselApplication, only the setting is written.
  if (app) app->installLanguage();
}

}  // namespace LanguageActions
