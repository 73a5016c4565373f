// What DataManager shows the user, kept behind an interface so the manager needs no
// widgets: the application installs DataManagerMessageBoxes, tests may install nothing.
#pragma once

#include <QString>

struct DataBaseConifg;

class DataManagerPresenter {
 public:
  virtual ~DataManagerPresenter() = default;
  // A modal error box; returns when the user closed it.
  virtual void showError(const QString& text) = 0;
  // The box that counts down the records still being synchronised, and its end.
  virtual void showSyncProgress(const QString& text) = 0;
  virtual void hideSyncProgress() = 0;
  // The server password when none was configured; false when the user declined.
  virtual bool askPassword(const DataBaseConifg& config, QString* password) = 0;
};
