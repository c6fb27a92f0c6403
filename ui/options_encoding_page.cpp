#include "ui/options_encoding_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "codecs/encoder_choices.h"

namespace {

// A combo of (text, value) items selecting `current`; picking one stores it.
template <typename Value>
QComboBox* ValueCombo(const std::vector<std::pair<QString, Value>>& items, Value& stored, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  for (const auto& [text, value] : items) {
    combo->addItem(text, QVariant::fromValue(static_cast<qulonglong>(value)));
    if (value == stored) combo->setCurrentIndex(combo->count() - 1);
  }
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo, &stored](int index) {
    if (index >= 0) stored = static_cast<Value>(combo->itemData(index).toULongLong());
  });
  return combo;
}

QCheckBox* SwitchBox(const QString& text, bool& stored, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setChecked(stored);
  QObject::connect(box, &QCheckBox::toggled, box, [&stored](bool on) { stored = on; });
  return box;
}

QGroupBox* Section(const QString& title, const QString& name, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(name);
  return group;
}

}  // namespace

OptionsEncodingPage::OptionsEncodingPage(Settings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
  auto* layout = new QVBoxLayout(this);
  const AudioFormat target = AudioFormatFromCode(settings_.exportFormat);
  const bool lossy = target == AudioFormat::Aac || target == AudioFormat::Mp3;
  const std::pair<bool, QWidget*> sections[] = {
      {target == AudioFormat::Mp3, Mp3Section()},  {lossy, LossySection()},
      {target == AudioFormat::Flac, FlacSection()}, {target == AudioFormat::Wav, WavSection()},
      {target == AudioFormat::Opus, OpusSection()}, {target == AudioFormat::WavPack, WavPackSection()},
  };
  bool any = false;
  for (const auto& [shown, section] : sections) {
    layout->addWidget(section);
    section->setVisible(shown);
    any = any || shown;
  }
  auto* none = new QLabel(tr("The chosen format has no encoding options."), this);
  none->setObjectName(QStringLiteral("none"));
  none->setVisible(!any);
  layout->addWidget(none);
  layout->addStretch();
}

QStringList OptionsEncodingPage::VisibleSections() const {
  QStringList names;
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!child->objectName().isEmpty() && !child->isHidden()) names << child->objectName();
  return names;
}

QWidget* OptionsEncodingPage::Mp3Section() {
  auto* group = Section(tr("MP3"), QStringLiteral("mp3"), this);
  auto* form = new QFormLayout(group);
  form->addRow(SwitchBox(tr("Variable bit rate (VBR)"), settings_.mp3Vbr, group));
  std::vector<std::pair<QString, uint16_t>> steps;
  for (uint16_t step = 0; step <= kMaxMp3VbrStep; ++step)
    steps.emplace_back(QString::fromStdString(Mp3VbrStepText(step)), step);
  form->addRow(tr("VBR quality"), ValueCombo(steps, settings_.mp3VbrStep, group));
  return group;
}

QWidget* OptionsEncodingPage::LossySection() {
  auto* group = Section(tr("Sample rate and channels"), QStringLiteral("lossy"), this);
  auto* form = new QFormLayout(group);
  const std::vector<std::pair<QString, uint32_t>> rates = {
      {tr("44100 Hz"), 44100}, {tr("48000 Hz"), 48000}, {tr("32000 Hz"), 32000},
      {tr("As the source where the encoder allows"), kLossyRateAsSource}};
  form->addRow(tr("Sample rate"), ValueCombo(rates, settings_.lossyRate, group));
  form->addRow(SwitchBox(tr("Mono"), settings_.lossyMono, group));
  return group;
}

QWidget* OptionsEncodingPage::FlacSection() {
  auto* group = Section(tr("FLAC"), QStringLiteral("flac"), this);
  auto* form = new QFormLayout(group);
  auto* level = new QSpinBox(group);
  level->setRange(0, kMaxFlacLevel);
  level->setValue(settings_.flacLevel);
  connect(level, &QSpinBox::valueChanged, this, [this](int value) { settings_.flacLevel = static_cast<uint16_t>(value); });
  form->addRow(tr("Compression level (0 fastest, 8 smallest)"), level);
  form->addRow(SwitchBox(tr("Verify (decode each file and compare)"), settings_.flacVerify, group));
  return group;
}

// The same switch as FLAC's: both lossless outputs are decoded and compared.
QWidget* OptionsEncodingPage::WavPackSection() {
  auto* group = Section(tr("WavPack"), QStringLiteral("wavpack"), this);
  auto* form = new QFormLayout(group);
  form->addRow(SwitchBox(tr("Verify (decode each file and compare)"), settings_.flacVerify, group));
  return group;
}

QWidget* OptionsEncodingPage::WavSection() {
  auto* group = Section(tr("WAV"), QStringLiteral("wav"), this);
  auto* form = new QFormLayout(group);
  const std::vector<std::pair<QString, uint16_t>> formats = {
      {tr("As the source"), kWavBitsAsSource}, {tr("16-bit"), 16}, {tr("24-bit"), 24}, {tr("32-bit float"), 32}};
  form->addRow(tr("Sample format"), ValueCombo(formats, settings_.wavBits, group));
  return group;
}

QWidget* OptionsEncodingPage::OpusSection() {
  auto* group = Section(tr("Opus"), QStringLiteral("opus"), this);
  auto* form = new QFormLayout(group);
  const std::vector<std::pair<QString, uint16_t>> modes = {
      {tr("Variable (VBR)"), 0}, {tr("Constrained VBR"), 1}, {tr("Constant (CBR)"), 2}};
  form->addRow(tr("Bit rate mode"), ValueCombo(modes, settings_.opusMode, group));
  const std::vector<std::pair<QString, uint16_t>> applications = {{tr("Music"), 0}, {tr("Speech"), 1}};
  form->addRow(tr("Tuned for"), ValueCombo(applications, settings_.opusApplication, group));
  return group;
}
