// The manager's boxes: the error box, the synchronisation box and the password question.
#pragma once

#include <QObject>
#include <memory>

#include "DataManagerPresenter.h"

class QMessageBox;

class DataManagerMessageBoxes : public QObject, public DataManagerPresenter {
  Q_OBJECT

 public:
  explicit DataManagerMessageBoxes(QObject* parent = nullptr);
  ~DataManagerMessageBoxes() override;

  void showError(const QString& text) override;
  void showSyncProgress(const QString& text) override;
  void hideSyncProgress() override;
  bool askPassword(const DataBaseConifg& config, QString* password) override;

 private:
  std::unique_ptr<QMessageBox> progress;
};
