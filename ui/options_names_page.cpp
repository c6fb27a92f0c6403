#include "ui/options_names_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/name_pattern.h"
#include "probe/file_entry.h"
#include "tags/tag_reader.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

QString FieldsText() {
  QString fields;
  for (const std::string_view field : NameFields())
    fields += (fields.isEmpty() ? "" : " ") + QString("{%1}").arg(Text(std::string(field)));
  return fields;
}

}  // namespace

OptionsNamesPage::OptionsNamesPage(Settings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeNamingGroup());
  layout->addWidget(MakeLibraryGroup());
  layout->addWidget(MakeExistingGroup());
  layout->addStretch();
  OnPatternChanged();
}

QLayout* OptionsNamesPage::MakePlaceLine() {
  auto* inOutputFolder = new QRadioButton(tr("In the output folder"));
  besideSources_ = new QRadioButton(tr("In the source's folder"));
  besideSources_->setToolTip(tr("CD tracks, which have no folder, go to the output folder"));
  auto* place = new QButtonGroup(this);
  place->addButton(inOutputFolder);
  place->addButton(besideSources_);
  (settings_.besideSources ? besideSources_ : inOutputFolder)->setChecked(true);
  connect(besideSources_, &QRadioButton::toggled, this, [this](bool on) { settings_.besideSources = on; });
  auto* line = new QHBoxLayout;
  line->addWidget(new QLabel(tr("Write outputs:")));
  line->addWidget(inOutputFolder);
  line->addWidget(besideSources_);
  line->addStretch();
  return line;
}

QWidget* OptionsNamesPage::MakeNamingGroup() {
  auto* group = new QGroupBox(tr("Name outputs"));
  auto* layout = new QVBoxLayout(group);
  afterSource_ = new QRadioButton(tr("After the source file"));
  byPattern_ = new QRadioButton(tr("From the tags:"));
  pattern_ = new QComboBox;
  pattern_->setEditable(true);
  pattern_->setInsertPolicy(QComboBox::NoInsert);
  pattern_->setAccessibleName(tr("Name pattern"));
  for (const std::string_view offered : OfferedNamePatterns()) pattern_->addItem(Text(std::string(offered)));
  const bool patterned = !settings_.namePattern.empty();
  pattern_->setEditText(patterned ? Text(settings_.namePattern) : pattern_->itemText(0));
  (patterned ? byPattern_ : afterSource_)->setChecked(true);
  auto* row = new QHBoxLayout;
  row->addWidget(byPattern_);
  row->addWidget(pattern_, 1);
  auto* fields = new QLabel(tr("Fields: %1. {track:02} pads with zeros; a / makes a folder. "
                               "A pattern wins over \"Keep the folder layout\".")
                                .arg(FieldsText()));
  fields->setWordWrap(true);
  preview_ = new QLabel;
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  preview_->setWordWrap(true);
  layout->addLayout(MakePlaceLine());
  layout->addWidget(afterSource_);
  layout->addLayout(row);
  layout->addWidget(fields);
  layout->addWidget(preview_);
  connect(afterSource_, &QRadioButton::toggled, this, [this] { OnPatternChanged(); });
  connect(pattern_, &QComboBox::editTextChanged, this, [this] { OnPatternChanged(); });
  return group;
}

QWidget* OptionsNamesPage::MakeLibraryGroup() {
  auto* group = new QGroupBox(tr("Keeping a library in step"));
  auto* layout = new QVBoxLayout(group);
  skipUpToDate_ = new QCheckBox(tr("Skip files whose output is newer than the source"));
  skipUpToDate_->setChecked(settings_.skipUpToDate);
  connect(skipUpToDate_, &QCheckBox::toggled, this, [this](bool on) { settings_.skipUpToDate = on; });

  writePlaylist_ = new QCheckBox(tr("Write a playlist in the output folder:"));
  playlistName_ =
      new QLineEdit(Text(settings_.playlistName.empty() ? kDefaultPlaylistName : settings_.playlistName));
  playlistName_->setAccessibleName(tr("Playlist name"));
  writePlaylist_->setChecked(settings_.writePlaylist);
  playlistName_->setEnabled(settings_.writePlaylist);
  connect(writePlaylist_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.writePlaylist = on;
    playlistName_->setEnabled(on);
  });
  connect(playlistName_, &QLineEdit::textChanged, this, [this](const QString& name) {
    // The default name is not written to settings.ini.
    const std::string chosen = name.trimmed().toStdString();
    settings_.playlistName = chosen == kDefaultPlaylistName ? std::string() : chosen;
  });
  auto* playlist = new QHBoxLayout;
  playlist->addWidget(writePlaylist_);
  playlist->addWidget(playlistName_, 1);

  keep_ = new QRadioButton(tr("Keep it"));
  trash_ = new QRadioButton(tr("Move it to the trash"));
  auto* after = new QButtonGroup(this);
  after->addButton(keep_);
  after->addButton(trash_);
  (settings_.trashSources ? trash_ : keep_)->setChecked(true);
  connect(trash_, &QRadioButton::toggled, this, [this](bool on) { settings_.trashSources = on; });
  auto* sources = new QHBoxLayout;
  sources->addWidget(new QLabel(tr("After converting a file:")));
  sources->addWidget(keep_);
  sources->addWidget(trash_);
  sources->addStretch();

  layout->addWidget(skipUpToDate_);
  layout->addLayout(playlist);
  layout->addLayout(sources);
  return group;
}

QWidget* OptionsNamesPage::MakeExistingGroup() {
  auto* group = new QGroupBox(tr("When an output file exists already"));
  auto* layout = new QGridLayout(group);
  existing_ = new QButtonGroup(this);
  const QString texts[] = {tr("Ask"), tr("Keep it (skip the file)"), tr("Overwrite it"),
                           tr("Keep both with a numbered name")};
  for (int choice = 0; choice < 4; ++choice) {
    auto* button = new QRadioButton(texts[choice]);
    existing_->addButton(button, choice);
    layout->addWidget(button, choice / 2, choice % 2);
  }
  layout->setColumnStretch(2, 1);
  existing_->button(std::min<int>(settings_.existingFiles, 3))->setChecked(true);
  connect(existing_, &QButtonGroup::idClicked, this,
          [this](int choice) { settings_.existingFiles = static_cast<uint16_t>(choice); });
  return group;
}

void OptionsNamesPage::SetPreviewRow(std::shared_ptr<const FileEntry> row) {
  row_ = std::move(row);
  rowTags_ = row_ ? ReadSourceTags(*row_) : TagRecord();
  OnPatternChanged();
}

void OptionsNamesPage::OnPatternChanged() {
  pattern_->setEnabled(byPattern_->isChecked());
  const std::string pattern = byPattern_->isChecked() ? pattern_->currentText().toStdString() : std::string();
  const std::string error = pattern.empty() ? std::string() : NamePatternError(pattern);
  const bool valid = error.empty();
  if (valid != valid_) {
    valid_ = valid;
    emit validityChanged(valid);
  }
  if (!valid) {
    preview_->setText(tr("Not a pattern: %1").arg(Text(error)));
    return;
  }
  settings_.namePattern = pattern;
  if (!row_) {
    preview_->setText(tr("The first file's output name shows here once files are added."));
    return;
  }
  const std::string extension(OutputExtension(AudioFormatFromCode(settings_.exportFormat)));
  const std::string name = pattern.empty()
                               ? row_->name + "." + extension
                               : PatternOutputName(pattern, rowTags_, row_->name,
                                                   row_->path.parent_path().filename().string(), extension)
                                     .string();
  preview_->setText(tr("First file: %1").arg(Text(name)));
}
