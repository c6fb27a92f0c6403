#pragma once
// The main dialog: the source list, the target format with its encoder
// setting and the output folder, Convert/Cancel and the progress of a run. It
// owns the settings (a plain value its controls edit), hands each run a
// request made from them when it starts, shows what the run reports, and
// writes the settings however it is closed.

#include <QDialog>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include <future>
#include <optional>
#include <string>

#include "app/settings.h"
#include "codecs/format_choices.h"
#include "cdaudio/cd_disc.h"
#include "engine/conversion_control.h"
#include "engine/run_plan.h"
#include "probe/adding_job.h"
#include "probe/column_texts.h"
#include "probe/file_entry.h"
#include "ui/cd_adding.h"
#include "ui/desktop_signals.h"
#include "ui/diagnostics_log.h"
#include "ui/dialog_events.h"
#include "ui/main_layout.h"
#include "ui/template_form.h"
#include "ui/ui_seams.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScreen;
class QScrollArea;
class SourceList;
class ElidedLabel;
class FileListModel;

// The background of a row in each state on a list of `palette`; invalid for
// the list's own.
QColor RowColour(EntryState state, const QPalette& palette);

class MainWindow : public QDialog {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr,
                              OutputTypeLister encoders = MediaLayerOutputTypes(),
                              UiSeams seams = NativeSeams());
  // Stops a run that is still going before anything it uses goes away.
  ~MainWindow() override;

  // The settings the controls have set; the next run is made from them.
  Settings& settings() { return settings_; }
  const EncoderCatalogue& encoders() const { return catalogue_; }
  const DiagnosticsLog& diagnostics() const { return *log_; }
  const ConversionControl& conversion() const { return control_; }
  UiSeams& seams() { return seams_; }
  QWidget* control(int id) const { return form_.control(id); }
  // What the controls lie on: the window's size, or the layout's smallest
  // when the window is smaller (then it scrolls).
  QWidget* page() const { return page_; }
  // The template's size in pixels: a first start's window is no smaller
  // where the screen has room.
  QSize templateSize() const { return form_.baseSize(); }
  SourceList* fileList() const { return list_; }
  FileListModel* fileModel() const { return model_; }
  const SortState& sortState() const { return sort_; }
  QAction* aboutAction() const { return aboutAction_; }
  QAction* addCdTracksAction() const { return addCdTracksAction_; }

  // Adds files and folders as if they had been dropped (also the program's
  // arguments). They are probed off this thread; rows appear as they are.
  void AddFiles(const QStringList& paths);
  // From the first path given until the last is probed or the adding is
  // cancelled.
  bool isAdding() const { return adding_.IsBusy() || addingTimer_.isActive(); }
  // "Add folder…", for the menus that offer it.
  QAction* addFolderAction() const { return addFolderAction_; }

  // A way of adding sources: it shows in the Add button's menu (the button
  // runs the only one directly) and at the top of the list's context menu,
  // and is enabled only while no run uses the rows.
  void AddSourceAction(QAction* action);
  QMenu* addMenu() const { return addMenu_; }
  // The list's context menu; other entries may be added to it.
  QMenu* listMenu() const { return listMenu_; }
  QAction* openOutputFolderAction() const { return openOutputAction_; }
  QAction* showLogAction() const { return showLogAction_; }

  // The texts of the progress area, as shown.
  QString statusText() const;

  // What a run's records become, always on this dialog's thread.
  void ShowRunStarted(const RunStart& start);
  void ShowRowNamed(const RowNamed& named);
  void ShowRowStarted(const RowStarted& started);
  // A paused run has nothing under way any more (or goes on).
  void ShowHolding(bool holding);
  void ShowProgress(const ProgressUpdate& update);
  void ShowRowFinished(const RowFinished& finished);
  void ShowRunFinished(const RunSummary& summary);
  OverwriteChoice AskOverwrite(const std::filesystem::path& outputPath);

  // The progress area's controls, as the records above set them.
  void SetFileProgress(uint32_t position);
  void SetFilePercentText(const QString& text);
  void SetTotalRange(uint32_t maximum);
  void SetTotalProgress(uint32_t position);
  void SetTotalPercentText(const QString& text);
  void SetStatusText(const QString& text);
  void SetFileCountText(const QString& text);
  void SetTimeTexts(const QString& elapsed, const QString& remaining, const QString& total);
  void RepaintRow(const FileEntry& entry);
  // A row under way shows how far it got in its tooltip.
  void SetRowProgress(const RowRef& entry, uint32_t position);
  void SetRowReason(const RowRef& entry, const QString& reason);

 public slots:
  void accept() override;  // OK and Enter
  void reject() override;  // Exit, Esc and the close box
  // Closes as Exit does, without the question about a run under way: the
  // system asked the program to end (SIGTERM and the like).
  void QuitWithoutAsking();

  void OnAdd();
  // Looks for an audio CD off this thread; its tracks become rows, or the
  // status line says why there are none.
  void OnAddCdTracks();
  void OnAddFolder();
  void OnCancelAdding();
  void OnRemove();
  void OnRemoveAll();
  void OnConvert();
  void OnPause();  // Pause, or Resume while paused
  void OnOptions();
  void OnAbout();
  void OnBrowseOutputFolder();
  void OnHeaderItemClick(int column);
  void OnOpenContainingFolder();  // of the current row's source
  void OnOpenOutputFolder();
  void OnShowLog();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void OnFormatChange(int index);
  void OnBitRateChange(int index);

 private:
  void OnInitDialog(const OutputTypeLister& encoders);
  void MakeWindowActions();
  void FillTargets(const OutputTypeLister& encoders);
  void SetUpList();
  void ShowIdleTexts();
  // Bars, percentages, counter and times as before any run.
  void ResetProgressTexts();
  // Rows were added or removed: texts about the list as it was go.
  void OnListChanged(bool removal);
  // "12 files, 48:10 of audio, about 310.2 MiB as FLAC" under the list.
  void ShowListTotals();
  void ConnectControls();
  // A setting changed: during a run the status line says once that it
  // applies to the next run.
  void OnSettingChanged();
  QWidget* MakePage();
  QScreen* PlacementScreen() const;
  void SizeWindow();
  // Size and corner for the settings file.
  void StoreWindowPlace();
  // The progress texts' colour, from the window's palette.
  void ApplyAccentColours();
  QColor OnRowBkColor(int row) const;
  // Why the row ended without its output in the last run; empty otherwise.
  QString RowReason(int row) const;
  // How far a row under way is in percent; -1 when nothing is known.
  int RowPercent(int row) const;
  // "Next run: /music/out/a.flac (convert)": the row's job in the plan the
  // next run would make now.
  QString RowPlanned(int row);
  // Add, Remove, Remove all, drops and sorting: only while no run uses the rows.
  bool ListCommandsEnabled() const;
  void UpdateListCommands();
  void MakeListMenus();
  void UpdateFolderActions();
  // Before closing: a run still going is cancelled and waited for, while this
  // thread keeps answering the worker's calls. False while a close is
  // already waiting.
  bool FinishRun();
  bool AskToQuit();
  void WaitForWorker();
  void FinishCdLookup();
  // Asks which release names the disc when several match, then settles it.
  void ChooseCdRelease(CdFound found);
  void SettleCdDisc(CdFound found, int releaseRow);
  void AddCdRows(const CdFound& found);
  // Cancels the run as the Cancel button does.
  void StopRun();
  // The rows the next run converts: all, or after a run that left some
  // unconverted, those if the user says so; nullopt when the user cancels.
  std::optional<EntryList> RowsToConvert();
  // Hands the run a request made from the settings as they are now.
  void StartRun(EntryList rows);
  bool OutputsFitOrAnyway(const RunPlan& plan);
  // What several of a run's records set alike.
  void ShowFilePosition(uint32_t position);  // the bar, and "%d%%" of position / 10
  void ShowTotal(uint32_t position, double totalSeconds);
  void ShowTimes(const RunTimes& times);
  // Convert or Cancel; never enabled while the dialog closes.
  void ShowConvertButton(int textId, bool enabled);
  // Says on the output folder's field when the outputs go beside their sources.
  void ShowOutputPlace();
  // A cancel was asked for: the button waits for the run's end.
  void ShowCancelRequested();
  // Takes the rows probed so far, and ends the adding once all are.
  void OnAddingTick();
  void ShowAddingProgress();
  void FinishAdding(const AddingJob::Outcome& outcome);
  void ShowCancelAdding(bool shown);
  QString StartFolder() const;

  UiSeams seams_;
  Settings settings_;
  EncoderCatalogue catalogue_;  // probed once, when the window is made
  std::shared_ptr<DiagnosticsLog> log_ = std::make_shared<DiagnosticsLog>();
  DialogEvents events_{*this};
  ConversionControl control_;  // after events_: stops first
  AddingJob adding_;
  SortState sort_;
  // Made while form_ builds the controls, so declared before it.
  QScrollArea* scroll_ = nullptr;
  QWidget* page_ = nullptr;  // holds the controls
  SourceList* list_ = nullptr;
  FileListModel* model_ = nullptr;
  QComboBox* formatCombo_ = nullptr;
  QComboBox* rateCombo_ = nullptr;
  QLabel* rateLabel_ = nullptr;
  QLineEdit* outputFolderEdit_ = nullptr;
  QPushButton* convertButton_ = nullptr;
  QProgressBar* fileBar_ = nullptr;
  QProgressBar* totalBar_ = nullptr;
  ElidedLabel* statusLabel_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* addCdTracksAction_ = nullptr;
  QAction* addFolderAction_ = nullptr;
  QMenu* addMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QAction* addSeparator_ = nullptr;
  QAction* removeAction_ = nullptr;
  QAction* removeAllAction_ = nullptr;
  QAction* openContainingAction_ = nullptr;
  QAction* openOutputAction_ = nullptr;
  QAction* showLogAction_ = nullptr;
  TemplateForm form_;
  std::unique_ptr<MainLayout> layout_;  // places form_'s controls


  // Waited for when the dialog goes: every drive command has a time-out.
  std::future<CdFound> cdLookup_;
  QTimer cdLookupPoll_;
  QTimer addingTimer_;
  QString statusBeforeAdding_;  // shown again when adding ends without a word to say
  bool convertWhenAdded_ = false;
  bool closing_ = false;
  QString baseTitle_;           // the title without a run's percentage
  DesktopSignals desktop_{QStringLiteral("zentavo.desktop")};
  bool askingToQuit_ = false;
  bool placed_ = false;
  bool quitWithoutAsking_ = false;
  bool changeNoted_ = false;  // the status line said a change waits for the next run
  // What the status line speaks of, so that the list's changes know which
  // texts have gone stale.
  enum class StatusShows { Ready, Run, RunEnd, AddMessage };
  StatusShows statusShows_ = StatusShows::Ready;
  // Reasons of the last run's failed, skipped and cancelled rows.
  std::map<const FileEntry*, std::pair<std::weak_ptr<const FileEntry>, QString>> rowReasons_;
  std::map<const FileEntry*, std::pair<std::weak_ptr<const FileEntry>, uint32_t>> rowProgress_;
  // Rows named and not yet ended, in the order named, with their status text.
  std::vector<std::pair<RowRef, QString>> rowsUnderWay_;
  bool lastRunLeftRows_ = false;  // failed or not started rows in the last run
  uint16_t runExistingFiles_ = 0;  // Settings::existingFiles when the run started
  bool runMeasures_ = false;       // the run measures loudness: its outputs carry gains
  std::optional<RunPlan> plan_;    // made when a row's plan is first asked for
  std::vector<std::pair<RowRef, std::filesystem::path>> convertedOutputs_;
  bool cueTracksUntilClosed_ = false;  // "Yes to All" to a disc image's question
  size_t alreadyListed_ = 0;  // files of this add left out as listed already
};

// The status line when a setting changes during a run.
inline constexpr const char* kChangesApplyToNextRun = QT_TRANSLATE_NOOP("MainWindow", "changes apply to the next run");

// The question asked when the window is closed during a run.
inline constexpr const char* kQuitDuringRunQuestion = QT_TRANSLATE_NOOP("MainWindow", "A conversion is running. Cancel it and quit?");

// When the desktop has nothing that opens a folder (no file manager).
inline constexpr const char* kNoFileManager = QT_TRANSLATE_NOOP("MainWindow", "Nothing on this desktop opens folders; the folder is %1");
