#include "ui/options_cd_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <chrono>

#include "cdaudio/drive_offsets.h"
#include "cdaudio/service_urls.h"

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

OptionsCdPage::OptionsCdPage(Settings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
  auto* offset = new QSpinBox(this);
  offset->setObjectName(QStringLiteral("cdReadOffset"));
  offset->setRange(-kMaxReadOffset, kMaxReadOffset);
  offset->setSuffix(tr(" samples"));
  offset->setValue(settings.cdReadOffset);
  offset->setToolTip(tr("As the drive offset lists give it, e.g. +6; samples beyond the disc's ends are silence"));
  connect(offset, &QSpinBox::valueChanged, this,
          [&settings](int value) { settings.cdReadOffset = static_cast<int16_t>(value); });

  findOffset_ = new QPushButton(tr("Find offset"), this);
  findOffset_->setObjectName(QStringLiteral("cdFindOffset"));
  findOffset_->setToolTip(tr("Reads the disc in the drive, which AccurateRip must know, and keeps the offset found "
                             "for this drive; it is used while the read offset is 0"));
  offsetResult_ = new QLabel(this);
  offsetResult_->setObjectName(QStringLiteral("cdOffsetResult"));
  offsetResult_->setWordWrap(true);
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(findOffset_, &QPushButton::clicked, this, &OptionsCdPage::OnFindOffset);
  connect(poll_, &QTimer::timeout, this, &OptionsCdPage::OnSearchDone);
  auto* offsetRow = new QHBoxLayout;
  offsetRow->addWidget(offset);
  offsetRow->addWidget(findOffset_);
  offsetRow->addStretch();

  auto* keep = Switch(tr("Keep pre-emphasis (tag it) instead of de-emphasising"), "cdKeepPreEmphasis",
                      settings.cdKeepPreEmphasis, this);
  keep->setToolTip(tr("Tracks mastered with pre-emphasis are otherwise de-emphasised by the 50/15 us filter"));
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
  layout->addRow(tr("Read offset of this drive:"), offsetRow);
  layout->addRow(offsetResult_);
  layout->addRow(secure);
  layout->addRow(keep);
  layout->addRow(lookup);
  layout->addRow(cover);
}

// A search under way is waited for: it holds the drive.
OptionsCdPage::~OptionsCdPage() = default;

void OptionsCdPage::OnFindOffset() {
  if (search_.valid()) return;
  findOffset_->setEnabled(false);
  offsetResult_->setText(tr("Reading the disc and trying every offset..."));
  search_ = std::async(std::launch::async, [url = AccurateRipServiceUrl()] { return FindDriveOffset({}, url); });
  poll_->start();
}

void OptionsCdPage::OnSearchDone() {
  if (!search_.valid() || search_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  poll_->stop();
  findOffset_->setEnabled(true);
  const DriveOffsetSearch found = search_.get();
  if (!found.Found()) {
    offsetResult_->setText(QString::fromStdString(found.Text()));
    return;
  }
  DriveOffsets offsets = ParseDriveOffsets(settings_.cdDriveOffsets);
  offsets[found.drive->Key()] = found.search.offset;
  settings_.cdDriveOffsets = FormatDriveOffsets(offsets);
  offsetResult_->setText(tr("%1: %2, kept for this drive")
                             .arg(QString::fromStdString(found.drive->Text()), QString::fromStdString(found.Text())));
}
