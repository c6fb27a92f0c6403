#include "engine/run_conversion.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "app/known_folders.h"
#include "codecs/decoded_audio_check.h"
#include "codecs/file_copy.h"
#include "codecs/loudness_meter.h"
#include "codecs/soundfont.h"
#include "codecs/wav_gain.h"
#include "codecs/wav_header.h"
#include "engine/album_book.h"
#include "engine/library_sync.h"
#include "engine/name_pattern.h"
#include "engine/output_path.h"
#include "engine/overlapped_row.h"
#include "engine/cd_rip_report.h"
#include "engine/playlist.h"
#include "engine/progress.h"
#include "engine/row_job.h"
#include "engine/row_loudness.h"
#include "engine/row_status.h"
#include "engine/row_turns.h"
#include "engine/run_pause.h"
#include "engine/run_plan.h"
#include "engine/run_report.h"
#include "engine/run_clock.h"
#include "engine/run_events.h"
#include "engine/run_texts.h"
#include "engine/source_uses.h"
#include "engine/stages.h"
#include "engine/unfinished_file.h"
#include "probe/file_entry.h"
#include "tags/loudness_tags.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFileMode = 0600;

// The length of the audio in a complete intermediate WAV file.
std::optional<double> WavSeconds(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::error_code error;
  const uint64_t size = fs::file_size(path, error);
  WavLayout layout;
  const bool read = !error && ReadWavLayout(file, size, layout) == WavHeaderError::None;
  std::fclose(file);
  if (!read || layout.blockAlign == 0 || layout.sampleRate == 0) return std::nullopt;
  return static_cast<double>(layout.dataBytes / layout.blockAlign) / layout.sampleRate;
}

// What the tag reader left out or repaired, said with the row's end even
// when nothing of the tags could be written.
std::string TagNotes(const TagRecord& tags) {
  std::string notes;
  for (const std::string& notice : tags.notices) notes += (notes.empty() ? "" : "; ") + notice;
  return notes;
}

std::string JoinRemarks(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "; " + second;
}

// What a lane keeps from one row to the next.
struct LaneState {
  SoundFontCache soundFonts;                  // loaded at the lane's first MIDI row
  std::map<std::string, bool> preparedDrives;  // its CD drives, spun up once per run
};

// Where a row under way stands. It moves down this list, except that a
// parked row goes back to converting when its album's gain is known.
enum class RowPhase {
  Settling,         // its name, folder and question, in its turn
  Converting,       // its stages
  Parked,           // measured, its intermediate file kept for its album's one gain
  WaitingForAlbum,  // complete under its partial name until its album's tags come
  UpToDate,         // ended: its output was newer than its source
};

// What the worker knows of one row under way.
struct RowWork {
  size_t index = 0;
  RowJob job;
  RunProgress::Row* progress = nullptr;
  TagRecord tags;          // the source's, when they are copied
  std::optional<TagRecord> sourceTags;  // read once, for names, playlist and copy
  RowPhase phase = RowPhase::Settling;
  std::optional<double> decodedSeconds;  // of the intermediate file, once complete
  bool readBack = false;   // the output read back whole before it took its name
  std::string remark;      // why a converted row lacks something (its tags)
  bool replacing = false;  // the output goes over an existing object
  std::unique_ptr<LoudnessMeter> meter;       // measures the first stage's PCM
  std::optional<LoudnessFigures> loudness;    // the output's, once measured
  std::optional<UnfinishedFile> waitingFile;  // WaitingForAlbum: the file
  CdTrackChecks cdChecks;                     // a CD track's checksums and verdict
  double gainDb = 0;       // the plain gain its samples got
  std::optional<double> outputSeconds;  // the output's length as it reads back
};

using ParkedRow = std::unique_ptr<RowWork>;

// A run: every row converted by one of a few lanes, each a thread taking the
// next row in list order. What must stay in list order does: output names
// (a numbered name goes to the later row) and the overwrite questions, one at
// a time; the rows of one CD drive stay in one lane, one after another.
class Run {
 public:
  Run(const RunRequest& request, RunEvents* events, std::atomic<RunState>& state)
      : request_(request),
        events_(events),
        state_(state),
        rows_(request.rows),
        progress_(TotalSeconds(request.rows)),
        turns_(request.rows),
        report_(request.rows, request.keepGoing),
        rowProgress_(request.rows.size(), nullptr),
        accurateRip_(request.cd.lookup ? std::make_unique<AccurateRipDatabase>(request.cd.accurateRipUrl) : nullptr) {}

  void Execute() {
    Start();
    const size_t wanted = std::clamp<size_t>(request_.lanes, 1, kMaxLanes);
    const size_t lanes = std::max<size_t>(1, std::min(wanted, rows_.size()));
    if (request_.pause) request_.pause->SetLanes(lanes);
    std::vector<std::thread> others;
    for (size_t lane = 1; lane < lanes; ++lane) {
      try {
        others.emplace_back([this, lane] { Lane(lane); });
      } catch (...) {
        // No thread to be had: the lanes there are do the work.
        if (request_.pause)
          for (size_t missing = lane; missing < lanes; ++missing) request_.pause->LaneLeft();
        break;
      }
    }
    std::thread publisher;
    try {
      publisher = std::thread([this] { Publisher(); });
    } catch (...) {
      // Without it the run goes on unwatched; its rows still end as they should.
    }
    Lane(0);
    for (std::thread& lane : others) lane.join();
    EncodeParkedRest();
    {
      std::lock_guard lock(publishMutex_);
      lanesDone_ = true;
    }
    publishWake_.notify_all();
    if (publisher.joinable()) publisher.join();
    Finish();
  }

 private:
  static double TotalSeconds(const EntryList& rows) {
    double total = 0;
    for (const auto& entry : rows) total += entry->duration;
    return total;
  }

  void Start() {
    for (const auto& entry : rows_) entry->state = EntryState::Pending;
    // A cancel pressed before this thread got going must not be lost.
    RunState idle = RunState::Idle;
    state_.compare_exchange_strong(idle, RunState::Running);
    remembered_ = request_.overwrite;
    // Every name and action before the first byte: what the lanes then do
    // cannot change them.
    plan_ = request_.plan && request_.plan->jobs.size() == rows_.size() ? *request_.plan : MakeRunPlan(request_);
    // What the sources look like now: one that changes during the run stays.
    if (request_.library.trashSources) uses_.emplace(rows_);
    clock_.Start();
    if (events_) {
      events_->OnRunStarted({progress_.totalSeconds(), rows_.size()});
      events_->OnPlanned(plan_);
    }

    // The intermediate files live in a folder of this run's own inside the
    // requested one; leftovers of killed runs there go first.
    std::string reason;
    fs::path base = request_.intermediateFolder;
    if (base.empty()) base = TemporaryFolder(reason);
    if (base.empty()) {
      privateFolderReason_ = reason;
      return;
    }
    SweepLeftovers(base);
    privateFolder_ = PrivateFolder::Create(base, reason);
    if (!privateFolder_) privateFolderReason_ = reason;
    if (request_.loudness.mode != LoudnessMode::Album) return;
    const std::vector<AlbumKey>& keys = plan_.albumKeys;
    albums_.emplace(keys);
    if (request_.loudness.normalizeLufs) parked_.emplace(keys);
  }

  // Each row its own intermediate file: "intermediate-<row>.wav".
  fs::path IntermediatePath(size_t index) const {
    return privateFolder_->IntermediatePath(index);
  }

  // Shows the board and the clock once per period until the lanes are done;
  // the rows themselves only store their positions.
  void Publisher() {
    std::unique_lock lock(publishMutex_);
    while (!publishWake_.wait_for(lock, std::chrono::milliseconds(kClockPeriodMs), [this] { return lanesDone_; })) {
      lock.unlock();
      Publish();
      lock.lock();
    }
  }

  void Publish() {
    if (events_ == nullptr) return;
    // A row's end and a snapshot never cross: no update shows a row that
    // was already reported finished.
    std::lock_guard lock(emitMutex_);
    ProgressUpdate update = progress_.Snapshot();
    update.times = estimate_.Next(clock_.Elapsed(), update.workDone, update.totalSeconds);
    events_->OnProgress(update);
  }

  void Lane(size_t lane) {
    LaneState state;
    try {
      for (;;) {
        HoldWhilePaused();
        const std::optional<size_t> index = turns_.Take(lane, state_ == RunState::CancelRequested);
        if (!index) break;
        RunRow(*index, state);
      }
    } catch (...) {
      // Nothing leaves a lane; the rows it did not take are given up.
      turns_.Stop();
    }
    if (request_.pause) request_.pause->LaneLeft();
  }

  // A paused run takes no new row; once nothing is under way, its clock
  // stops too. A lane with no row left to take does not wait.
  void HoldWhilePaused() {
    if (!request_.pause || !turns_.AnyLeft()) return;
    request_.pause->Hold([this] { return state_ == RunState::CancelRequested || !turns_.AnyLeft(); },
                         [this](bool idle) {
                           idle ? clock_.Pause() : clock_.Resume();
                           if (events_) events_->OnHolding(idle);
                         });
  }

  // Whatever happens to a row, later rows must not wait for its turn.
  struct TurnGuard {
    RowTurns& turns;
    size_t index;
    ~TurnGuard() { turns.Pass(index); }
  };

  void RunRow(size_t index, LaneState& lane) {
    FileEntry& entry = *rows_[index];
    ParkedRow work = std::make_unique<RowWork>();
    work->index = index;
    const TurnGuard guard{turns_, index};
    StageJob& stage = work->job.stage;
    stage.entry = &entry;
    stage.encoder = request_.encoder;
    stage.soundFontPath = request_.soundFontPath;
    stage.runState = &state_;
    stage.soundFonts = &lane.soundFonts;
    if (entry.decoder == SourceDecoder::CdAudio) {
      stage.cdDrivePrepared = &lane.preparedDrives[entry.cdDevice];
      stage.cdRead = request_.cd.read;
      work->cdChecks.database = accurateRip_.get();
      stage.cdChecks = &work->cdChecks;
    }
    work->progress = &progress_.Begin(rows_[index]);
    stage.progress = work->progress;
    rowProgress_[index] = work->progress;
    if (request_.loudness.Measures()) {
      // The true peak costs four times the rest of the measure; only the
      // normalising limit needs it. Gain tags carry the sample peak, and
      // no tag holds the range.
      work->meter = std::make_unique<LoudnessMeter>(request_.loudness.normalizeLufs.has_value(), /*range=*/false);
      stage.loudness = work->meter.get();
    }

    RowStatus status = RowStatus::Failed("unexpected failure");
    try {
      status = ConvertRow(*work);
    } catch (const std::exception& e) {
      status = RowStatus::Failed(e.what());
    } catch (...) {
    }
    turns_.Pass(index);
    if (status.GoesOn() && work->phase == RowPhase::Parked) {
      Park(std::move(work));
      return;
    }
    EndRowWork(*work, status);
    if (parked_)
      if (auto closed = parked_->RowEnded(index, std::nullopt)) EncodeAlbum(*closed);
  }

  // A row whose stages are behind it: its album's, or its own end.
  void EndRowWork(RowWork& work, const RowStatus& status) {
    const size_t index = work.index;
    RowResult outcome = status.Result();
    // A row that finished keeps its outcome; any other ends as canceled.
    if (state_ == RunState::CancelRequested && outcome != RowResult::Converted)
      outcome = RowResult::Canceled;
    if (outcome == RowResult::Converted && work.phase == RowPhase::WaitingForAlbum) {
      // A long album would otherwise hold a descriptor per row until its end.
      if (work.waitingFile) work.waitingFile->Close(privateFolder_ ? privateFolder_->path() : fs::path());
      WaitingRow waiting{index,       work.job.outputPath,  std::move(work.waitingFile), work.replacing, std::move(work.tags),
                         std::move(work.meter), work.remark, work.gainDb, work.decodedSeconds, work.readBack, work.loudness};
      if (auto closed = albums_->RowEnded(index, std::move(waiting))) CloseAlbum(*closed);
      return;
    }
    RowEnd end{work.job.outputPath, outcome == RowResult::Converted ? work.remark : status.Reason(),
               work.phase == RowPhase::UpToDate,
               work.decodedSeconds, work.loudness, work.readBack};
    EndRow(index, outcome, std::move(end));
    if (albums_)
      if (auto closed = albums_->RowEnded(index, std::nullopt)) CloseAlbum(*closed);
  }

  // A measured row waits, its intermediate file kept, for the rest of its
  // album; the lane goes on with the next row.
  void Park(ParkedRow work) {
    // The lane's own; only the first stage reads them.
    work->job.stage.soundFonts = nullptr;
    work->job.stage.cdDrivePrepared = nullptr;
    const size_t index = work->index;
    if (auto closed = parked_->RowEnded(index, std::move(work))) EncodeAlbum(*closed);
  }

  // An album's rows all measured (or ended otherwise): one gain for all of
  // them, from the loudness of the rows measured, then each scaled and
  // encoded in this lane.
  void EncodeAlbum(ClosedAlbumOf<ParkedRow>& album) {
    std::vector<const LoudnessMeter*> meters;
    for (const ParkedRow& work : album.rows) meters.push_back(work->meter.get());
    std::optional<Normalization> gain;
    if (const auto figures = LoudnessMeter::Combined(meters); figures && figures->Measurable())
      gain = NormalizationFor(*figures, *request_.loudness.normalizeLufs);
    std::vector<RowStatus> statuses(album.rows.size(), RowStatus::Canceled());
    for (size_t i = 0; i < album.rows.size(); ++i)
      if (state_ != RunState::CancelRequested) statuses[i] = EncodeParked(*album.rows[i], gain);
    if (gain) HoldAlbumGain(album, statuses);
    for (size_t i = 0; i < album.rows.size(); ++i) {
      RemoveIntermediate(album.rows[i]->job.stage);
      EndRowWork(*album.rows[i], statuses[i]);
    }
  }

  // The album's lossy outputs, measured together, meet its target, or are
  // all written again (see HoldAlbumNormalization).
  void HoldAlbumGain(ClosedAlbumOf<ParkedRow>& album, std::vector<RowStatus>& statuses) {
    const SecondStage stage = FindSecondStage(request_.encoder.target);
    std::vector<AlbumRowWritten> written;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < album.rows.size(); ++i) {
      RowWork& work = *album.rows[i];
      if (!statuses[i].GoesOn() || !work.meter || !work.waitingFile) continue;
      written.push_back({WrittenLoudnessOf(work, stage, work.waitingFile->path()),
                         {work.meter, work.loudness, work.remark, work.gainDb}});
      indexes.push_back(i);
    }
    const std::vector<std::string> failures = HoldAlbumNormalization(written, *request_.loudness.normalizeLufs);
    for (size_t k = 0; k < indexes.size(); ++k)
      if (!failures[k].empty()) statuses[indexes[k]] = RowStatus::Failed(failures[k]);
  }

  RowStatus EncodeParked(RowWork& work, const std::optional<Normalization>& gain) {
    work.phase = RowPhase::Converting;
    if (gain) {
      std::string reason;
      if (!ScaleWavSamples(work.job.stage.intermediatePath, std::pow(10.0, gain->gainDb / 20), reason))
        return RowStatus::Failed(reason);
      work.gainDb = gain->gainDb;
      if (work.loudness) work.loudness = Scaled(*work.loudness, gain->gainDb);
      work.remark = JoinRemarks(work.remark, NormalizedText(*gain) + " with its album");
    }
    SetState(work.index, EntryState::Encoding);
    return EndStages(work, RunSecondStage(work));
  }

  // Albums that still wait when the lanes have taken every row they will
  // (a failure stopped the run, or a cancel): their measured rows end here.
  void EncodeParkedRest() {
    if (!parked_) return;
    for (auto& album : parked_->CloseRest()) EncodeAlbum(album);
  }

  // What a row ends with besides its result.
  struct RowEnd {
    fs::path output;
    std::string reason;  // the remarks of a converted row
    bool upToDate = false;
    std::optional<double> decodedSeconds;
    std::optional<LoudnessFigures> loudness;
    bool readBack = false;
  };

  // Tells everyone how row `index` ended.
  void EndRow(size_t index, RowResult outcome, RowEnd end) {
    FileEntry& entry = *rows_[index];
    const bool upToDate = end.upToDate;
    std::string& reason = end.reason;
    const fs::path& outputPath = end.output;
    if (outcome != RowResult::Converted && !upToDate) report_.Drop(index);  // an album row that never got its name
    if (outcome == RowResult::Canceled) reason = run_text::kCanceled;
    else if (outcome == RowResult::Failed && reason.empty()) reason = "unknown failure";
    const std::string trashed = TrashSources(index, outcome == RowResult::Converted, end);
    if (outcome == RowResult::Converted) reason = JoinRemarks(reason, trashed);
    if (report_.Count(entry, outcome, reason, upToDate)) {
      turns_.Stop();
      if (request_.pause) request_.pause->Wake();  // lanes held by a pause have nothing left to take
    }
    cdRips_.Ended(index, outcome == RowResult::Converted ? outputPath : fs::path());

    RowFinished finished;
    finished.entry = rows_[index];
    finished.result = outcome;
    finished.reason = reason;
    if (outcome == RowResult::Converted) {
      finished.output = outputPath;
      finished.remarks = reason;
      std::error_code unknown;
      finished.bytesWritten = fs::file_size(outputPath, unknown);
      if (unknown) finished.bytesWritten = 0;
      finished.decodedSeconds = end.decodedSeconds;
      finished.loudness = end.loudness;
      finished.readBack = end.readBack;
      finished.pcmCompared = end.readBack && request_.encoder.flacVerify &&
                             (request_.encoder.target == AudioFormat::Flac ||
                              request_.encoder.target == AudioFormat::WavPack);
    }
    std::lock_guard lock(emitMutex_);
    progress_.End(*rowProgress_[index], outcome == RowResult::Converted, finished);
    entry.state = FinalState(outcome);
    if (events_) events_->OnRowFinished(finished);
  }

  // The rows of an album whose last row has ended get their tags and real
  // names together; in a cancelled run an incomplete album's rows go.
  void CloseAlbum(ClosedAlbum& album) {
    const bool discard = !album.complete && state_ == RunState::CancelRequested;
    std::optional<LoudnessFigures> figures = AlbumFigures(album);
    // Normalised by album, every row got the album's one gain.
    if (figures && !album.rows.empty()) figures = Scaled(*figures, album.rows.front().gainDb);
    const AudioFormat target = request_.encoder.target;
    for (WaitingRow& row : album.rows) {
      if (discard) {
        row.file->Discard();
        RowEnd canceled;
        canceled.output = row.outputPath;
        EndRow(row.index, RowResult::Canceled, std::move(canceled));
        continue;
      }
      std::string note;
      if (figures) AddAlbumLoudnessTags(row.tags, target, *figures);
      else if (!album.complete) note = loudness_text::kNoAlbumGain;
      if (!row.tags.Empty()) note = JoinRemarks(note, CopyTags(target, row.file->path(), row.outputPath, row.tags));
      std::string reason;
      if (!row.file->Commit(row.replacing, reason)) {
        RowEnd failed;
        failed.output = row.outputPath;
        failed.reason = reason;
        EndRow(row.index, RowResult::Failed, std::move(failed));
        continue;
      }
      EndRow(row.index, RowResult::Converted,
             {row.outputPath, JoinRemarks(row.remark, note), false, row.decodedSeconds, row.loudness, row.readBack});
    }
  }

  void SetState(size_t index, EntryState state) {
    rows_[index]->state = state;
    if (events_) events_->OnRowState(rows_[index], state);
  }

  // The output folder (with its parents) is made when a row needs it (kept
  // layouts add folders below it); leftovers there go once per run.
  // Called only in a row's turn.
  bool PrepareFolder(const fs::path& folder, std::string& reason) {
    if (!MakeOutputFolder(folder, reason)) return false;
    if (swept_.insert(folder.lexically_normal().string()).second) SweepLeftovers(folder);
    return true;
  }

  // The row's planned name and action, carried out in list order: the
  // notice of a numbered name, the folder, and the question when the plan
  // leaves one.
  RowStatus SettleOutput(RowWork& work) {
    const PlannedJob& job = plan_.jobs[work.index];
    turns_.WaitForTurn(work.index);
    if (job.action == PlannedAction::Refuse) return RowStatus::Failed(job.reason);
    work.job.outputPath = job.output;
    work.job.stage.outputPath = job.output;
    if (job.action == PlannedAction::SkipUpToDate) return SkipUpToDate(work);
    if (events_) {
      if (job.output != job.wanted) events_->OnNotice(NumberedNotice(job));
      events_->OnRowNamed({rows_[work.index], job.output, job.wanted});
    }
    if (job.action == PlannedAction::SkipExists) return RowStatus::Skipped(job.reason);
    std::string reason;
    if (!PrepareFolder(job.output.parent_path(), reason)) return RowStatus::Failed(reason);

    ConflictOutcome conflict = ConflictOutcome::GoOn;
    if (job.action == PlannedAction::Overwrite)
      work.replacing = true;  // asked to, or keeping a library in step
    else
      // Asks when the plan found something there, and when something came
      // since.
      conflict = SettleConflict(job.output, remembered_, [this](const fs::path& path) { return Ask(path); },
                                work.replacing, reason);
    // The question may have been answered by stopping the run, or another
    // lane's question was.
    if (state_ == RunState::CancelRequested) return RowStatus::Canceled();
    switch (conflict) {
      case ConflictOutcome::Skip: return RowStatus::Skipped(ExistsAndKeptText(job.output));
      case ConflictOutcome::Fail: return RowStatus::Failed(reason);
      case ConflictOutcome::GoOn: break;
    }
    turns_.Pass(work.index);
    return RowStatus::GoOn();
  }

  // The output stays as it is, listed in the playlist like a converted one.
  RowStatus SkipUpToDate(RowWork& work) {
    report_.Keep(work.index, work.job.outputPath, PlaylistItemOf(work, work.job.outputPath));
    work.phase = RowPhase::UpToDate;
    return RowStatus::Skipped(run_text::kUpToDate);
  }

  // Why the row got a number: an earlier row or a source has the name, or
  // the run keeps both and something is there.
  std::string NumberedNotice(const PlannedJob& job) const {
    std::error_code ignored;
    if (request_.overwrite == OverwriteChoice::KeepBoth && fs::exists(fs::symlink_status(job.wanted, ignored)))
      return KeptBesideText(job.wanted, job.output);
    return NumberedText(job.wanted, job.output);
  }

  // The run waits while the user answers: that time is not the run's.
  OverwriteChoice Ask(const fs::path& outputPath) {
    // A stopped run asks nothing more; the row ends canceled.
    if (events_ == nullptr || state_ == RunState::CancelRequested) return OverwriteChoice::Skip;
    struct Pause {
      RunClock& clock;
      explicit Pause(RunClock& c) : clock(c) { clock.Pause(); }
      ~Pause() { clock.Resume(); }
    } pause(clock_);
    return events_->AskOverwrite(outputPath);
  }

  // One row from top to bottom: its planned name and question, the first
  // stage, the loudness, the second stage, the tags, the read-back check
  // and the commit (or, normalised by album, the first stage and the
  // measure, the rest once its album's gain is known).
  RowStatus ConvertRow(RowWork& work) {
    SetState(work.index, EntryState::Decoding);
    const RowStatus settled = SettleOutput(work);
    if (!settled.GoesOn()) return settled;
    work.phase = RowPhase::Converting;

    if (events_) {
      events_->OnRowStarted({rows_[work.index], turns_.Shown(work.index), rows_.size()});
    }
    if (request_.copyTags) work.tags = SourceTags(work);

    if (parked_) return MeasureAndPark(work);
    if (!plan_.jobs[work.index].copyReason.empty()) return CopySource(work);
    return EndStages(work, OverlapsStages(request_) ? RunStagesOverlapped(work) : RunStagesInTurn(work));
  }

  // A source already as the target wants it: its bytes into the output,
  // then the tags as the run writes them.
  RowStatus CopySource(RowWork& work) {
    BeforeStage(work);
    std::string reason;
    std::optional<UnfinishedFile> unfinished = UnfinishedFile::Create(work.job.outputPath, reason);
    if (!unfinished) return RowStatus::Failed(reason);
    std::error_code error;
    if (!CopyFileContents(work.job.stage.entry->path, unfinished->path(), error))
      return RowStatus::Failed("cannot copy to " + work.job.outputPath.string() + ": " + error.message());
    work.progress->Report(kFileScale);
    std::string copied;
    if (!work.tags.Empty() || request_.encoder.tagForm.id3v23)
      copied = CopyTags(plan_.jobs[work.index].target, unfinished->path(), work.job.outputPath, work.tags);
    work.remark = JoinRemarks(work.remark, JoinRemarks(TagNotes(work.tags), copied));
    if (!unfinished->Commit(work.replacing, reason)) return RowStatus::Failed(reason);
    return RowStatus::GoOn();
  }

  // Normalised by album: the first stage and the measure, then the row waits
  // for its album's one gain.
  RowStatus MeasureAndPark(RowWork& work) {
    work.progress->RunStagesInTurn();
    RowStatus decoded = RunFirstStage(work);
    std::string reason;
    if (decoded.GoesOn() && work.meter && !ApplyLoudness(work, reason)) decoded = RowStatus::Failed(reason);
    if (!decoded.GoesOn()) {
      RemoveIntermediate(work.job.stage);
      return decoded;
    }
    work.progress->Report(kFirstStageEnd);
    work.phase = RowPhase::Parked;
    return RowStatus::GoOn();
  }

  // The output's place among the run's, once both stages are behind the row.
  RowStatus EndStages(RowWork& work, RowStatus encoded) {
    if (encoded.GoesOn()) work.decodedSeconds = WavSeconds(work.job.stage.intermediatePath);
    // An album normalised as one may be written again: its rows keep theirs till then.
    if (!parked_) RemoveIntermediate(work.job.stage);
    if (!encoded.GoesOn()) return encoded;

    report_.Keep(work.index, work.job.outputPath, PlaylistItemOf(work, work.job.outputPath));
    return RowStatus::GoOn();
  }

  const TagRecord& SourceTags(RowWork& work) {
    if (!work.sourceTags) {
      const std::shared_ptr<const TagRecord>& planned = plan_.jobs[work.index].tags;
      work.sourceTags = planned ? *planned : ReadSourceTags(*work.job.stage.entry);
    }
    return *work.sourceTags;
  }

  // What the playlist says of the row's output; nothing without a playlist.
  std::optional<PlaylistItem> PlaylistItemOf(RowWork& work, const fs::path& output) {
    if (request_.library.playlist.empty()) return std::nullopt;
    const TagRecord& tags = SourceTags(work);
    auto first = [&tags](const char* key) {
      const auto found = tags.fields.find(key);
      return found == tags.fields.end() || found->second.empty() ? std::string() : found->second.front();
    };
    std::error_code ignored;
    const FileEntry& entry = *work.job.stage.entry;
    const std::string title = first("TITLE");
    return PlaylistItem{fs::absolute(output, ignored), work.outputSeconds.value_or(entry.duration), first("ARTIST"),
                        title.empty() ? entry.name : title};
  }

  // The row's sources that no later row needs go to the trash once its
  // output has its real name; the remarks of those that stay.
  std::string TrashSources(size_t index, bool converted, const RowEnd& end) {
    if (!uses_) return {};
    const FileEntry& entry = *rows_[index];
    const bool wholeRead = !end.decodedSeconds || !ShortfallNote(*end.decodedSeconds, entry.duration);
    const TrashFn trash = [&end](const fs::path& source) {
      std::string why;
      return MoveSourceToTrash(source, end.output, why) ? std::string() : why;
    };
    std::string remarks;
    for (const SourceOutcome& source : uses_->RowEnded(index, converted, wholeRead, trash)) {
      // A row that was not converted says why itself.
      if (source.keptWhy.empty() || !converted) continue;
      remarks = JoinRemarks(remarks, source.path == entry.path ? source.keptWhy
                                                               : source.path.string() + ": " + source.keptWhy);
    }
    return remarks;
  }

  void WritePlaylistOfRun() {
    if (request_.library.playlist.empty() || state_ == RunState::CancelRequested) return;
    std::error_code ignored;
    report_.WritePlaylistFile(fs::absolute(request_.outputFolder / request_.library.playlist, ignored), events_);
  }

  RowStatus RunStagesInTurn(RowWork& work) {
    work.progress->RunStagesInTurn();
    const RowStatus decoded = RunFirstStage(work);
    if (!decoded.GoesOn()) return decoded;
    if (std::string reason; work.meter && !ApplyLoudness(work, reason)) return RowStatus::Failed(reason);
    work.progress->EndFirstStage();

    SetState(work.index, EntryState::Encoding);
    return RunSecondStage(work);
  }

  // The second stage reads the intermediate file while the first writes it.
  RowStatus RunStagesOverlapped(RowWork& work) {
    std::string reason;
    const FirstStageFn firstStage = PrepareFirstStage(work, reason);
    if (firstStage == nullptr) return RowStatus::Failed(reason);
    const SecondStage stage = FindSecondStage(request_.encoder.target);
    std::optional<UnfinishedFile> unfinished = CreateSecondTarget(work, stage, reason);
    if (!unfinished) return RowStatus::Failed(reason);

    SetState(work.index, EntryState::Encoding);
    OverlapOutcome both = RunOverlapped(work.job.stage, firstStage, stage.run, unfinished->path());
    if (both.secondFailedFirst) {
      if (work.job.stage.Canceled()) return RowStatus::Canceled();
      return RowStatus::Failed(both.secondReason.empty() ? "the encoder failed" : both.secondReason);
    }
    const RowStatus decoded = EndFirstStage(work, both.firstOk, std::move(both.firstReason));
    if (!decoded.GoesOn()) return decoded;
    if (work.meter && !ApplyLoudness(work, reason)) return RowStatus::Failed(reason);
    return EndSecondStage(work, stage, std::move(*unfinished), both.secondOk, std::move(both.secondReason));
  }

  // The intermediate file made and the first stage found; null when the row cannot go on.
  FirstStageFn PrepareFirstStage(RowWork& work, std::string& reason) {
    BeforeStage(work);
    if (!privateFolder_) {
      reason = privateFolderReason_;
      return nullptr;
    }
    const FirstStageFn firstStage = FindFirstStage(work.job.stage.entry->decoder);
    if (firstStage == nullptr) {
      reason = "no decoder reads this kind of file";
      return nullptr;
    }
    // A new file only this user can read; the back-end opens it by name
    // inside the run's private folder.
    work.job.stage.intermediatePath = IntermediatePath(work.index);
    RemoveIntermediate(work.job.stage);
    UniqueFd intermediate;
    if (!CreateExclusive(work.job.stage.intermediatePath, kPrivateFileMode, intermediate, reason))
      return nullptr;
    return firstStage;
  }

  RowStatus RunFirstStage(RowWork& work) {
    std::string reason;
    const FirstStageFn firstStage = PrepareFirstStage(work, reason);
    if (firstStage == nullptr) return RowStatus::Failed(reason);
    const bool ok = firstStage(work.job.stage, reason);
    return EndFirstStage(work, ok, std::move(reason));
  }

  // `said`: the stage's reason on failure, its note on success.
  RowStatus EndFirstStage(RowWork& work, bool ok, std::string said) {
    if (work.job.stage.cdChecks) cdRips_.Read(work.index, *work.job.stage.entry, work.cdChecks.report, ok, said);
    if (work.job.stage.Canceled()) return RowStatus::Canceled();
    if (!ok) return RowStatus::Failed(said.empty() ? "the decoder failed" : said);
    // A CD track's checksums and AccurateRip verdict travel with its tags.
    if (request_.copyTags) {
      for (auto& [key, values] : work.cdChecks.tags) work.tags.fields[key] = values;
    }
    // A stage that succeeds with words (a source shorter than it says) gives the row its remark.
    work.remark = std::move(said);
    return RowStatus::GoOn();
  }

  // The measured loudness, and on request the samples scaled to the target.
  bool ApplyLoudness(RowWork& work, std::string& reason) {
    TrackLoudness track = MeasuredTrack(*work.meter);
    work.remark = JoinRemarks(work.remark, track.remark);
    // An album's gain waits for its every row.
    if (track.figures && request_.loudness.normalizeLufs && !parked_) {
      const Normalization normalization = NormalizationFor(*track.figures, *request_.loudness.normalizeLufs);
      if (!ScaleWavSamples(work.job.stage.intermediatePath, std::pow(10.0, normalization.gainDb / 20), reason))
        return false;
      track.figures = Scaled(*track.figures, normalization.gainDb);
      work.remark = JoinRemarks(work.remark, NormalizedText(normalization));
    }
    work.loudness = track.figures;
    return true;
  }

  // The file the second stage writes beside the output; the output's name
  // appears only once the file is complete.
  std::optional<UnfinishedFile> CreateSecondTarget(const RowWork& work, const SecondStage& stage,
                                                   std::string& reason) {
    if (stage.run == nullptr) {
      reason = "no encoder makes this target";
      return std::nullopt;
    }
    return UnfinishedFile::Create(work.job.outputPath, reason);
  }

  RowStatus RunSecondStage(RowWork& work) {
    BeforeStage(work);
    const SecondStage stage = FindSecondStage(request_.encoder.target);
    std::string reason;
    std::optional<UnfinishedFile> unfinished = CreateSecondTarget(work, stage, reason);
    if (!unfinished) return RowStatus::Failed(reason);
    const bool ok = stage.run(work.job.stage, unfinished->path(), reason);
    return EndSecondStage(work, stage, std::move(*unfinished), ok, std::move(reason));
  }

  // `said`: the stage's reason on failure.
  RowStatus EndSecondStage(RowWork& work, const SecondStage& stage, UnfinishedFile unfinished, bool ok,
                           std::string said) {
    if (work.job.stage.Canceled()) return RowStatus::Canceled();
    if (!ok) return RowStatus::Failed(said.empty() ? "the encoder failed" : said);
    if (stage.mediaLayer) work.progress->Report(kFileScale);
    std::string reason;
    if (work.meter && !MeasureAsWritten(WrittenLoudnessOf(work, stage, unfinished.path()),
                                        {work.meter, work.loudness, work.remark, work.gainDb}, reason))
      return work.job.stage.Canceled() ? RowStatus::Canceled() : RowStatus::Failed(reason);
    if (work.meter) SetTrackLoudness(work.tags, request_.encoder.target, work.loudness);
    if (albums_) {
      // Read back now, while the decoded audio is there to compare with;
      // its tags and its name wait for the album's last row.
      if (!CheckEncodedAudio(work.job.stage, unfinished.path(), reason, &work.outputSeconds.emplace()))
        return RowStatus::Failed(reason);
      work.readBack = true;
      work.remark = JoinRemarks(work.remark, TagNotes(work.tags));
      work.waitingFile = std::move(unfinished);
      work.phase = RowPhase::WaitingForAlbum;
      return RowStatus::GoOn();
    }
    // Whatever completes the file before it takes its real name goes here.
    std::string copied;
    // ID3v2.3 asked for: the encoder's own 2.4 tag is rewritten even without tags.
    if (!work.tags.Empty() || request_.encoder.tagForm.id3v23)
      copied = CopyTags(request_.encoder.target, unfinished.path(), work.job.outputPath, work.tags);
    // The first stage's note (a source shorter than it says) comes first.
    work.remark = JoinRemarks(work.remark, JoinRemarks(TagNotes(work.tags), copied));
    // An output that does not read back whole is no conversion, tags and all.
    if (!CheckEncodedAudio(work.job.stage, unfinished.path(), reason, &work.outputSeconds.emplace()))
      return RowStatus::Failed(reason);
    work.readBack = true;
    if (!unfinished.Commit(work.replacing, reason)) return RowStatus::Failed(reason);
    return RowStatus::GoOn();
  }

  // How the row's output is measured once written, and written again should
  // its normalising not hold.
  WrittenLoudness WrittenLoudnessOf(RowWork& work, const SecondStage& stage, const fs::path& output) const {
    const std::optional<double> alone = parked_ ? std::nullopt : request_.loudness.normalizeLufs;
    return {request_.encoder.target, request_.loudness.normalizeLufs.has_value(), alone,
            work.job.stage.intermediatePath, output, [&work, stage, output](std::string& why) {
              StageJob again = work.job.stage;
              again.growing = nullptr;  // the intermediate file is complete now
              // A cancel would leave a shorter file: no conversion.
              return stage.run(again, output, why) && !again.Canceled();
            }};
  }

  // Tags go into the complete audio before it takes its name. Without them
  // the output is still a good conversion: the row stays converted, and this
  // returns the remark it ends with (empty when the tags went in).
  std::string CopyTags(AudioFormat target, const fs::path& writePath, const fs::path& outputPath,
                       const TagRecord& tags) {
    std::string error;
    if (WriteTags(writePath, target, tags, error, request_.encoder.tagForm)) return {};
    return "tags not copied to " + outputPath.string() + ": " + error;
  }

  void BeforeStage(const RowWork& work) const {
    if (request_.beforeStage) request_.beforeStage(work.index);
  }

  static void RemoveIntermediate(const StageJob& job) {
    if (job.intermediatePath.empty()) return;
    std::error_code ignored;
    fs::remove(job.intermediatePath, ignored);
  }

  void Finish() {
    if (albums_)
      for (ClosedAlbum& album : albums_->CloseRest()) CloseAlbum(album);
    // Its lock tells other runs' sweeps that the album files waiting are alive.
    privateFolder_.reset();
    WritePlaylistOfRun();
    for (const std::string& note : cdRips_.Write()) if (events_) events_->OnNotice(note);

    RunSummary summary;
    summary.tally = report_.Tally(state_ == RunState::CancelRequested);
    const RunTally& tally = summary.tally;
    const size_t ended = tally.converted + tally.skipped + tally.failed;
    summary.failures = report_.Failures();
    summary.allConverted = tally.converted == rows_.size();
    summary.totalSeconds = progress_.totalSeconds();
    // The publisher has ended: the estimate is this thread's alone now.
    summary.times = estimate_.Next(clock_.Elapsed(), progress_.Snapshot().workDone, summary.totalSeconds);
    if (!tally.canceled && !tally.stopped && ended == rows_.size()) {
      // Every row has ended: nothing remains, whatever whole seconds dropped.
      summary.times.remaining = 0;
      summary.times.total = summary.times.elapsed;
    }
    // Before the last word, so that a front end may start the next run as
    // soon as it has it: this thread touches nothing after it.
    state_ = RunState::Idle;
    if (events_) events_->OnRunFinished(summary);
  }

  const RunRequest& request_;
  RunEvents* events_;
  std::atomic<RunState>& state_;
  const EntryList& rows_;
  RunClock clock_;  // paused while a question holds a row
  RunEstimate estimate_;  // the publisher's, under emitMutex_, until it ends
  std::optional<PrivateFolder> privateFolder_;
  std::string privateFolderReason_;
  RunProgress progress_;

  // The publisher's wake-up at the end of the run.
  std::mutex publishMutex_;
  std::condition_variable publishWake_;
  bool lanesDone_ = false;
  // Held while a snapshot or a row's end goes out, so they keep their order.
  std::mutex emitMutex_;

  RunPlan plan_;
  RowTurns turns_;
  RunReport report_;
  CdRipRecorder cdRips_;  // each disc's log and sheet
  std::vector<RunProgress::Row*> rowProgress_;  // each row's, once taken up
  std::optional<AlbumBook<WaitingRow>> albums_;  // album gain: rows wait for their names
  std::optional<AlbumBook<ParkedRow>> parked_;   // album normalising: rows wait to be encoded
  std::optional<SourceUses> uses_;  // with the trash: which rows still need which source
  // The AccurateRip answers of the run's discs; null when nothing is looked up.
  std::unique_ptr<AccurateRipDatabase> accurateRip_;

  // Touched only by the row whose turn it is.
  std::set<std::string> swept_;
  OverwriteChoice remembered_ = OverwriteChoice::Ask;
};

}  // namespace

void RunConversion(const RunRequest& request, RunEvents* events, std::atomic<RunState>& state) {
  try {
    Run(request, events, state).Execute();
  } catch (...) {
    // Nothing may leave the worker; the front end must still hear the end.
    state = RunState::Idle;
    if (events == nullptr) return;
    RunSummary summary;
    summary.tally.stopped = true;
    summary.failures.push_back("the run stopped: out of memory or threads");
    try {
      events->OnRunFinished(summary);
    } catch (...) {
    }
  }
}
