#include "ui/main_window.h"

#include "ui/cue_adding.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <set>

#include "app/known_folders.h"
#include "app/string_table.h"
#include "engine/progress.h"
#include "engine/run_clock.h"
#include "engine/run_plan.h"
#include "engine/run_texts.h"
#include "probe/numeric.h"
#include "probe/file_detection.h"
#include "probe/file_entry.h"
#include "probe/folder_walker.h"
#include "resources/format_badges.h"
#include "tags/loudness_tags.h"
#include "tags/tag_reader.h"
#include "resources/program_icon.h"
#include "ui/about_dialog.h"
#include "ui/accessible_names.h"
#include "ui/source_list.h"
#include "ui/elided_label.h"
#include "ui/file_list_model.h"
#include "ui/options_dialog.h"
#include "ui/overwrite_question.h"
#include "ui/readable_colours.h"
#include "ui/release_choice.h"
#include "ui/shown_texts.h"
#include "ui/window_placement.h"

namespace {

namespace id = dlg::id;

constexpr int kBarRange = 1000;
constexpr int kFolderIconSize = 16;
constexpr int kWorkerPollMs = 5;  // how often a closing dialog looks whether the run ended
constexpr int kCdLookupPollMs = 50;
// How long a shown window waits for its frame at most: 20 looks, 50 ms apart.
constexpr int kFramePollMs = 50;
constexpr int kFramePolls = 20;
constexpr const char* kNoTime = "--:--";
constexpr const char* kNoPercent = "- %";
constexpr const char* kNoCount = "- / -";
// How often rows probed off this thread are taken into the list: often
// enough that they appear as they are probed, seldom enough that the list
// takes them in batches.
constexpr int kAddingPollMs = 50;

QString Text(int stringId) { return StringText(stringId); }

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A value label: it shows `text`, and a screen reader, which names it by what
// it measures, hears the value as its description.
void ShowValue(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleDescription(text);
}

// "Audio files (*.aac *.ac3 …);;All files (*)"
QString AudioFileFilters() {
  QStringList patterns;
  for (std::string_view extension : ReadableExtensions())
    patterns.push_back(QStringLiteral("*.") + QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size())));
  return MainWindow::tr("Audio files (%1);;All files (*)").arg(patterns.join(QLatin1Char(' ')));
}

// What a plan does with a row, in the window's language.
QString ActionShown(PlannedAction action) {
  switch (action) {
    case PlannedAction::Convert: return MainWindow::tr("convert");
    case PlannedAction::Overwrite: return MainWindow::tr("overwrite");
    case PlannedAction::Ask: return MainWindow::tr("ask");
    case PlannedAction::SkipUpToDate:
    case PlannedAction::SkipExists: return MainWindow::tr("skip");
    case PlannedAction::Refuse: break;
  }
  return MainWindow::tr("fail");
}

// A gain tag's value in dB ("-3.21 dB", or R128's Q7.8 steps), if present.
std::optional<double> TagGain(const TagRecord& tags, const std::string& scope) {
  const auto first = [&](const std::string& key) -> std::optional<std::string> {
    const auto found = tags.fields.find(key);
    if (found == tags.fields.end() || found->second.empty()) return std::nullopt;
    return found->second.front();
  };
  bool ok = false;
  if (const auto gain = first("REPLAYGAIN_" + scope + "_GAIN")) {
    const double db = QString::fromStdString(*gain).remove(QStringLiteral("dB")).trimmed().toDouble(&ok);
    if (ok) return db;
  }
  if (const auto gain = first("R128_" + scope + "_GAIN")) {
    const double steps = QString::fromStdString(*gain).toDouble(&ok);
    if (ok) return steps / 256.0;
  }
  return std::nullopt;
}

// What a converted row's output says of its loudness: "loudness -14.8 LUFS,
// track gain -3.2 dB; album gain -2.9 dB". Empty when nothing was measured.
QString LoudnessShown(const std::filesystem::path& output) {
  const TagRecord tags = ReadFileTags(output);
  const bool r128 = tags.fields.contains("R128_TRACK_GAIN");
  const double reference = r128 ? kR128ReferenceLufs : kReplayGainReferenceLufs;
  const QLocale locale;
  QStringList parts;
  if (const auto track = TagGain(tags, "TRACK"))
    parts << MainWindow::tr("loudness %1 LUFS, track gain %2 dB")
                 .arg(locale.toString(reference - *track, 'f', 1), locale.toString(*track, 'f', 2));
  if (const auto album = TagGain(tags, "ALBUM"))
    parts << MainWindow::tr("album gain %1 dB").arg(locale.toString(*album, 'f', 2));
  return parts.join(QStringLiteral("; "));
}

}  // namespace

QColor RowColour(EntryState state, const QPalette& palette) {
  // Each state's tint on a light list; ReadableRowColour keeps the list's
  // text readable on it under a dark theme.
  QColor tint;
  switch (state) {
    case EntryState::Decoding: tint = QColor(0xD0, 0xD0, 0xF0); break;
    case EntryState::Encoding: tint = QColor(0xD0, 0xD0, 0xE0); break;
    case EntryState::Done: tint = QColor(0xD0, 0xF0, 0xD0); break;
    case EntryState::Failed: tint = QColor(0xF0, 0xD0, 0xD0); break;
    case EntryState::Skipped: tint = QColor(0xE8, 0xE8, 0xE8); break;
    case EntryState::Pending: break;
  }
  return tint.isValid() ? ReadableRowColour(tint, palette) : QColor();
}

MainWindow::MainWindow(QWidget* parent, OutputTypeLister encoders, UiSeams seams)
    : QDialog(parent),
      seams_(std::move(seams)),
      form_(*MakePage(), dlg::MainDialog(), [this](const dlg::Control& item, QWidget* p) -> QWidget* {
        if (item.id == id::kFileList) return list_ = new SourceList(p);
        if (item.id == id::kStatus) return statusLabel_ = new ElidedLabel(p);
        return nullptr;
      }) {
  // A main window of its own: task-bar entry, minimise and maximise boxes.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);
  baseTitle_ = QString::fromUtf8(dlg::MainDialog().caption);
  setWindowTitle(baseTitle_);
  layout_ = std::make_unique<MainLayout>(*page_, form_);
  setMinimumSize(kSmallestMainWindow);
  OnInitDialog(encoders);
}

MainWindow::~MainWindow() {
  if (control_.IsRunning()) {
    control_.Cancel();
    WaitForWorker();
  }
  SetDiagnosticsSink({});
}

void MainWindow::OnInitDialog(const OutputTypeLister& encoders) {
  // What the back-ends have to say is kept for the log window.
  SetDiagnosticsSink([log = log_](DiagnosticLevel level, std::string_view text) { log->Append(level, text); });
  std::string warning;
  settings_ = LoadUserSettings(&warning);
  if (!warning.empty()) Diagnose(DiagnosticLevel::Warning, warning);

  MakeWindowActions();
  model_ = list_->fileModel();
  formatCombo_ = form_.get<QComboBox>(id::kFormatCombo);
  rateCombo_ = form_.get<QComboBox>(id::kRateCombo);
  rateLabel_ = form_.get<QLabel>(id::kRateLabel);
  outputFolderEdit_ = form_.get<QLineEdit>(id::kOutputFolder);
  convertButton_ = form_.get<QPushButton>(id::kConvert);
  fileBar_ = form_.get<QProgressBar>(id::kFileBar);
  totalBar_ = form_.get<QProgressBar>(id::kTotalBar);

  FillTargets(encoders);
  SetUpList();

  auto* browse = form_.get<QPushButton>(id::kBrowseFolder);
  browse->setIcon(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon, nullptr, this)));
  browse->setIconSize(QSize(kFolderIconSize, kFolderIconSize));
  outputFolderEdit_->setText(QString::fromStdString(settings_.outputFolder));
  ShowOutputPlace();

  form_.get<QLabel>(id::kFileCount)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  NameMainControls(form_);
  list_->setAccessibleDescription(SourceList::EmptyHint());
  ApplyAccentColours();
  SizeWindow();
  ShowIdleTexts();

  OnFormatChange(formatCombo_->currentIndex());
  ConnectControls();
}

void MainWindow::MakeWindowActions() {
  // The About box, where a user looks for it on this desktop: F1 and the
  // dialog's context menu.
  aboutAction_ = new QAction(Text(strings::kAboutMenu), this);
  aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
  aboutAction_->setShortcutContext(Qt::WindowShortcut);
  connect(aboutAction_, &QAction::triggered, this, &MainWindow::OnAbout);
  addAction(aboutAction_);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // Audio CDs show no files here: their tracks come from the drive.
  addCdTracksAction_ = new QAction(tr("Add CD tracks"), this);
  connect(addCdTracksAction_, &QAction::triggered, this, &MainWindow::OnAddCdTracks);
  addFolderAction_ = new QAction(tr("Add folder\u2026"), this);
  connect(addFolderAction_, &QAction::triggered, this, &MainWindow::OnAddFolder);
  insertAction(aboutAction_, addCdTracksAction_);
  insertAction(addCdTracksAction_, addFolderAction_);
  // Ctrl+Q closes as Exit does (asking during a run); not in the menu.
  auto* quit = new QAction(this);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::WindowShortcut);
  connect(quit, &QAction::triggered, this, &MainWindow::reject);
  addAction(quit);
}

void MainWindow::SetUpList() {
  // The list asks the dialog for each row's colour.
  model_->rowColour = [this](int row) { return OnRowBkColor(row); };
  model_->rowReason = [this](int row) { return RowReason(row); };
  model_->rowPercent = [this](int row) { return RowPercent(row); };
  model_->rowPlanned = [this](int row) { return RowPlanned(row); };
  list_->onDropFiles = [this](const QStringList& paths) { AddFiles(paths); };
  list_->acceptsDrops = [this] { return ListCommandsEnabled(); };
  connect(list_->header(), &QHeaderView::sectionClicked, this, &MainWindow::OnHeaderItemClick);
  // The first click sorts a column smallest first (A to Z); each further click
  // on it turns its order round.
  sort_.directionFlags.fill(0);
}

void MainWindow::ShowIdleTexts() {
  ResetProgressTexts();
  statusLabel_->SetFullText(RunText(run_text::kReady));
}

void MainWindow::ResetProgressTexts() {
  fileBar_->setRange(0, kBarRange);
  totalBar_->setRange(0, kBarRange);
  fileBar_->setValue(0);
  totalBar_->setValue(0);
  for (int timeLabel : {id::kElapsed, id::kRemaining, id::kTotalTime})
    ShowValue(form_.get<QLabel>(timeLabel), kNoTime);
  ShowValue(form_.get<QLabel>(id::kFilePercent), kNoPercent);
  ShowValue(form_.get<QLabel>(id::kTotalPercent), kNoPercent);
  ShowValue(form_.get<QLabel>(id::kFileCount), kNoCount);
}

void MainWindow::ShowListTotals() {
  // What the list holds and what the chosen target makes of it, as the run
  // plans it: every row's audio, and its output's size estimated from it.
  const EntryList rows = model_->Entries();
  QLabel* totals = layout_ ? layout_->listTotals() : nullptr;
  if (totals == nullptr) return;
  if (rows.empty()) {
    ShowValue(totals, QString());
    return;
  }
  const RunRequest request = MakeRunRequest(settings_, {}, {});
  double seconds = 0;
  uint64_t bytes = 0;
  for (const auto& row : rows) {
    seconds += row->duration;
    bytes += EstimatedOutputBytes(*row, request.encoder);
  }
  const auto whole = static_cast<uint64_t>(seconds + 0.5);
  const QString duration = whole >= 3600 ? QString::asprintf("%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                                                             static_cast<unsigned long long>(whole / 60 % 60),
                                                             static_cast<unsigned long long>(whole % 60))
                                         : QString::asprintf("%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                                                             static_cast<unsigned long long>(whole % 60));
  const QString files = rows.size() == 1 ? tr("1 file") : tr("%1 files").arg(rows.size());
  ShowValue(totals, tr("%1, %2 of audio, about %3 as %4")
                        .arg(files, duration, QLocale().formattedDataSize(static_cast<qint64>(bytes), 1),
                             Utf8(std::string(FormatInfo(AudioFormatFromCode(settings_.exportFormat)).shortName))));
}

void MainWindow::OnListChanged(bool removal) {
  plan_.reset();
  ShowListTotals();
  // An empty list tells a screen reader what it shows sighted users.
  list_->setAccessibleDescription(model_->rowCount() == 0
                                      ? SourceList::EmptyHint()
                                      : tr("The files to convert. Each row tells its state."));
  if (control_.IsRunning()) return;
  // The last run's figures speak of a list that is gone.
  const bool runShown = statusShows_ == StatusShows::RunEnd;
  if (runShown) ResetProgressTexts();
  // An add's message stays until the next add or run, or until rows go.
  const bool addShown = statusShows_ == StatusShows::AddMessage && removal;
  if (!runShown && !addShown) return;
  statusShows_ = StatusShows::Ready;
  if (isAdding()) statusBeforeAdding_ = RunText(run_text::kReady);
  else statusLabel_->SetFullText(RunText(run_text::kReady));
}

void MainWindow::FillTargets(const OutputTypeLister& encoders) {
  // Target list with badges.
  catalogue_ = ProbeEncoderCatalogue(encoders);
  formatCombo_->setIconSize(QSize(kBadgeWidth, kBadgeHeight));
  const FormatCombo combo = FillFormatCombo(catalogue_, settings_.exportFormat);
  for (const ComboItem& item : combo.items)
    formatCombo_->addItem(FormatBadgeIcon(AudioFormatFromCode(item.data)), StringTableText(item.text),
                          item.data);
  formatCombo_->setCurrentIndex(combo.selection);
}

void MainWindow::ConnectControls() {
  connect(outputFolderEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    settings_.outputFolder = text.toStdString();
    OnSettingChanged();
  });
  connect(formatCombo_, &QComboBox::currentIndexChanged, this, &MainWindow::OnFormatChange);
  connect(rateCombo_, &QComboBox::currentIndexChanged, this, &MainWindow::OnBitRateChange);
  connect(form_.get<QCheckBox>(id::kVbr), &QCheckBox::clicked, this, [this](bool checked) {
    ::OnVbrClick(settings_, checked);
    OnSettingChanged();
    OnFormatChange(formatCombo_->currentIndex());  // constant rates or VBR steps
  });
  connect(form_.get<QPushButton>(id::kAdd), &QPushButton::clicked, this, &MainWindow::OnAdd);
  connect(form_.get<QPushButton>(id::kCancelAdding), &QPushButton::clicked, this,
          &MainWindow::OnCancelAdding);
  MakeListMenus();
  AddSourceAction(addFolderAction_);
  AddSourceAction(addCdTracksAction_);
  connect(form_.get<QPushButton>(id::kRemove), &QPushButton::clicked, this, &MainWindow::OnRemove);
  connect(form_.get<QPushButton>(id::kRemoveAll), &QPushButton::clicked, this, &MainWindow::OnRemoveAll);
  connect(convertButton_, &QPushButton::clicked, this, &MainWindow::OnConvert);
  connect(layout_->pauseButton(), &QPushButton::clicked, this, &MainWindow::OnPause);
  connect(form_.get<QPushButton>(id::kOptions), &QPushButton::clicked, this, &MainWindow::OnOptions);
  connect(form_.get<QPushButton>(id::kBrowseFolder), &QPushButton::clicked, this, &MainWindow::OnBrowseOutputFolder);
  connect(form_.get<QPushButton>(id::kOk), &QPushButton::clicked, this, &MainWindow::accept);
  connect(form_.get<QPushButton>(id::kCancel), &QPushButton::clicked, this, &MainWindow::reject);

  // Enter presses the button that has the focus, and no button at all while
  // the focus is in the list, a combo box or the folder field: there it would
  // close the window when the user only meant to confirm a choice.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
  for (QWidget* field : {static_cast<QWidget*>(list_), static_cast<QWidget*>(formatCombo_),
                         static_cast<QWidget*>(rateCombo_), static_cast<QWidget*>(outputFolderEdit_)})
    field->installEventFilter(this);
  list_->setFocus();  // first in the tab order, as the window reads

  cdLookupPoll_.setInterval(kCdLookupPollMs);
  connect(&cdLookupPoll_, &QTimer::timeout, this, &MainWindow::FinishCdLookup);
  addingTimer_.setInterval(kAddingPollMs);
  connect(&addingTimer_, &QTimer::timeout, this, &MainWindow::OnAddingTick);
}

QWidget* MainWindow::MakePage() {
  // The controls lie on a page of at least the template's size; a window
  // made smaller than that (a small screen at a large scale) scrolls it.
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Only a frame for the page: Tab goes from Exit back to the list, not here.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setWidgetResizable(true);
  page_ = new QWidget;
  scroll_->setWidget(page_);
  return page_;
}

QScreen* MainWindow::PlacementScreen() const {
  if (settings_.windowX && settings_.windowY)
    if (QScreen* stored = QGuiApplication::screenAt(QPoint(*settings_.windowX, *settings_.windowY))) return stored;
  return QGuiApplication::primaryScreen();
}

void MainWindow::SizeWindow() {
  // The stored size (or share of the screen's available area), where the
  // window last closed; on a first start the template's size at the area's
  // corner.
  const QScreen* screen = PlacementScreen();
  if (screen == nullptr) return;
  std::optional<QPoint> stored;
  if (settings_.windowX && settings_.windowY) stored = QPoint(*settings_.windowX, *settings_.windowY);
  const QSize frameExtra = frameGeometry().size() - geometry().size();
  std::optional<QSize> storedSize;
  if (settings_.windowWidth > 0 && settings_.windowHeight > 0)
    storedSize = QSize(settings_.windowWidth, settings_.windowHeight);
  const WindowPlace place = FirstWindowPlace(screen->availableGeometry(), settings_.windowWidthPercent,
                                             settings_.windowHeightPercent, form_.baseSize(), frameExtra, stored,
                                             storedSize);
  resize(place.size);
  move(place.frame);
}

void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The frame's size is known once the window manager has framed the window,
  // which it does in its own time: look again until it has.
  auto* watch = new QTimer(this);
  connect(watch, &QTimer::timeout, this, [this, watch, tries = 0]() mutable {
    watch->setInterval(kFramePollMs);  // the first look is at once
    const bool framed = frameGeometry() != geometry();
    if (!framed && ++tries < kFramePolls) return;
    watch->deleteLater();
    const QScreen* screen = PlacementScreen();
    if (screen == nullptr || screen->availableGeometry().contains(frameGeometry())) return;
    SizeWindow();
  });
  watch->start();
}

void MainWindow::StoreWindowPlace() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  // A maximised window keeps the place it will return to.
  const QRect client = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
  const QSize percent = StoredPercent(client.size(), screen->availableGeometry());
  settings_.windowWidthPercent = static_cast<uint16_t>(percent.width());
  settings_.windowHeightPercent = static_cast<uint16_t>(percent.height());
  // Qt's pixels are device-independent: the same size comes back at any scale.
  settings_.windowWidth = static_cast<uint16_t>(std::clamp(client.width(), 1, int{UINT16_MAX}));
  settings_.windowHeight = static_cast<uint16_t>(std::clamp(client.height(), 1, int{UINT16_MAX}));
  settings_.windowX = client.x() - frameOffset.x();
  settings_.windowY = client.y() - frameOffset.y();
}

void MainWindow::ApplyAccentColours() {
  const QColor accent = AccentTextColour(palette());
  for (int label : {id::kElapsed, id::kRemaining, id::kStatus, id::kTotalTime, id::kFileCount, id::kFilePercent,
                    id::kTotalPercent}) {
    QWidget* widget = form_.control(label);
    QPalette own = widget->palette();
    own.setColor(QPalette::WindowText, accent);
    widget->setPalette(own);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A new desktop theme: the accent follows it, the rows ask again.
  if (event->type() == QEvent::PaletteChange && list_ != nullptr) {
    ApplyAccentColours();
    list_->viewport()->update();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  scroll_->setGeometry(rect());
  if (layout_) layout_->Fit(height());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // A button that had the focus hands the default back to OK as it loses it;
  // a field taking the focus takes it from OK again.
  if (event->type() == QEvent::FocusIn) {
    form_.get<QPushButton>(id::kOk)->setDefault(false);
  }
  return QDialog::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Esc stops what is under way, as its Cancel button does, and never
    // closes the window with its list.
    if (control_.IsRunning() && control_.State() == RunState::Running) OnConvert();
    else if (isAdding()) OnCancelAdding();
    event->accept();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
    // The folder field's text is the output folder already; Enter only
    // confirms it.
    if (focusWidget() == outputFolderEdit_) settings_.outputFolder = outputFolderEdit_->text().toStdString();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- targets

void MainWindow::OnFormatChange(int index) {
  if (index < 0) return;
  const uint16_t before = settings_.exportFormat;
  const RateControls controls =
      ::OnFormatChange(catalogue_, settings_, static_cast<uint16_t>(formatCombo_->itemData(index).toUInt()));
  if (settings_.exportFormat != before) OnSettingChanged();
  const QSignalBlocker block(rateCombo_);
  rateCombo_->clear();
  for (const ComboItem& item : controls.items) rateCombo_->addItem(QString::fromStdString(item.text), item.data);
  rateCombo_->setCurrentIndex(controls.selection);
  rateCombo_->setEnabled(controls.listEnabled);
  rateLabel_->setText(StringTableText(controls.label));
  rateCombo_->setAccessibleName(rateLabel_->text());  // named by its label, not its value
  auto* vbr = form_.get<QCheckBox>(id::kVbr);
  vbr->setChecked(controls.vbrChecked);
  vbr->setEnabled(controls.vbrEnabled);
  vbr->setVisible(controls.vbrVisible);
  form_.control(id::kQualitySlider)->setEnabled(controls.sliderEnabled);
  layout_->Fit(height());  // "Quality" is wider than "Bit rate"
}

void MainWindow::OnBitRateChange(int index) {
  if (index < 0) return;
  ::OnBitRateChange(settings_, static_cast<uint16_t>(rateCombo_->itemData(index).toUInt()));
  OnSettingChanged();
}

void MainWindow::OnBrowseOutputFolder() {
  if (!seams_.chooseFolder) return;
  const QString folder = seams_.chooseFolder(this, outputFolderEdit_->text());
  if (!folder.isEmpty()) outputFolderEdit_->setText(folder);  // the edit's handler stores it
}

// ---------------------------------------------------------------- the list

bool MainWindow::ListCommandsEnabled() const {
  return control_.State() == RunState::Idle && !closing_;
}

void MainWindow::UpdateListCommands() {
  const bool enabled = ListCommandsEnabled();
  const bool selected = list_->selectionModel()->hasSelection();
  form_.control(id::kAdd)->setEnabled(enabled);
  form_.control(id::kRemove)->setEnabled(enabled && selected);
  const bool rows = model_->rowCount() > 0;
  form_.control(id::kRemoveAll)->setEnabled(enabled && rows);
  list_->header()->setSectionsClickable(enabled);
  for (QAction* add : addMenu_->actions()) add->setEnabled(enabled);
  addCdTracksAction_->setEnabled(enabled && !cdLookup_.valid());
  removeAction_->setEnabled(enabled && selected);
  removeAllAction_->setEnabled(enabled && rows);
  UpdateFolderActions();
}

void MainWindow::MakeListMenus() {
  // The ways of adding sources come first in the list's menu, before the
  // separator; with more than one the Add button offers them as its menu.
  addMenu_ = new QMenu(this);
  listMenu_ = new QMenu(this);
  addSeparator_ = listMenu_->addSeparator();
  auto* addFiles = new QAction(tr("Add files\u2026"), this);
  connect(addFiles, &QAction::triggered, this, &MainWindow::OnAdd);
  AddSourceAction(addFiles);

  removeAction_ = listMenu_->addAction(tr("Remove"), this, &MainWindow::OnRemove);
  removeAction_->setShortcut(QKeySequence::Delete);
  removeAction_->setShortcutContext(Qt::WidgetShortcut);
  list_->addAction(removeAction_);  // Delete while the list has the focus
  removeAllAction_ = listMenu_->addAction(tr("Remove all"), this, &MainWindow::OnRemoveAll);
  listMenu_->addSeparator();
  openContainingAction_ = listMenu_->addAction(tr("Open containing folder"), this,
                                               &MainWindow::OnOpenContainingFolder);
  openOutputAction_ = listMenu_->addAction(tr("Open output folder"), this,
                                           &MainWindow::OnOpenOutputFolder);
  // Also in the window's own menu, where it is found after a run; the list's
  // menu keeps the window's log and About entries.
  insertAction(aboutAction_, openOutputAction_);
  showLogAction_ = new QAction(tr("Show log\u2026"), this);
  connect(showLogAction_, &QAction::triggered, this, &MainWindow::OnShowLog);
  insertAction(aboutAction_, showLogAction_);
  listMenu_->addSeparator();
  listMenu_->addAction(showLogAction_);
  listMenu_->addAction(aboutAction_);

  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdateFolderActions();
    listMenu_->popup(list_->viewport()->mapToGlobal(at));
  });
  connect(outputFolderEdit_, &QLineEdit::textChanged, this, [this] { UpdateFolderActions(); });
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UpdateFolderActions(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    UpdateListCommands();  // a reset clears the selection without a word
    OnListChanged(true);
  });
  connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] {
    UpdateListCommands();
    OnListChanged(true);
  });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
    // New rows come at the end, out of the order the mark claims.
    list_->header()->setSortIndicatorShown(false);
    UpdateListCommands();
    OnListChanged(false);
  });
  // Remove needs something to remove.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateListCommands(); });
  UpdateListCommands();
  UpdateFolderActions();
}

void MainWindow::AddSourceAction(QAction* action) {
  addMenu_->addAction(action);
  listMenu_->insertAction(addSeparator_, action);
  action->setEnabled(ListCommandsEnabled());
  auto* add = form_.get<QPushButton>(id::kAdd);
  if (addMenu_->actions().size() > 1) add->setMenu(addMenu_);
}

void MainWindow::UpdateFolderActions() {
  const QModelIndex current = list_->currentIndex();
  openContainingAction_->setEnabled(current.isValid() && model_->Entry(current.row()) != nullptr);
  openOutputAction_->setEnabled(QFileInfo(outputFolderEdit_->text()).isDir());
}

void MainWindow::OnOpenContainingFolder() {
  const QModelIndex current = list_->currentIndex();
  const FileEntry* entry = current.isValid() ? model_->Entry(current.row()) : nullptr;
  if (entry == nullptr || !seams_.openUrl) return;
  const QString path = QFile::decodeName(QByteArray::fromStdString(entry->path.string()));
  const QString folder = QFileInfo(path).absolutePath();
  if (!seams_.openUrl(QUrl::fromLocalFile(folder)) && seams_.message)
    seams_.message(this, QMessageBox::Warning, tr(kNoFileManager).arg(folder), baseTitle_);
}

void MainWindow::OnOpenOutputFolder() {
  const QString folder = outputFolderEdit_->text();
  if (!QFileInfo(folder).isDir() || !seams_.openUrl) return;
  if (!seams_.openUrl(QUrl::fromLocalFile(folder)) && seams_.message)
    seams_.message(this, QMessageBox::Warning, tr(kNoFileManager).arg(folder), baseTitle_);
}

void MainWindow::AddFiles(const QStringList& paths) {
  if (!ListCommandsEnabled() || paths.isEmpty()) return;
  std::vector<std::filesystem::path> files;
  for (const QString& path : paths) files.emplace_back(QFile::encodeName(path).toStdString());
  const std::optional<CueChoice> cue = ChooseCueAdding(this, seams_, settings_, cueTracksUntilClosed_, files);
  if (!cue) return;
  if (!isAdding()) {
    statusBeforeAdding_ = statusLabel_->fullText();
    alreadyListed_ = 0;
  }
  adding_.SetCueChoice(*cue);
  // While a batch goes on, more paths join it.
  adding_.Add(std::move(files));
  if (!addingTimer_.isActive()) {
    addingTimer_.start();
    ShowCancelAdding(true);
  }
  ShowAddingProgress();
}

QString MainWindow::StartFolder() const {
  const QString last = QString::fromStdString(settings_.sourceFolder);
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return QFile::decodeName(QueryKnownFolder(KnownFolder::Music).c_str());
}

void MainWindow::OnAdd() {
  if (!ListCommandsEnabled() || !seams_.chooseFiles) return;
  const QStringList files = seams_.chooseFiles(this, StartFolder(), AudioFileFilters());
  if (files.isEmpty()) return;
  settings_.sourceFolder = QFileInfo(files.first()).absolutePath().toStdString();
  AddFiles(files);
}

void MainWindow::OnAddFolder() {
  if (!ListCommandsEnabled() || !seams_.chooseFolder) return;
  const QString folder = seams_.chooseFolder(this, StartFolder());
  if (folder.isEmpty()) return;
  // The folder that holds it, so that the next album is one click away.
  settings_.sourceFolder = QFileInfo(QDir::cleanPath(folder)).absolutePath().toStdString();
  AddFiles({folder});
}

void MainWindow::OnCancelAdding() {
  adding_.Cancel();
  convertWhenAdded_ = false;
}

namespace {

// What makes two rows the same source: the file, and for a track of a disc
// image where the track starts.
std::pair<std::string, int64_t> SourceKey(const FileEntry& entry) {
  return {entry.path.lexically_normal().string(), entry.imageTrack ? entry.imageTrack->startFrame : -1};
}

}  // namespace

void MainWindow::OnAddingTick() {
  std::vector<std::unique_ptr<FileEntry>> taken = adding_.TakeEntries();
  if (!taken.empty()) {
    // A file already listed is not listed again (dropped twice, or an image
    // dropped with its sheet).
    std::set<std::pair<std::string, int64_t>> listed;
    for (const auto& row : model_->Entries()) listed.insert(SourceKey(*row));
    for (std::unique_ptr<FileEntry>& entry : taken) {
      if (!listed.insert(SourceKey(*entry)).second) {
        ++alreadyListed_;
        continue;
      }
      model_->Append(std::shared_ptr<FileEntry>(std::move(entry)));
    }
  }
  if (std::optional<AddingJob::Outcome> outcome = adding_.TakeOutcome()) {
    FinishAdding(*outcome);
    return;
  }
  ShowAddingProgress();
}

void MainWindow::ShowAddingProgress() {
  const AddingJob::Progress progress = adding_.progress();
  QString text = progress.total == 0
                     ? tr("Adding\u2026")
                     : tr("Adding %1 of %2\u2026")
                           .arg(Utf8(GroupedNumber(progress.done)), Utf8(GroupedNumber(progress.total)));
  if (convertWhenAdded_) text += tr(" Converting starts when all are added.");
  statusLabel_->SetFullText(text);
}

void MainWindow::FinishAdding(const AddingJob::Outcome& outcome) {
  addingTimer_.stop();
  ShowCancelAdding(false);
  // One message for everything that could not be added, not a box each.
  QString text = NotAddedShown(outcome.problems);
  if (alreadyListed_ > 0) {
    const QString listed = alreadyListed_ == 1 ? tr("1 file already listed")
                                               : tr("%1 files already listed").arg(alreadyListed_);
    text = text.isEmpty() ? listed : text + QStringLiteral("; ") + listed;
  }
  if (outcome.cancelled) text = text.isEmpty() ? tr("adding canceled") : tr("adding canceled; ") + text;
  statusLabel_->SetFullText(text.isEmpty() ? statusBeforeAdding_ : text);
  if (!text.isEmpty()) statusShows_ = StatusShows::AddMessage;
  const bool convert = convertWhenAdded_ && !outcome.cancelled;
  convertWhenAdded_ = false;
  convertButton_->setEnabled(!closing_);
  if (convert) OnConvert();
}

void MainWindow::ShowCancelAdding(bool shown) {
  form_.control(id::kCancelAdding)->setVisible(shown);
}

void MainWindow::OnAddCdTracks() {
  if (!ListCommandsEnabled() || cdLookup_.valid()) return;
  addCdTracksAction_->setEnabled(false);
  statusLabel_->SetFullText(tr("Reading the CD…"));
  cdLookup_ = std::async(std::launch::async, [online = settings_.cdLookup] { return FindCdAndReleases(online); });
  cdLookupPoll_.start();
}

void MainWindow::FinishCdLookup() {
  if (!cdLookup_.valid() || cdLookup_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  cdLookupPoll_.stop();
  CdFound found = cdLookup_.get();
  if (found.settled) {
    addCdTracksAction_->setEnabled(ListCommandsEnabled());
    AddCdRows(found);
  } else {
    ChooseCdRelease(std::move(found));
  }
}

void MainWindow::ChooseCdRelease(CdFound found) {
  if (found.releases.size() < 2) {
    SettleCdDisc(std::move(found), 0);
    return;
  }
  statusLabel_->SetFullText(tr("Several releases match the disc"));
  auto* choice = new ReleaseChoiceDialog(found.releases, this);
  choice->setAttribute(Qt::WA_DeleteOnClose);
  connect(choice, &QDialog::finished, this, [this, choice, found = std::move(found)]() mutable {
    SettleCdDisc(std::move(found), choice->chosenRow());
  });
  choice->open();
}

void MainWindow::SettleCdDisc(CdFound found, int releaseRow) {
  // The cover comes over the network: off this thread, like the lookup.
  cdLookup_ = std::async(std::launch::async, [found = std::move(found), releaseRow, cover = settings_.cdCoverArt] {
    return SettleCdRelease(found, releaseRow, cover);
  });
  cdLookupPoll_.start();
}

void MainWindow::AddCdRows(const CdFound& found) {
  if (!found.disc) {
    statusLabel_->SetFullText(QString::fromStdString(found.reason));
    return;
  }
  if (!ListCommandsEnabled()) {
    statusLabel_->SetFullText(tr("CD tracks not added: a conversion is running"));
    return;
  }
  for (auto& entry : MakeCdTrackEntries(*found.disc, CdGapRuleOf(settings_.cueGaps))) {
    model_->Append(std::shared_ptr<FileEntry>(std::move(entry)));
  }
  QString status =
      tr("Added %1 tracks of the CD in %2").arg(found.disc->tracks.size()).arg(QString::fromStdString(found.disc->device));
  if (!found.note.empty()) status += QStringLiteral("; ") + QString::fromStdString(found.note);
  statusLabel_->SetFullText(status);
}

void MainWindow::OnRemove() {
  if (!ListCommandsEnabled()) return;
  QModelIndexList selected = list_->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
  for (const QModelIndex& index : selected) model_->RemoveRow(index.row());
}

void MainWindow::OnRemoveAll() {
  if (!ListCommandsEnabled()) return;
  model_->Clear();
}

void MainWindow::OnHeaderItemClick(int column) {
  if (!ListCommandsEnabled() || column < 0 || column >= kListColumnCount) return;
  sort_.sortedColumn = static_cast<uint16_t>(column);
  model_->Sort(sort_);
  plan_.reset();  // names are numbered in list order
  // A set flag sorts largest first; the mark says the order the rows now have.
  const bool descending = sort_.directionFlags[static_cast<size_t>(column)] != 0;
  list_->header()->setSortIndicatorShown(true);
  list_->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  sort_.directionFlags[static_cast<size_t>(column)] ^= 1;
}

QColor MainWindow::OnRowBkColor(int row) const {
  const FileEntry* entry = model_->Entry(row);
  return entry ? RowColour(entry->state, list_->palette()) : QColor();
}

QString MainWindow::RowReason(int row) const {
  const FileEntry* entry = model_->Entry(row);
  if (entry != nullptr && (entry->state == EntryState::Decoding || entry->state == EntryState::Encoding)) {
    // Rows converted side by side: each one under way says how far it got.
    const auto progress = rowProgress_.find(entry);
    if (progress != rowProgress_.end() && !progress->second.first.expired())
      return QString::number(progress->second.second / 10) + "% \u2014 " + QString::fromStdString(entry->path.string());
  }
  const auto found = rowReasons_.find(entry);
  // The address of a removed row may come back for a new one: only a live
  // entry's reason counts.
  if (found == rowReasons_.end() || found->second.first.expired()) return {};
  return found->second.second;
}

QString MainWindow::RowPlanned(int row) {
  const FileEntry* entry = model_->Entry(row);
  if (entry == nullptr || control_.IsRunning()) return {};
  // Planned once for all rows when first asked, as the next run would
  // plan them now; any change to the list or the settings plans anew.
  if (!plan_) plan_ = MakeRunPlan(MakeRunRequest(settings_, model_->Entries(), IntermediateFolder()));
  for (const PlannedJob& job : plan_->jobs) {
    if (job.source.get() != entry) continue;
    const QString output = QFile::decodeName(QByteArray::fromStdString(job.output.string()));
    QString text = tr("Next run: %1 (%2)").arg(output, ActionShown(job.action));
    if (!job.reason.empty()) text += QStringLiteral(": ") + RunText(job.reason);
    return text;
  }
  return {};
}

int MainWindow::RowPercent(int row) const {
  const FileEntry* entry = model_->Entry(row);
  const auto progress = rowProgress_.find(entry);
  if (entry == nullptr || progress == rowProgress_.end() || progress->second.first.expired()) return -1;
  return static_cast<int>(std::min<uint32_t>(progress->second.second, kFileScale) / 10);
}

void MainWindow::SetRowProgress(const RowRef& entry, uint32_t position) {
  const auto before = rowProgress_.find(entry.get());
  const bool moved = before == rowProgress_.end() || before->second.second / 10 != position / 10;
  rowProgress_[entry.get()] = {entry, position};
  if (moved) RepaintRow(*entry);  // its State cell says the new percentage
}

void MainWindow::SetRowReason(const RowRef& entry, const QString& reason) {
  rowReasons_[entry.get()] = {entry, reason};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (ListCommandsEnabled() && !LocalFilesOf(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (ListCommandsEnabled() && !LocalFilesOf(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalFilesOf(event->mimeData());
  if (!ListCommandsEnabled() || paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  AddFiles(paths);
}

// ---------------------------------------------------------------- a run

void MainWindow::OnConvert() {
  if (closing_) return;
  // A run takes the list as it is when it starts: it waits for the files
  // still being added.
  if (isAdding()) {
    convertWhenAdded_ = true;
    convertButton_->setEnabled(false);
    ShowAddingProgress();
    return;
  }
  if (control_.IsRunning()) {
    // The button is Cancel while a run goes on.
    if (control_.State() == RunState::Running) {
      control_.Cancel();
      ShowCancelRequested();
    } else {
      UpdateListCommands();  // the run is ending anyway
    }
    return;
  }
  std::optional<EntryList> rows = RowsToConvert();
  if (rows) StartRun(std::move(*rows));
}

std::optional<EntryList> MainWindow::RowsToConvert() {
  EntryList all = model_->Entries();
  EntryList left;
  for (const auto& row : all)
    if (row->state != EntryState::Done && row->state != EntryState::Skipped) left.push_back(row);
  // After a run that left rows unconverted, converting again need not ask
  // about every output the last run made.
  if (!lastRunLeftRows_ || left.empty() || left.size() == all.size() || !seams_.question) return all;
  const QMessageBox::StandardButton answer = seams_.question(
      this,
      (left.size() == 1 ? tr("1 file did not convert in the last run.")
                        : tr("%1 files did not convert in the last run.").arg(left.size())) +
          tr(" Convert only those?\n\nYes: only those\nNo: every file in the list"),
      baseTitle_, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  if (answer == QMessageBox::Yes) return left;
  if (answer == QMessageBox::No) return all;
  return std::nullopt;
}

// A run whose outputs would not fit is said before it starts; the user may
// still start it (a guess of the sizes errs, and files may go meanwhile).
bool MainWindow::OutputsFitOrAnyway(const RunPlan& plan) {
  for (const PlannedSpace& space : plan.totals.spaces) {
    if (space.Fits() || !seams_.question) continue;
    const QMessageBox::StandardButton answer = seams_.question(
        this, QString::fromStdString(DoesNotFitText(space)) + tr(".\n\nConvert anyway?"), baseTitle_,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
  }
  return true;
}

void MainWindow::StartRun(EntryList rows) {
  RunRequest request = MakeRunRequest(settings_, std::move(rows), IntermediateFolder());
  // The run carries out the plan the user was warned by.
  auto plan = std::make_shared<const RunPlan>(MakeRunPlan(request));
  if (!OutputsFitOrAnyway(*plan)) return;
  request.plan = std::move(plan);
  runExistingFiles_ = settings_.existingFiles;
  runMeasures_ = settings_.loudnessMode != 0 || settings_.normalizeLufs != 0;
  convertedOutputs_.clear();
  request.beforeStage = seams_.beforeStage;
  switch (control_.Start(std::move(request), &events_)) {
    case StartOutcome::NoFiles:
      if (seams_.message)
        seams_.message(this, QMessageBox::Warning, RunText(run_text::kAddFiles), baseTitle_);
      break;
    case StartOutcome::NoOutputFolder:
      if (seams_.message)
        seams_.message(this, QMessageBox::Critical,
                       RunText(run_text::kCannotCreateFolder) + "\n" +
                           QString::fromStdString(control_.refusal()),
                       baseTitle_);
      break;
    case StartOutcome::Started:
      changeNoted_ = false;
      lastRunLeftRows_ = false;
      statusShows_ = StatusShows::Run;
      rowReasons_.clear();
      rowProgress_.clear();
      rowsUnderWay_.clear();
      // Nothing of the last run's figures while this one's first question waits.
      ResetProgressTexts();
      for (const auto& entry : model_->Entries()) RepaintRow(*entry);
      ShowConvertButton(strings::kCancel, true);
      UpdateListCommands();
      break;
    case StartOutcome::Busy: UpdateListCommands(); break;
  }
}

void MainWindow::OnSettingChanged() {
  plan_.reset();
  ShowListTotals();  // the estimate follows the target and its setting
  if (!control_.IsRunning() || changeNoted_) return;
  changeNoted_ = true;
  SetStatusText(tr(kChangesApplyToNextRun));
}

void MainWindow::ShowFilePosition(uint32_t position) {
  SetFileProgress(position);
  SetFilePercentText(Utf8(PercentText(position / 10)));
}

void MainWindow::ShowTotal(uint32_t position, double totalSeconds) {
  SetTotalRange(SaturatingTruncate<uint32_t>(totalSeconds));  // failed and skipped rows leave it
  SetTotalProgress(position);
  const uint32_t percent = TotalPercent(position, totalSeconds);
  SetTotalPercentText(Utf8(PercentText(percent)));
  // Seen from the task bar and the window list while the window is away.
  setWindowTitle(QStringLiteral("%1 % — %2").arg(std::min<uint32_t>(percent, 100)).arg(baseTitle_));
  desktop_.ShowProgress(std::min(percent, 100u) / 100.0);
}

void MainWindow::ShowTimes(const RunTimes& times) {
  const ClockTexts texts = TimeTexts(times);
  SetTimeTexts(Utf8(texts.elapsed), Utf8(texts.remaining), Utf8(texts.total));
}

void MainWindow::ShowConvertButton(int textId, bool enabled) {
  convertButton_->setText(Text(textId));
  convertButton_->setEnabled(enabled && !closing_);
  // Pause goes with a run that can still be stopped.
  QPushButton* pause = layout_->pauseButton();
  const bool running = textId == strings::kCancel && enabled;
  pause->setEnabled(running && !closing_);
  pause->setText(running && control_.IsPaused() ? tr("Resume") : tr("Pause"));
}

void MainWindow::OnPause() {
  if (control_.State() != RunState::Running) return;
  if (control_.IsPaused()) {
    control_.Resume();
    if (!rowsUnderWay_.empty()) SetStatusText(rowsUnderWay_.front().second);
    else SetStatusText(tr("Going on with the next file"));
  } else {
    control_.Pause();
    // Until the run says nothing is under way any more.
    SetStatusText(tr("Pausing: the files under way finish first"));
  }
  ShowConvertButton(strings::kCancel, true);
}

void MainWindow::ShowHolding(bool holding) {
  if (holding && control_.IsPaused() && control_.State() == RunState::Running)
    SetStatusText(tr("Paused: no new file starts until Resume"));
}

void MainWindow::ShowCancelRequested() {
  // The run stops at its next check; the button comes back with its end.
  ShowConvertButton(strings::kConvert, false);
  SetStatusText(RunText(run_text::kCanceled));
  UpdateListCommands();
}

void MainWindow::ShowRunStarted(const RunStart& start) {
  SetTotalRange(SaturatingTruncate<uint32_t>(start.totalSeconds));
  ShowFilePosition(0);
  ShowTotal(0, start.totalSeconds);
}

void MainWindow::ShowRowNamed(const RowNamed& named) {
  // The status line names the earliest row still under way, as the file bar
  // follows it: a row that ended is never left named there.
  rowsUnderWay_.emplace_back(named.entry, RowNamedShown(named));
  if (rowsUnderWay_.size() == 1) SetStatusText(rowsUnderWay_.front().second);
}

void MainWindow::ShowRowStarted(const RowStarted& started) {
  SetFileCountText(Utf8(FileCountText(started.number, started.rows)));
}

void MainWindow::ShowProgress(const ProgressUpdate& update) {
  // The file bar follows the row the status line names, else the earliest under way.
  const RowProgress* followed = update.rows.empty() ? nullptr : &update.rows.front();
  if (!rowsUnderWay_.empty())
    for (const RowProgress& row : update.rows)
      if (row.entry == rowsUnderWay_.front().first) followed = &row;
  if (followed != nullptr) ShowFilePosition(followed->position);
  for (const RowProgress& row : update.rows) SetRowProgress(row.entry, row.position);
  ShowTotal(update.totalPosition, update.totalSeconds);
  ShowTimes(update.times);
}

void MainWindow::ShowRowFinished(const RowFinished& finished) {
  if (!finished.reason.empty()) SetRowReason(finished.entry, RunText(finished.reason));
  if (finished.result == RowResult::Converted && runMeasures_ && !finished.output.empty())
    convertedOutputs_.emplace_back(finished.entry, finished.output);
  // The log says what failed as an error, whatever the back-end called it.
  if (finished.result == RowResult::Failed)
    Diagnose(DiagnosticLevel::Error, finished.entry->path.string() + ": " + finished.reason);
  ShowTotal(finished.totalPosition, finished.totalSeconds);
  const bool wasNamed = !rowsUnderWay_.empty() && rowsUnderWay_.front().first == finished.entry;
  std::erase_if(rowsUnderWay_, [&](const auto& row) { return row.first == finished.entry; });
  if (wasNamed && !rowsUnderWay_.empty()) {
    if (!changeNoted_ && control_.State() == RunState::Running) SetStatusText(rowsUnderWay_.front().second);
    ShowFilePosition(rowProgress_.contains(rowsUnderWay_.front().first.get())
                         ? rowProgress_[rowsUnderWay_.front().first.get()].second
                         : 0);
  } else if (finished.result == RowResult::Converted && finished.wasFirst) {
    ShowFilePosition(kFileScale);
  }
  RepaintRow(*finished.entry);
}

void MainWindow::ShowRunFinished(const RunSummary& summary) {
  // The last tick, so that a run shorter than a tick still shows its time.
  ShowTimes(summary.times);
  if (!summary.failures.empty() && seams_.message)
    seams_.message(this, QMessageBox::Critical, FailuresShown(summary.failures), baseTitle_);
  const RunTally& tally = summary.tally;
  rowsUnderWay_.clear();
  // Album gains are written once the album is done: read the outputs now.
  for (const auto& [entry, output] : convertedOutputs_)
    if (const QString loudness = LoudnessShown(output); !loudness.isEmpty()) {
      const QString remark = RowReason(model_->RowOf(entry.get()));
      SetRowReason(entry, remark.isEmpty() ? loudness : remark + QLatin1Char('\n') + loudness);
      RepaintRow(*entry);
    }
  convertedOutputs_.clear();
  lastRunLeftRows_ = tally.failed > 0 || tally.stopped || tally.canceled;
  // A run that ended early has nothing left to estimate.
  if (tally.canceled || tally.stopped)
    ShowValue(form_.get<QLabel>(id::kRemaining), kNoTime);
  if (!tally.canceled && !tally.stopped && tally.converted + tally.skipped + tally.failed == tally.rows) {
    // Every row has ended: the bar reaches its end even where whole seconds
    // were dropped row by row.
    SetTotalProgress(SaturatingTruncate<uint32_t>(summary.totalSeconds));
    SetTotalPercentText(Utf8(PercentText(100)));
  }
  plan_.reset();  // the run's outputs are there now
  const QString endText = EndOfRunShown(EndOfRunText(summary.tally));
  SetStatusText(endText);
  statusShows_ = StatusShows::RunEnd;
  setWindowTitle(baseTitle_);
  desktop_.HideProgress();
  // A user who went elsewhere, or minimised the window (which may keep the
  // focus), hears that the run ended.
  if (!isActiveWindow() || isMinimized()) desktop_.Notify(baseTitle_, endText);
  ShowConvertButton(strings::kConvert, true);
  // The rows are free again.
  UpdateListCommands();
}

void MainWindow::SetFileProgress(uint32_t position) {
  fileBar_->setValue(static_cast<int>(std::min<uint32_t>(position, kBarRange)));
}

void MainWindow::SetFilePercentText(const QString& text) {
  ShowValue(form_.get<QLabel>(id::kFilePercent), text);
}

void MainWindow::SetTotalRange(uint32_t maximum) {
  // A range of 0..0 would make the bar a busy indicator; with no known
  // duration the bar stays empty instead.
  totalBar_->setRange(0, static_cast<int>(std::clamp<uint32_t>(maximum, 1, INT_MAX)));
}

void MainWindow::SetTotalProgress(uint32_t position) {
  totalBar_->setValue(static_cast<int>(std::min<uint32_t>(position, static_cast<uint32_t>(totalBar_->maximum()))));
}

void MainWindow::SetTotalPercentText(const QString& text) {
  ShowValue(form_.get<QLabel>(id::kTotalPercent), text);
}

void MainWindow::SetStatusText(const QString& text) { statusLabel_->SetFullText(text); }

QString MainWindow::statusText() const { return statusLabel_->fullText(); }

void MainWindow::SetFileCountText(const QString& text) { ShowValue(form_.get<QLabel>(id::kFileCount), text); }

void MainWindow::RepaintRow(const FileEntry& entry) { model_->RowChanged(&entry); }

OverwriteChoice MainWindow::AskOverwrite(const std::filesystem::path& outputPath) {
  // Another lane's question may have stopped the run since this one was sent.
  if (control_.State() != RunState::Running) return OverwriteChoice::Skip;
  // The standing answer from Options, as it was when the run started.
  if (runExistingFiles_ == 1) return OverwriteChoice::SkipAll;
  if (runExistingFiles_ == 2) return OverwriteChoice::OverwriteAll;
  OverwriteQuestion question(this);
  question.SetFile(outputPath);
  question.exec();
  if (question.stopped()) StopRun();
  return question.answer();
}

void MainWindow::StopRun() {
  if (control_.IsRunning() && control_.State() == RunState::Running) OnConvert();
}

void MainWindow::SetTimeTexts(const QString& elapsed, const QString& remaining, const QString& total) {
  ShowValue(form_.get<QLabel>(id::kElapsed), elapsed);
  ShowValue(form_.get<QLabel>(id::kRemaining), remaining);
  ShowValue(form_.get<QLabel>(id::kTotalTime), total);
}

// ---------------------------------------------------------------- other dialogs

void MainWindow::OnOptions() {
  OptionsDialog options(settings_, seams_, this);
  if (const EntryList rows = model_->Entries(); !rows.empty()) options.SetPreviewRow(rows.front());
  if (options.exec() != QDialog::Accepted || options.settings() == settings_) return;
  settings_ = options.settings();
  // The rate list shows the encoder's choices as the run will use them.
  OnFormatChange(formatCombo_->currentIndex());
  ShowOutputPlace();
  OnSettingChanged();
}

void MainWindow::ShowOutputPlace() {
  // Beside their sources, the folder still takes CD tracks and the playlist.
  outputFolderEdit_->setToolTip(settings_.besideSources
                                    ? tr("Outputs go to their sources' folders (Options \u2192 Names); "
                                         "CD tracks and the playlist go to this folder")
                                    : QString());
  outputFolderEdit_->setPlaceholderText(settings_.besideSources ? tr("beside each source; CD tracks here")
                                                                : QString());
}

void MainWindow::OnShowLog() {
  DiagnosticsLogDialog log(*log_, this);
  log.exec();
}

void MainWindow::OnAbout() {
  AboutDialog about(this);
  about.exec();
}

// ---------------------------------------------------------------- closing

void MainWindow::WaitForWorker() {
  // The worker's calls arrive as events on this thread, so the wait keeps
  // handling events instead of blocking.
  if (control_.IsRunning()) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kWorkerPollMs);
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
      if (!control_.IsRunning()) loop.quit();
    });
    poll.start();
    loop.exec();
  }
  control_.Join();
}

void MainWindow::QuitWithoutAsking() {
  quitWithoutAsking_ = true;
  reject();
  quitWithoutAsking_ = false;
}

bool MainWindow::AskToQuit() {
  if (!seams_.question || quitWithoutAsking_) return true;
  askingToQuit_ = true;
  const QMessageBox::StandardButton answer =
      seams_.question(this, tr(kQuitDuringRunQuestion), windowTitle(), QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::No);
  askingToQuit_ = false;
  return answer == QMessageBox::Yes;
}

bool MainWindow::FinishRun() {
  if (closing_ || askingToQuit_) return false;
  if (control_.IsRunning() && !AskToQuit()) return false;
  // The files still being added are not waited for.
  OnCancelAdding();
  if (!control_.IsRunning()) {  // it may have ended while the question was open
    control_.Join();
    return true;
  }
  closing_ = true;
  control_.Cancel();
  ShowCancelRequested();
  WaitForWorker();
  closing_ = false;
  return true;
}

void MainWindow::accept() {
  if (!FinishRun()) return;
  StoreWindowPlace();
  SaveUserSettings(settings_);
  QDialog::accept();
}

void MainWindow::reject() {
  if (!FinishRun()) return;
  StoreWindowPlace();
  SaveUserSettings(settings_);
  QDialog::reject();
}
