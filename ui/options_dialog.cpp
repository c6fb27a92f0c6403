#include "ui/options_dialog.h"

#include <QFileInfo>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QSpinBox>
#include <QPushButton>
#include <QStyle>

#include "app/string_table.h"
#include "codecs/soundfont.h"
#include "ui/elided_label.h"
#include "ui/options_cd_page.h"
#include "ui/options_cue_page.h"
#include "ui/options_encoding_page.h"
#include "ui/options_loudness_page.h"
#include "ui/options_names_page.h"
#include "ui/shown_texts.h"

namespace {
constexpr int kFolderIconSize = 16;

bool IsField(const QWidget* widget) {
  return qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget) ||
         qobject_cast<const QLineEdit*>(widget);
}

// A form row whose field is a line of several controls (a value and its
// button) names the value by the row's label, as a reader announces it.
void LabelFieldsInRows(QWidget& pages) {
  for (QFormLayout* form : pages.findChildren<QFormLayout*>()) {
    for (int row = 0; row < form->rowCount(); ++row) {
      QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
      QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
      auto* label = labelItem != nullptr ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
      QLayout* line = fieldItem != nullptr ? fieldItem->layout() : nullptr;
      if (label == nullptr || line == nullptr || label->buddy() != nullptr) continue;
      for (int i = 0; i < line->count(); ++i)
        if (QWidget* field = line->itemAt(i)->widget(); field != nullptr && IsField(field)) {
          label->setBuddy(field);
          break;
        }
    }
  }
}

}  // namespace

OptionsDialog::OptionsDialog(Settings settings, const UiSeams& seams, QWidget* parent)
    : QDialog(parent),
      settings_(std::move(settings)),
      seams_(seams),
      general_(new QWidget),
      form_(*general_, dlg::OptionsDialog(), [](const dlg::Control& item, QWidget* p) -> QWidget* {
        if (item.id == dlg::id::kSoundFontText) return new ElidedLabel(p);
        return nullptr;
      }) {
  ArrangePages();
  soundFontText_ = qobject_cast<ElidedLabel*>(form_.control(dlg::id::kSoundFontText));

  auto* browse = form_.get<QPushButton>(dlg::id::kBrowseSoundFont);
  browse->setIcon(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this)));
  browse->setIconSize(QSize(kFolderIconSize, kFolderIconSize));
  browse->setAccessibleName(tr("Choose a SoundFont"));
  browse->setToolTip(browse->accessibleName());
  connect(browse, &QPushButton::clicked, this, &OptionsDialog::OnBrowseSoundFont);
  BindCheckBoxes();
  auto* lanes = form_.get<QSpinBox>(dlg::id::kLanes);
  lanes->setRange(1, kMaxLanes);
  lanes->setAccessibleName(tr("Files converted at once"));
  lanes->setValue(settings_.lanes);
  connect(lanes, &QSpinBox::valueChanged, this, [this](int value) { settings_.lanes = static_cast<uint16_t>(value); });
  connect(form_.get<QPushButton>(dlg::id::kOk), &QPushButton::clicked, this, &QDialog::accept);
  // A pattern with an error would name every file after its fragment.
  connect(names_, &OptionsNamesPage::validityChanged, form_.control(dlg::id::kOk), &QWidget::setEnabled);
  form_.control(dlg::id::kOk)->setEnabled(names_->isValid());
  connect(form_.get<QPushButton>(dlg::id::kCancel), &QPushButton::clicked, this, &QDialog::reject);

  CheckSoundFont();
}

void OptionsDialog::ArrangePages() {
  setWindowTitle(general_->windowTitle());
  auto* ok = form_.get<QPushButton>(dlg::id::kOk);
  auto* cancel = form_.get<QPushButton>(dlg::id::kCancel);
  // The page ends where the template's button row begins.
  general_->setFixedSize(form_.baseSize().width(), ok->geometry().top());

  pages_ = new QTabWidget(this);
  pages_->setAccessibleName(tr("Options pages"));
  pages_->addTab(general_, tr("General"));
  pages_->addTab(new OptionsEncodingPage(settings_, pages_), tr("Encoding"));
  pages_->addTab(new OptionsLoudnessPage(settings_, pages_), tr("Loudness"));
  pages_->addTab(names_ = new OptionsNamesPage(settings_), tr("Names"));
  pages_->addTab(new OptionsCuePage(settings_, pages_), tr("CUE sheets"));
  pages_->addTab(new OptionsCdPage(settings_, pages_), tr("CD"));
  LabelFieldsInRows(*pages_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void OptionsDialog::accept() {
  if (!names_->isValid()) {
    pages_->setCurrentWidget(names_);  // Enter in a field: show why nothing happens
    return;
  }
  QDialog::accept();
}

void OptionsDialog::SetPreviewRow(std::shared_ptr<const FileEntry> row) { names_->SetPreviewRow(std::move(row)); }

void OptionsDialog::BindCheckBoxes() {
  struct Binding {
    int id;
    bool Settings::*member;
  };
  static constexpr Binding kBindings[] = {
      {dlg::id::kCopyTags, &Settings::copyTags},
      {dlg::id::kKeepGoing, &Settings::keepGoing},
      {dlg::id::kKeepFolders, &Settings::keepFolders},
  };
  for (const Binding& binding : kBindings) {
    auto* box = form_.get<QCheckBox>(binding.id);
    box->setChecked(settings_.*binding.member);
    connect(box, &QCheckBox::toggled, this, [this, member = binding.member](bool on) { settings_.*member = on; });
  }
}

QString OptionsDialog::soundFontText() const { return soundFontText_->fullText(); }

void OptionsDialog::OnBrowseSoundFont() {
  if (!seams_.chooseSoundFont) return;
  const QString path = seams_.chooseSoundFont(this, SoundFontStartFolder());
  if (path.isEmpty()) return;
  settings_.soundFontFolder = QFileInfo(path).absolutePath().toStdString();
  // Kept even when it does not load; the user sees that it did not.
  settings_.soundFontPath = path.toStdString();
  CheckSoundFont();
}

QString OptionsDialog::SoundFontStartFolder() const {
  // Where the last one came from, else where the distribution puts them.
  for (const std::string& folder : {settings_.soundFontFolder, std::string(kSystemSoundFonts)})
    if (!folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir()) return QString::fromStdString(folder);
  return QString();
}

void OptionsDialog::CheckSoundFont() {
  const bool loaded = SoundFontLoads(settings_.soundFontPath);
  soundFontText_->SetFullText(loaded ? QString::fromStdString(settings_.soundFontPath)
                                     : StringText(strings::kNoSoundFontLoaded));
}
