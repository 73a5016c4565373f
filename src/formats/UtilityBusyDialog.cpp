// The one Utility helper that needs widgets; kept apart so the recording library links
// Qt Core only.
#include <QProgressDialog>

#include "Utility.h"

bool Utility::showAutoConnectProgress(const void* owner, QWidget* parent) {
  if (owner == nullptr) return false;
  QProgressDialog progress(QStringLiteral("Autoconnecting..."), QString(), 0, 0, parent);
  progress.setWindowModality(Qt::WindowModal);
  progress.show();
  return true;
}
