#pragma once
// The main dialog: target format, encoder setting and output folder. It owns
// the ConverterContext and writes the settings however it is closed.

#include <QDialog>

#include "app/converter_context.h"
#include "app/format_choices.h"

class QComboBox;
class QLabel;
class QLineEdit;

class CAudioConverterDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAudioConverterDlg(QWidget* parent = nullptr,
                              EncoderCatalogue catalogue = MediaLayerCatalogue());

  ConverterContext& context() { return context_; }

 public slots:
  void accept() override;  // OK and Enter
  void reject() override;  // Exit, Esc and the close box

 private slots:
  void OnFormatChange(int index);
  void OnBitRateChange(int index);

 private:
  void OnInitDialog(const EncoderCatalogue& catalogue);

  ConverterContext context_;
  QComboBox* formatCombo_ = nullptr;
  QComboBox* rateCombo_ = nullptr;
  QLabel* rateLabel_ = nullptr;
  QLineEdit* outputFolderEdit_ = nullptr;
};
