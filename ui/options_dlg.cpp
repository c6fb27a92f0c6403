#include "ui/options_dlg.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QPushButton>
#include <QStyle>

#include "app/converter_context.h"
#include "app/string_table.h"
#include "codecs/soundfont.h"
#include "ui/elided_label.h"

namespace {
constexpr int kFolderIconSize = 16;
}

Options::Options(ConverterContext& context, const UiSeams& seams, QWidget* parent)
    : QDialog(parent),
      context_(context),
      seams_(seams),
      form_(*this, dlg::OptionsDialog(), [](const dlg::Control& item, QWidget* p) -> QWidget* {
        if (item.id == dlg::id::kSoundFontText) return new ElidedLabel(p);
        return nullptr;
      }) {
  setFixedSize(form_.baseSize());
  soundFontText_ = qobject_cast<ElidedLabel*>(form_.control(dlg::id::kSoundFontText));

  auto* browse = form_.get<QPushButton>(dlg::id::kBrowseSoundFont);
  browse->setIcon(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this)));
  browse->setIconSize(QSize(kFolderIconSize, kFolderIconSize));
  connect(browse, &QPushButton::clicked, this, &Options::OnBrowseSoundFont);
  // Like the SoundFont, the choices apply at once and are saved with the
  // other settings when the main dialog closes.
  auto* copyTags = form_.get<QCheckBox>(dlg::id::kCopyTags);
  copyTags->setChecked(context_.copyTags);
  connect(copyTags, &QCheckBox::toggled, this, [this](bool on) { context_.copyTags = on; });
  auto* keepGoing = form_.get<QCheckBox>(dlg::id::kKeepGoing);
  keepGoing->setChecked(context_.keepGoing);
  connect(keepGoing, &QCheckBox::toggled, this, [this](bool on) { context_.keepGoing = on; });
  auto* keepFolders = form_.get<QCheckBox>(dlg::id::kKeepFolders);
  keepFolders->setChecked(context_.keepFolders);
  connect(keepFolders, &QCheckBox::toggled, this, [this](bool on) { context_.keepFolders = on; });
  // Read when a run starts: a change applies from the next run on.
  auto* lanes = form_.get<QSpinBox>(dlg::id::kLanes);
  lanes->setRange(1, kMaxLanes);
  lanes->setValue(context_.lanes);
  connect(lanes, &QSpinBox::valueChanged, this, [this](int value) { context_.lanes = static_cast<uint16_t>(value); });
  connect(form_.get<QPushButton>(dlg::id::kOk), &QPushButton::clicked, this, &QDialog::accept);
  connect(form_.get<QPushButton>(dlg::id::kCancel), &QPushButton::clicked, this, &QDialog::reject);

  CheckSoundFont();
}

QString Options::soundFontText() const { return soundFontText_->fullText(); }

void Options::OnBrowseSoundFont() {
  if (!seams_.chooseSoundFont) return;
  const QString path = seams_.chooseSoundFont(this);
  if (path.isEmpty()) return;
  // Kept even when it does not load; the user sees that it did not.
  context_.soundFontPath.Set(path.toStdString());
  CheckSoundFont();
}

void Options::CheckSoundFont() {
  const bool loaded = ::CheckSoundFont(context_);
  soundFontText_->SetFullText(loaded ? QString::fromStdString(context_.soundFontPath.Get())
                                     : QString::fromStdString(LoadString(strings::kNoSoundFontLoaded)));
}
