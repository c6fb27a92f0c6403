#include "ui/options_cd_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSpinBox>

namespace {

constexpr int kMaxReadOffset = 2000;  // samples, either way

QCheckBox* Switch(const QString& text, const char* name, bool& value, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(value);
  QObject::connect(box, &QCheckBox::toggled, parent, [&value](bool on) { value = on; });
  return box;
}

}  // namespace

OptionsCdPage::OptionsCdPage(Settings& settings, QWidget* parent) : QWidget(parent) {
  auto* offset = new QSpinBox(this);
  offset->setObjectName(QStringLiteral("cdReadOffset"));
  offset->setRange(-kMaxReadOffset, kMaxReadOffset);
  offset->setSuffix(tr(" samples"));
  offset->setValue(settings.cdReadOffset);
  offset->setToolTip(tr("As the drive offset lists give it, e.g. +6; samples beyond the disc's ends are silence"));
  connect(offset, &QSpinBox::valueChanged, this,
          [&settings](int value) { settings.cdReadOffset = static_cast<int16_t>(value); });

  auto* secure = Switch(tr("Read each sector until two reads agree"), "cdSecure", settings.cdSecure, this);
  secure->setToolTip(tr("Slower; a track with a sector that never reads the same twice fails"));
  auto* lookup =
      Switch(tr("Look discs up online (MusicBrainz names, AccurateRip check)"), "cdLookup", settings.cdLookup, this);
  auto* cover = Switch(tr("Fetch the front cover from the Cover Art Archive"), "cdCoverArt", settings.cdCoverArt, this);
  cover->setToolTip(tr("With a lookup: every track of the disc gets the chosen release's front cover"));
  // The cover belongs to the release a lookup finds: nothing to fetch without one.
  cover->setEnabled(settings.cdLookup);
  connect(lookup, &QCheckBox::toggled, cover, &QCheckBox::setEnabled);

  auto* layout = new QFormLayout(this);
  layout->addRow(tr("Read offset of this drive:"), offset);
  layout->addRow(secure);
  layout->addRow(lookup);
  layout->addRow(cover);
}
