#include "ui/audio_converter_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/known_folders.h"

CAudioConverterDlg::CAudioConverterDlg(QWidget* parent, EncoderCatalogue catalogue)
    : QDialog(parent) {
  setWindowTitle("Zentavo Audio Converter");

  formatCombo_ = new QComboBox(this);
  rateCombo_ = new QComboBox(this);
  rateLabel_ = new QLabel(this);
  outputFolderEdit_ = new QLineEdit(this);

  auto* form = new QFormLayout;
  form->addRow("Output format", formatCombo_);
  form->addRow(rateLabel_, rateCombo_);
  form->addRow("Output folder", outputFolderEdit_);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("Exit", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  OnInitDialog(catalogue);
}

void CAudioConverterDlg::OnInitDialog(const EncoderCatalogue& catalogue) {
  context_.tempWavPath = TempWavFile();
  context_.LoadSettings();

  const FormatCombo combo = FillFormatCombo(context_, catalogue);
  for (const ComboItem& item : combo.items)
    formatCombo_->addItem(QString::fromStdString(item.text), item.data);
  formatCombo_->setCurrentIndex(combo.selection);
  OnFormatChange(formatCombo_->currentIndex());

  outputFolderEdit_->setText(QString::fromStdString(context_.outputFolder.Get()));
  connect(outputFolderEdit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { context_.outputFolder.Set(text.toStdString()); });
  connect(formatCombo_, &QComboBox::currentIndexChanged, this, &CAudioConverterDlg::OnFormatChange);
  connect(rateCombo_, &QComboBox::currentIndexChanged, this, &CAudioConverterDlg::OnBitRateChange);
}

void CAudioConverterDlg::OnFormatChange(int index) {
  if (index < 0) return;
  const RateControls controls =
      ::OnFormatChange(context_, static_cast<uint16_t>(formatCombo_->itemData(index).toUInt()));
  const QSignalBlocker block(rateCombo_);
  rateCombo_->clear();
  for (const ComboItem& item : controls.items)
    rateCombo_->addItem(QString::fromStdString(item.text), item.data);
  rateCombo_->setCurrentIndex(controls.selection);
  rateCombo_->setEnabled(controls.listEnabled);
  rateLabel_->setText(QString::fromStdString(controls.label));
}

void CAudioConverterDlg::OnBitRateChange(int index) {
  if (index < 0) return;
  ::OnBitRateChange(context_, static_cast<uint16_t>(rateCombo_->itemData(index).toUInt()));
}

void CAudioConverterDlg::accept() {
  context_.SaveSettings();
  QDialog::accept();
}

void CAudioConverterDlg::reject() {
  context_.SaveSettings();
  QDialog::reject();
}
