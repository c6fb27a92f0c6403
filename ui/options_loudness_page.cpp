#include "ui/options_loudness_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

OptionsLoudnessPage::Choice ChoiceOf(const Settings& s) {
  if (s.normalizeLufs != 0) return OptionsLoudnessPage::kNormalize;
  if (s.loudnessMode == static_cast<uint16_t>(LoudnessMode::Album)) return OptionsLoudnessPage::kAlbum;
  if (s.loudnessMode == static_cast<uint16_t>(LoudnessMode::Track)) return OptionsLoudnessPage::kTrack;
  return OptionsLoudnessPage::kOff;
}

}  // namespace

OptionsLoudnessPage::OptionsLoudnessPage(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings), choices_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  const QString texts[] = {tr("Off"), tr("Write ReplayGain tags: track gain"),
                           tr("Write ReplayGain tags: track and album gain"), tr("Normalise to")};
  for (int id = kOff; id <= kNormalize; ++id) {
    auto* button = new QRadioButton(texts[id], this);
    choices_->addButton(button, id);
    if (id != kNormalize) {
      layout->addWidget(button);
      continue;
    }
    target_ = new QSpinBox(this);
    target_->setRange(-kMaxNormalizeLufs, -kMinNormalizeLufs);
    target_->setSuffix(tr(" LUFS"));
    target_->setValue(-(settings_.normalizeLufs != 0 ? settings_.normalizeLufs : kDefaultNormalizeLufs));
    target_->setAccessibleName(tr("Normalise to"));
    levelled_ = new QComboBox(this);
    levelled_->setAccessibleName(tr("Normalise each"));
    levelled_->addItems({tr("each file"), tr("each album as a whole")});
    levelled_->setCurrentIndex(settings_.loudnessMode == static_cast<uint16_t>(LoudnessMode::Album) ? 1 : 0);
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addWidget(target_);
    row->addWidget(levelled_);
    row->addStretch();
    layout->addLayout(row);
  }
  albumBy_ = new QComboBox(this);
  albumBy_->addItems({tr("Album and album artist tags"), tr("Folder")});
  albumBy_->setCurrentIndex(settings_.albumByFolder ? 1 : 0);
  auto* form = new QFormLayout;
  form->addRow(tr("An album is the files of one run with the same:"), albumBy_);
  layout->addLayout(form);
  auto* note = new QLabel(tr("Loudness is measured as EBU R128 while converting. Opus files get R128 gains "
                             "(relative to -23 LUFS) instead of ReplayGain tags. Normalising scales the "
                             "samples, never above -1 dBTP: a lossless output is then no longer bit-exact "
                             "to its source."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch();

  choices_->button(ChoiceOf(settings_))->setChecked(true);
  target_->setEnabled(ChoiceOf(settings_) == kNormalize);
  levelled_->setEnabled(ChoiceOf(settings_) == kNormalize);
  connect(choices_, &QButtonGroup::idClicked, this, [this] { Store(); });
  connect(target_, &QSpinBox::valueChanged, this, [this] { Store(); });
  connect(albumBy_, &QComboBox::currentIndexChanged, this, [this] { Store(); });
  connect(levelled_, &QComboBox::currentIndexChanged, this, [this] { Store(); });
}

// Normalised outputs carry track tags of about 0 dB; an album levelled as a
// whole, album tags of about 0 dB.
void OptionsLoudnessPage::Store() {
  const int choice = choices_->checkedId();
  target_->setEnabled(choice == kNormalize);
  levelled_->setEnabled(choice == kNormalize);
  settings_.normalizeLufs = choice == kNormalize ? static_cast<uint16_t>(-target_->value()) : 0;
  LoudnessMode mode = LoudnessMode::Off;
  if (choice == kTrack || choice == kNormalize) mode = LoudnessMode::Track;
  if (choice == kAlbum || (choice == kNormalize && levelled_->currentIndex() == 1)) mode = LoudnessMode::Album;
  settings_.loudnessMode = static_cast<uint16_t>(mode);
  settings_.albumByFolder = albumBy_->currentIndex() == 1;
}
