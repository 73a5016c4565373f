/*
 * Builds a map from each compiled-in sheet's translated display name to its resource path, then
 * one checkable action per entry in a single exclusive group, ordered by the map's sorted keys
 * rather than by the table. Each action carries its sheet's path as its object name. Triggering an
 * action runs applyStyleSheet, which finds that path through the sender, loads the file, sets the
 * palette and the application sheet and emits the display name. setCurrentStyleSheet selects by
 * name and emits the same signal, so both paths end in applyStyleSheet. A static pointer holds the
 * latest object, made lazily by instance().
 */
#include "QtStyleSheetApi.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>

// Outside any namespace, as the resource initialiser must be; referencing it also
// keeps the compiled-in sheets from being dropped by the linker.
static void initStyleSheetResources() { Q_INIT_RESOURCE(tarsel_styles); }

// Set by every constructor, so it names the most recently built object; cleared only by that
// object's own destructor.
QtStyleSheetApi* QtStyleSheetApi::current = nullptr;

namespace {
// File name under ":/qss/" and the display name's source text.
const struct {
  const char* file;
  const char* name;
} builtInSheets[] = {
    {"black", QT_TRANSLATE_NOOP("QtStyleSheetApi", "黑色")},
    {"blackblue", QT_TRANSLATE_NOOP("QtStyleSheetApi", "蓝黑色")},
    {"blackvideo", QT_TRANSLATE_NOOP("QtStyleSheetApi", "视频黑色")},
    {"blue", QT_TRANSLATE_NOOP("QtStyleSheetApi", "蓝色")},
    {"darkblack", QT_TRANSLATE_NOOP("QtStyleSheetApi", "深黑色")},
    {"darkblue", QT_TRANSLATE_NOOP("QtStyleSheetApi", "深蓝色")},
    {"darkgray", QT_TRANSLATE_NOOP("QtStyleSheetApi", "深灰色")},
    {"flatblack", QT_TRANSLATE_NOOP("QtStyleSheetApi", "扁平黑色")},
    {"flatblue", QT_TRANSLATE_NOOP("QtStyleSheetApi", "扁平蓝色")},
    {"flatwhite", QT_TRANSLATE_NOOP("QtStyleSheetApi", "扁平白色")},
    {"gray", QT_TRANSLATE_NOOP("QtStyleSheetApi", "灰色")},
    {"lightblack", QT_TRANSLATE_NOOP("QtStyleSheetApi", "浅黑色")},
    {"lightblue", QT_TRANSLATE_NOOP("QtStyleSheetApi", "浅蓝色")},
    {"lightgray", QT_TRANSLATE_NOOP("QtStyleSheetApi", "浅灰色")},
    {"psblack", QT_TRANSLATE_NOOP("QtStyleSheetApi", "PS黑色")},
    {"purple", QT_TRANSLATE_NOOP("QtStyleSheetApi", "紫色")},
    {"silvery", QT_TRANSLATE_NOOP("QtStyleSheetApi", "银色")},
};
}  // namespace

QtStyleSheetApi* QtStyleSheetApi::instance() {
  // The constructor stores itself in current, so the result of new need not be kept; the object
  // has no parent.
  if (!current) new QtStyleSheetApi(nullptr);
  return current;
}

QtStyleSheetApi::QtStyleSheetApi(QObject* parent) : QObject(parent) {
  initStyleSheetResources();
  current = this;
  for (const auto& sheet : builtInSheets) {
    // QMap::insert replaces on an equal key, so two sheets with the same translated name would
    // leave one entry, the later path.
    styleSheets.insert(tr(sheet.name), QStringLiteral(":/qss/%1.css").arg(QLatin1String(sheet.file)));
  }
  auto* group = new QActionGroup(this);
  for (auto it = styleSheets.cbegin(); it != styleSheets.cend(); ++it) {
    auto* action = new QAction(it.key(), this);
    action->setCheckable(true);
    // The path is the only link from an action back to its sheet; applyStyleSheet and
    // setCurrentStyleSheet both match on it.
    action->setObjectName(it.value());
    group->addAction(action);
    actions.append(action);
    connect(action, &QAction::triggered, this, &QtStyleSheetApi::applyStyleSheet);
  }
}

QtStyleSheetApi::~QtStyleSheetApi() {
  if (current == this) current = nullptr;
}

void QtStyleSheetApi::setCurrentStyleSheet(const QString& name) {
  if (name.isEmpty()) return;
  for (auto it = styleSheets.cbegin(); it != styleSheets.cend(); ++it) {
    if (it.key() != name) continue;
    for (QAction* action : qAsConst(actions)) {
      if (action->objectName() == it.value()) {
        action->setChecked(true);
        // setChecked alone never emits triggered, so without this the sheet would be marked but
        // not applied; sender() is then the action, as for a click.
        emit action->triggered(false);
        return;
      }
    }
    // The name matched, so the search ends even when no action carries that path.
    return;
  }
}

void QtStyleSheetApi::applyStyleSheet() {
  auto* action = qobject_cast<QAction*>(sender());
  // A direct call has no action as sender and applies nothing.
  if (!action) return;
  const QString path = action->objectName();
  if (path.isEmpty()) return;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  const int nul = bytes.indexOf('\0');
  // Only the bytes before the first NUL are kept, read as Latin-1.
  const QString sheet = QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
  // The first line always reads "QPalette{background:#RRGGBB;}...", so the palette
  // colour sits at characters 20 to 26.
  QApplication::setPalette(QPalette(QColor(sheet.mid(20, 7))));
  qApp->setStyleSheet(sheet);
  file.close();
  // Reverse lookup turns the path back into its display name.
  emit styleSheetChanged(styleSheets.key(path));
}
