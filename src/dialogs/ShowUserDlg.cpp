/*
 * Shows one stored lidar model without allowing edits. The constructor builds the frameless
 * translucent form and copies each model field into its input. It then disables every non-label
 * child of the form's widget. Painting draws the shared shadow ring, and the close button rejects
 * the dialog.
 */
#include "ShowUserDlg.h"

#include "LidarModelCodes.h"
#include "LidarModelFile.h"
#include "ModelDialogFrame.h"
#include "ui_ShowUserDlg.h"

ShowUserDlg::ShowUserDlg(const LidarModel& model, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ShowUserDlg>()) {
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  setStyleSheet(ModelDialogFrame::styleSheet());

  ui->lidarNameLineEdit->setText(LidarModelFile::nameOf(model));
  const QString baudrate = QString::number(model.baudrate);
  // A baud rate missing from the preset list is added first, so findText on the next line finds
  // it.
  if (ui->baudrateBox->findText(baudrate) < 0) ui->baudrateBox->addItem(baudrate);
  ui->baudrateBox->setCurrentIndex(ui->baudrateBox->findText(baudrate));
  ui->SampleRateBox->setValue(model.samplerate);
  ui->CodeSpinBox->setValue(model.code);

  // A value without an entry leaves its box without a current entry.
  ui->channelComboBox->setCurrentIndex(model.channel ? 1 : 0);
  ui->intensitycomboBox->setCurrentIndex(model.intensity ? 1 : 0);
  ui->intensityVercomboBox->setCurrentIndex(model.version);
  ui->lidarTypecomboBox->setCurrentIndex(model.lidarType);
  ui->AzimuthOrigincomboBox->setCurrentIndex(model.azimuthOrigin);
  ui->lidarDTRBox->setCurrentIndex(model.lidarDtr ? 1 : 0);
  ui->secondLevelBox->setCurrentIndex(model.noSecondLevel ? 1 : 0);
  const int bits = ui->IntensityBitcomboBox->findText(QString::number(model.byteSize));
  // A byte size with no matching text leaves the box at its current index.
  if (bits >= 0) ui->IntensityBitcomboBox->setCurrentIndex(bits);
  // Unlike the other flag boxes, a true value selects index 0 here.
  ui->zeroCalibration->setCurrentIndex(model.zeroCalibration ? 0 : 1);

  ModelDialogFrame::fillCodeList(ui->DefaultCodecomboBox);
  // The list is filled before selecting. A code without an entry gives -1, which leaves the box
  // with no current entry.
  ui->DefaultCodecomboBox->setCurrentIndex(LidarModelCodes::entryOfCode(model.code));

  for (QWidget* input : ui->widget->findChildren<QWidget*>()) {
    // Labels are the only children left enabled.
    if (!qobject_cast<QLabel*>(input)) input->setEnabled(false);
  }
}

ShowUserDlg::~ShowUserDlg() = default;

bool ShowUserDlg::eventFilter(QObject* watched, QEvent* event) {
  return QDialog::eventFilter(watched, event);
}

void ShowUserDlg::paintEvent(QPaintEvent*) { ModelDialogFrame::paintShadow(this); }

void ShowUserDlg::on_closeBtn_clicked() { reject(); }
