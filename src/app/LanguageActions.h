// The interface languages as actions, for the main window's Language menu and the
// manual dialog's language button: one checkable action per entry of the language
// list, and what choosing one stores and installs.
#pragma once

#include <QList>
#include <QString>

class QAction;
class QObject;

namespace LanguageActions {

// One action per offered language, in list order, with the given parent: the display
// name as text and data, the language code as object name, the flag as icon; the
// action whose code is that of the stored choice is checked. No list, no actions.
QList<QAction*> create(QObject* parent);

// The stored language value: code, "-", display name; empty when none is stored.
QString stored();

// Stores the action's language as the choice ("code-name") and installs its
// translators at once; the interface follows fully after a restart.
void choose(const QAction* action);

}  // namespace LanguageActions
