/*
 * Dialog that collects a new lidar model. The OK handler checks the name and baud rate against
 * both model maps and the reserved custom-entry name. It then fills the public model field and
 * appends it to the user models file; only a successful append closes the dialog with Accepted.
 * The combo-box slots keep dependent fields consistent: the channel choice enables the code
 * fields, a default code sets both the code and the zero calibration, and the lidar type controls
 * the second-level and intensity-version boxes. Refusals appear in a fading bubble, and the
 * frameless window is dragged by its top strip.
 */
#include "AddUserDlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include "LidarModelCodes.h"
#include "LidarModelFile.h"
#include "ModelDialogFrame.h"
#include "PlainMessageBox.h"
#include "ShowInforLabel.h"
#include "TarselGlobal.h"
#include "ui_AddUserDlg.h"

AddUserDlg::AddUserDlg(const QMap<QString, LidarModel>& builtInModels,
                       const QMap<QString, LidarModel>& userModels, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::AddUserDlg>()),
      builtInModels(builtInModels),
      userModels(userModels) {
  // A frameless window with a translucent background, so paintEvent draws its own frame and
  // shadow.
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  setStyleSheet(ModelDialogFrame::styleSheet());
  // A typed baud rate is the model's value, not a new entry of the standard list.
  ui->baudrateBox->setInsertPolicy(QComboBox::NoInsert);

  // Each of these thirteen inputs is watched, but eventFilter acts only on Return and Enter in the
  // first five.
  for (QWidget* input : std::initializer_list<QWidget*>{
           ui->lidarNameLineEdit, ui->baudrateBox, ui->SampleRateBox, ui->channelComboBox,
           ui->intensitycomboBox, ui->intensityVercomboBox, ui->lidarTypecomboBox, ui->AzimuthOrigincomboBox,
           ui->DefaultCodecomboBox, ui->IntensityBitcomboBox, ui->lidarDTRBox, ui->secondLevelBox,
           ui->zeroCalibration}) {
    input->installEventFilter(this);
  }
  ui->lidarNameLineEdit->setFocus();

  // Entry 0 becomes current while the list fills, which sets code -1 and "False".
  ModelDialogFrame::fillCodeList(ui->DefaultCodecomboBox);

  bubble = new ShowInforLabel(this);
  bubble->hide();
  // This is the same state the lidar-type slot sets for any type other than LidarTypeTriangle. The
  // slot runs only when the index changes, so the starting state is set here.
  ui->secondLevelBox->setCurrentIndex(1);
  ui->secondLevelBox->setEnabled(false);
  ui->intensityVercomboBox->setEnabled(false);
}

AddUserDlg::~AddUserDlg() { delete bubble; }

QString AddUserDlg::customEntryText() { return tr("自定义"); }

void AddUserDlg::showInformation(const QString& text, const QPoint& point) {
  // A refusal that arrives while a bubble is still showing is dropped rather than queued.
  if (bubble->isVisible()) return;
  bubble->popUp(text, point);
  // After the wait the fade begins, so each bubble disappears without a click.
  QTimer::singleShot(ShowInforLabel::kWaitMs, this, &AddUserDlg::setLabelOpacity);
}

void AddUserDlg::setLabelOpacity() { bubble->startFade(); }

QPoint AddUserDlg::bubblePoint(const QWidget* field) const {
  // The field's place in the dialog (it sits inside the input container).
  return field->mapTo(this, QPoint(0, 0)) + QPoint(-12, 10);
}

void AddUserDlg::refuse(const QString& text, QWidget* field) {
  showInformation(text, bubblePoint(field));
  field->setFocus();
}

void AddUserDlg::on_okBtn_clicked() {
  const QString name = ui->lidarNameLineEdit->text();
  // A name made only of spaces counts as empty, but the untrimmed name is the one checked and
  // stored below.
  if (name.trimmed().isEmpty()) {
    refuse(tr("请输入雷达名"), ui->lidarNameLineEdit);
    return;
  }
  if (ui->baudrateBox->currentText().isEmpty()) {
    refuse(tr("请选择波特率"), ui->baudrateBox);
    return;
  }
  // The name must be new to both the built-in and the user maps; a match in either is refused.
  if (builtInModels.contains(name) || userModels.contains(name)) {
    refuse(tr("雷达名已经存在，请重新输入"), ui->lidarNameLineEdit);
    return;
  }
  // The custom entry's name, in either language, would turn the model into the
  // entry that opens this dialog.
  if (name == customEntryText() || name == QStringLiteral("自定义")) {
    refuse(tr("该名称已被保留，请重新输入"), ui->lidarNameLineEdit);
    return;
  }

  model.lidarName = name.toStdString();
  // The text is read in base 10, so text that is not a number gives 0.
  model.baudrate = ui->baudrateBox->currentText().toInt(nullptr, 10);
  model.samplerate = ui->SampleRateBox->text().toInt();
  model.channel = ui->channelComboBox->currentIndex() != 0;
  model.intensity = ui->intensitycomboBox->currentIndex() != 0;
  model.byteSize = ui->IntensityBitcomboBox->currentText().toInt();
  model.version = ui->intensityVercomboBox->currentIndex();
  model.code = ui->CodeSpinBox->value();
  model.lidarType = ui->lidarTypecomboBox->currentIndex();
  model.azimuthOrigin = ui->AzimuthOrigincomboBox->currentIndex();
  model.lidarDtr = ui->lidarDTRBox->currentIndex() != 0;
  model.noSecondLevel = ui->secondLevelBox->currentIndex() != 0;
  // Index 0 means calibrated, which is the reverse of the other yes/no boxes above, where index 0
  // means false.
  model.zeroCalibration = ui->zeroCalibration->currentIndex() == 0;

  QString error;
  // On failure the dialog stays open with its input intact, so the user can try again.
  if (!LidarModelFile::append(TarselGlobal::userModelsFile(), model, &error)) {
    PlainMessageBox::ask(this, QMessageBox::Critical, tr("严重错误"),
                         tr("抱歉，雷达型号添加失败。\n错误原因：") + error);
    return;
  }
  PlainMessageBox::ask(this, QMessageBox::Information, tr("提示"), tr("添加成功"));
  // The dialog is accepted only after the append succeeds, so a caller that sees Accepted can rely
  // on model being filled.
  accept();
}

void AddUserDlg::on_closeBtn_clicked() { reject(); }

void AddUserDlg::on_cancelBtn_clicked() { reject(); }

void AddUserDlg::on_baudrateBox_currentIndexChanged(int index) {
  // From index 5 on, the box becomes editable with empty text and takes the focus, so the user
  // types the rate. NoInsert keeps the typed value out of the list.
  if (index >= 5) {
    ui->baudrateBox->setEditable(true);
    ui->baudrateBox->setInsertPolicy(QComboBox::NoInsert);
    ui->baudrateBox->clearEditText();
    ui->baudrateBox->setFocus();
  } else {
    ui->baudrateBox->setEditable(false);
  }
}

void AddUserDlg::on_channelComboBox_currentIndexChanged(int index) {
  if (index != 0) {
    ui->CodeSpinBox->setEnabled(true);
    ui->DefaultCodecomboBox->setEnabled(true);
    ui->zeroCalibration->setEnabled(true);
    // Turning the channel on starts zero calibration at index 1, which means not calibrated.
    ui->zeroCalibration->setCurrentIndex(1);
  } else {
    // With the channel off, the code is forced to -1 and the default code goes back to entry 0, so
    // no code is carried over from an earlier choice.
    ui->CodeSpinBox->setValue(-1);
    ui->CodeSpinBox->setEnabled(false);
    ui->DefaultCodecomboBox->setCurrentIndex(0);
    ui->DefaultCodecomboBox->setEnabled(false);
    ui->zeroCalibration->setEnabled(false);
  }
}

void AddUserDlg::on_DefaultCodecomboBox_currentIndexChanged(int index) {
  // Choosing a default code sets both the spin box and the zero calibration, so these two always
  // follow the chosen entry.
  const int code = LidarModelCodes::codeOfEntry(index);
  ui->zeroCalibration->setCurrentIndex(LidarModelCodes::zeroCalibratedByDefault(code) ? 0 : 1);
  ui->CodeSpinBox->setValue(code);
}

void AddUserDlg::on_intensitycomboBox_currentIndexChanged(int) {}

void AddUserDlg::on_lidarTypecomboBox_currentIndexChanged(int index) {
  // Only this type enables the second-level and intensity-version boxes, and second level starts
  // at index 0.
  if (index == LidarTypeTriangle) {
    ui->secondLevelBox->setEnabled(true);
    ui->secondLevelBox->setCurrentIndex(0);
    ui->intensityVercomboBox->setEnabled(true);
  } else {
    // Other types lock second level at index 1 and reset the intensity version to 0, so
    // model.version is 0 for them.
    ui->secondLevelBox->setCurrentIndex(1);
    ui->secondLevelBox->setEnabled(false);
    ui->intensityVercomboBox->setEnabled(false);
    ui->intensityVercomboBox->setCurrentIndex(0);
  }
}

bool AddUserDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool movesOn = watched == ui->lidarNameLineEdit || watched == ui->baudrateBox ||
                         watched == ui->SampleRateBox || watched == ui->channelComboBox ||
                         watched == ui->intensitycomboBox;
    // Return and Enter move the focus to the next field and are consumed, so they do not reach the
    // dialog's buttons.
    if (movesOn && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      focusNextPrevChild(true);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AddUserDlg::mousePressEvent(QMouseEvent* event) {
  // A drag starts only from the top 50 px, and the offset from the window's corner is kept so the
  // grabbed point stays under the cursor.
  if (event->button() == Qt::LeftButton && event->pos().y() < 50) {
    dragging = true;
    const QPoint offset = event->globalPos() - frameGeometry().topLeft();
    dragX = offset.x();
    dragY = offset.y();
    event->accept();
  }
}

void AddUserDlg::mouseReleaseEvent(QMouseEvent*) { dragging = false; }

void AddUserDlg::mouseMoveEvent(QMouseEvent* event) {
  // The move applies the press offset to the window's new position; moves reported below 70 px in
  // the dialog are ignored.
  if ((event->buttons() & Qt::LeftButton) && dragging && event->pos().y() < 70) {
    move(event->globalPos() - QPoint(dragX, dragY));
    event->accept();
  }
}

void AddUserDlg::paintEvent(QPaintEvent*) { ModelDialogFrame::paintShadow(this); }
