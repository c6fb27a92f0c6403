#include "ui/release_choice.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kWidthChars = 80;
constexpr int kHeightLines = 16;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Date, country, track count, medium, note, labels and barcode, where known.
QStringList Particulars(const MusicBrainzRelease& release) {
  QStringList parts;
  if (!release.date.empty()) parts << Utf8(release.date);
  if (!release.country.empty()) parts << Utf8(release.country);
  const int tracks = static_cast<int>(release.tracks.size());
  parts << (tracks == 1 ? ReleaseChoiceDialog::tr("1 track") : ReleaseChoiceDialog::tr("%1 tracks").arg(tracks));
  if (release.discCount > 1) parts << ReleaseChoiceDialog::tr("disc %1 of %2").arg(release.discNumber).arg(release.discCount);
  if (!release.disambiguation.empty()) parts << Utf8(release.disambiguation);
  for (const std::string& label : release.labels) parts << Utf8(label);
  if (!release.barcode.empty()) parts << ReleaseChoiceDialog::tr("barcode %1").arg(Utf8(release.barcode));
  return parts;
}

}  // namespace

QString ReleaseChoiceDialog::Describe(const MusicBrainzRelease& release) {
  const QString artist = release.artist.empty() ? tr("Unknown artist") : Utf8(release.artist);
  const QString album = release.title.empty() ? tr("Unknown album") : Utf8(release.title);
  return artist + QStringLiteral(" \u2013 ") + album + QLatin1Char('\n') + Particulars(release).join(QStringLiteral(" \u00b7 "));
}

ReleaseChoiceDialog::ReleaseChoiceDialog(const std::vector<MusicBrainzRelease>& releases, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Choose the release"));
  setObjectName(QStringLiteral("releaseChoice"));
  auto* question = new QLabel(tr("Several MusicBrainz releases match this disc. Which one names its tracks?"), this);
  question->setWordWrap(true);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("releases"));
  list_->setAccessibleName(tr("Releases"));
  list_->setSpacing(3);
  for (const MusicBrainzRelease& release : releases) list_->addItem(Describe(release));
  if (list_->count() > 0) list_->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setToolTip(tr("Keep the names the disc itself gives (CD-Text)"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(question);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  // Room for the longest title and its particulars on one line each, at
  // any font size, as far as the screen allows; longer ones wrap.
  list_->setWordWrap(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const int widest = list_->sizeHintForColumn(0) + 2 * list_->frameWidth() + 4 * list_->spacing() +
                     list_->verticalScrollBar()->sizeHint().width();
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const int roomy = screen != nullptr ? screen->availableGeometry().width() * 4 / 5 : widest;
  list_->setMinimumWidth(std::min(widest, roomy));
  const QFontMetrics metrics = fontMetrics();
  resize(sizeHint().expandedTo(QSize(metrics.averageCharWidth() * kWidthChars, metrics.height() * kHeightLines)));
}

int ReleaseChoiceDialog::chosenRow() const { return result() == QDialog::Accepted ? list_->currentRow() : -1; }
