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
#include "codecs/loudness_meter.h"
#include "codecs/soundfont.h"
#include "codecs/wav_gain.h"
#include "engine/album_book.h"
#include "engine/library_sync.h"
#include "engine/name_pattern.h"
#include "engine/output_path.h"
#include "engine/overlapped_row.h"
#include "engine/playlist.h"
#include "engine/progress.h"
#include "engine/row_job.h"
#include "engine/row_loudness.h"
#include "engine/run_clock.h"
#include "engine/run_events.h"
#include "engine/run_texts.h"
#include "engine/stages.h"
#include "engine/unfinished_file.h"
#include "probe/file_entry.h"
#include "tags/loudness_tags.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace fs = std::filesystem;

std::string ConvertingText(const fs::path& source, const fs::path& output) {
  return "Converting " + source.string() + " to " + output.string();
}

std::string FileCountText(size_t row, size_t rows) {
  return std::to_string(row) + " / " + std::to_string(rows);
}

std::string NumberedText(const fs::path& wanted, const fs::path& output) {
  return wanted.filename().string() + " is a source or an earlier output of this run; writing " +
         output.filename().string() + " instead";
}

std::string FailureText(const fs::path& source, const std::string& reason) {
  return source.string() + ": " + reason;
}

std::string EndOfRunText(const RunTally& tally) {
  const char* word = tally.canceled ? run_text::kCanceled : tally.stopped ? "stopped" : run_text::kDone;
  // After a failure the rows left are worth a word; after a cancel the user
  // knows.
  const size_t ended = tally.converted + tally.skipped + tally.failed;
  const size_t left = tally.stopped && !tally.canceled && tally.rows > ended ? tally.rows - ended : 0;
  const std::pair<size_t, const char*> counts[] = {
      {tally.skipped, " skipped"}, {tally.failed, " failed"}, {left, " not started"}};
  std::string text = std::string(word) + ": " + std::to_string(tally.converted) + " converted";
  for (const auto& [count, what] : counts) {
    if (count == 0) continue;
    text += ", " + std::to_string(count) + what;
    if (&count == &counts[0].first && tally.upToDate > 0) text += " (" + std::to_string(tally.upToDate) + " up to date)";
  }
  return text;
}

namespace {

constexpr mode_t kPrivateFileMode = 0600;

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

// What the worker knows of one row under way.
struct RowWork {
  size_t index = 0;
  RowJob job;
  RunProgress::Row* progress = nullptr;
  TagRecord tags;          // the source's, when they are copied
  std::optional<TagRecord> sourceTags;  // read once, for names, playlist and copy
  bool upToDate = false;   // skipped: its output is newer than its source
  std::string remark;      // why a converted row lacks something (its tags)
  bool replacing = false;  // the output goes over an existing object
  bool reserved = false;   // the output's name is held for this row
  bool settled = false;    // its name and question are behind it
  std::unique_ptr<LoudnessMeter> meter;       // measures the first stage's PCM
  std::optional<LoudnessFigures> loudness;    // the output's, once measured
  std::optional<UnfinishedFile> waitingFile;  // complete, waiting for its album
  CdTrackChecks cdChecks;                     // a CD track's checksums and verdict
  bool parked = false;     // measured, waiting for its album's gain to encode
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
        taken_(request.rows.size(), false),
        settled_(request.rows.size(), false),
        rowProgress_(request.rows.size(), nullptr),
        playlistItems_(request.rows.size()),
        accurateRip_(request.cd.lookup ? std::make_unique<AccurateRipDatabase>(request.cd.accurateRipUrl) : nullptr) {}

  void Execute() {
    Start();
    const size_t wanted = std::clamp<size_t>(request_.lanes, 1, kMaxLanes);
    const size_t lanes = std::max<size_t>(1, std::min(wanted, rows_.size()));
    std::vector<std::thread> others;
    for (size_t lane = 1; lane < lanes; ++lane) {
      try {
        others.emplace_back([this, lane] { Lane(lane); });
      } catch (...) {
        break;  // no thread to be had: the lanes there are do the work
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
    for (const auto& entry : rows_) {
      entry->state = EntryState::Pending;
      paths_.AddSource(entry->path);
    }
    // A cancel pressed before this thread got going must not be lost.
    RunState idle = RunState::Idle;
    state_.compare_exchange_strong(idle, RunState::Running);
    remembered_ = OverwriteChoice::Ask;
    clock_.Start();
    if (events_) events_->OnRunStarted({progress_.totalSeconds(), rows_.size()});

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
    const std::vector<AlbumKey> keys = AlbumKeys(rows_, request_.loudness.albumByFolder);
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
      while (const std::optional<size_t> index = TakeRow(lane)) RunRow(*index, state);
    } catch (...) {
      // Nothing leaves a lane; the rows it did not take are given up.
      std::lock_guard lock(mutex_);
      stopped_ = true;
      GiveUpLocked();
    }
  }

  // The next row this lane may take, in list order; none once the run stops.
  std::optional<size_t> TakeRow(size_t lane) {
    std::lock_guard lock(mutex_);
    if (stopped_ || state_ == RunState::CancelRequested) {
      GiveUpLocked();
      return std::nullopt;
    }
    for (size_t i = next_; i < rows_.size(); ++i) {
      if (taken_[i]) continue;
      const FileEntry& entry = *rows_[i];
      if (entry.decoder == SourceDecoder::CdAudio) {
        // A drive reads one track at a time: its rows stay in the lane that
        // took the first of them.
        const auto owner = driveLanes_.try_emplace(entry.cdDevice, lane).first;
        if (owner->second != lane) continue;
      }
      taken_[i] = true;
      while (next_ < rows_.size() && taken_[next_]) ++next_;
      return i;
    }
    return std::nullopt;
  }

  // Rows nobody will take no longer hold up the names of later ones.
  void GiveUpLocked() {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (!taken_[i]) settled_[i] = true;
    AdvanceTurnLocked();
    turnChanged_.notify_all();
  }

  void AdvanceTurnLocked() {
    while (turn_ < rows_.size() && settled_[turn_]) ++turn_;
  }

  // Output names and questions go in list order: a row waits until every
  // earlier row has settled its own.
  void WaitForTurn(size_t index) {
    std::unique_lock lock(mutex_);
    turnChanged_.wait(lock, [&] { return turn_ >= index; });
  }

  void PassTurn(RowWork& work) {
    if (work.settled) return;
    work.settled = true;
    std::lock_guard lock(mutex_);
    settled_[work.index] = true;
    AdvanceTurnLocked();
    turnChanged_.notify_all();
  }

  // Whatever happens to a row, later rows must not wait for its turn.
  struct TurnGuard {
    Run& run;
    const ParkedRow& work;
    ~TurnGuard() {
      if (work) run.PassTurn(*work);
    }
  };

  void RunRow(size_t index, LaneState& lane) {
    FileEntry& entry = *rows_[index];
    ParkedRow work = std::make_unique<RowWork>();
    work->index = index;
    const TurnGuard guard{*this, work};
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

    std::string reason;
    RowResult outcome = RowResult::Failed;
    try {
      outcome = ConvertRow(*work, reason);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
      reason = "unexpected failure";
    }
    PassTurn(*work);
    if (outcome == RowResult::Converted && work->parked) {
      Park(std::move(work));
      return;
    }
    EndRowWork(*work, outcome, std::move(reason));
    if (parked_)
      if (auto closed = parked_->RowEnded(index, std::nullopt)) EncodeAlbum(*closed);
  }

  // A row whose stages are behind it: its album's, or its own end.
  void EndRowWork(RowWork& work, RowResult outcome, std::string reason) {
    const size_t index = work.index;
    // A row that finished keeps its outcome; any other ends as canceled.
    if (state_ == RunState::CancelRequested && outcome != RowResult::Converted)
      outcome = RowResult::Canceled;
    if (outcome == RowResult::Converted && work.waitingFile) {
      WaitingRow waiting{index,       work.job.outputPath,  std::move(work.waitingFile), work.replacing, std::move(work.tags),
                         std::move(work.meter), work.remark, work.gainDb};
      if (auto closed = albums_->RowEnded(index, std::move(waiting))) CloseAlbum(*closed);
      return;
    }
    EndRow(index, outcome, outcome == RowResult::Converted ? work.remark : reason, work.job.outputPath,
           work.reserved, work.upToDate);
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
    std::vector<RowResult> outcomes(album.rows.size(), RowResult::Canceled);
    std::vector<std::string> reasons(album.rows.size());
    for (size_t i = 0; i < album.rows.size(); ++i)
      if (state_ != RunState::CancelRequested) outcomes[i] = EncodeParked(*album.rows[i], gain, reasons[i]);
    if (gain) HoldAlbumGain(album, outcomes, reasons);
    for (size_t i = 0; i < album.rows.size(); ++i) {
      RemoveIntermediate(album.rows[i]->job.stage);
      EndRowWork(*album.rows[i], outcomes[i], std::move(reasons[i]));
    }
  }

  // The album's lossy outputs, measured together, meet its target, or are
  // all written again (see HoldAlbumNormalization).
  void HoldAlbumGain(ClosedAlbumOf<ParkedRow>& album, std::vector<RowResult>& outcomes, std::vector<std::string>& reasons) {
    const SecondStage stage = FindSecondStage(request_.encoder.target);
    std::vector<AlbumRowWritten> written;
    std::vector<size_t> indexes;
    for (size_t i = 0; i < album.rows.size(); ++i) {
      RowWork& work = *album.rows[i];
      if (outcomes[i] != RowResult::Converted || !work.meter || !work.waitingFile) continue;
      WrittenLoudness how = WrittenLoudnessOf(work, stage, work.waitingFile->path());
      written.push_back({std::move(how), {work.meter, work.loudness, work.remark, work.gainDb}});
      indexes.push_back(i);
    }
    const std::vector<std::string> failures = HoldAlbumNormalization(written, *request_.loudness.normalizeLufs);
    for (size_t k = 0; k < indexes.size(); ++k) {
      if (failures[k].empty()) continue;
      outcomes[indexes[k]] = RowResult::Failed;
      reasons[indexes[k]] = failures[k];
    }
  }

  RowResult EncodeParked(RowWork& work, const std::optional<Normalization>& gain, std::string& reason) {
    if (gain) {
      if (!ScaleWavSamples(work.job.stage.intermediatePath, std::pow(10.0, gain->gainDb / 20), reason))
        return RowResult::Failed;
      work.gainDb = gain->gainDb;
      if (work.loudness) work.loudness = Scaled(*work.loudness, gain->gainDb);
      work.remark = JoinRemarks(work.remark, NormalizedText(*gain) + " with its album");
    }
    SetState(work.index, EntryState::Encoding);
    return EndStages(work, RunSecondStage(work, reason));
  }

  // Albums that still wait when the lanes have taken every row they will
  // (a failure stopped the run, or a cancel): their measured rows end here.
  void EncodeParkedRest() {
    if (!parked_) return;
    for (auto& album : parked_->CloseRest()) EncodeAlbum(album);
  }

  // Tells everyone how row `index` ended.
  void EndRow(size_t index, RowResult outcome, std::string reason, const fs::path& outputPath, bool reserved,
              bool upToDate = false) {
    FileEntry& entry = *rows_[index];
    if (reserved && outcome != RowResult::Converted) {
      std::lock_guard lock(mutex_);
      paths_.Release(outputPath);
    }
    if (outcome != RowResult::Converted && !upToDate) {
      std::lock_guard lock(mutex_);
      playlistItems_[index].reset();  // an album row that never got its name
    }
    if (outcome == RowResult::Canceled) reason = run_text::kCanceled;
    else if (outcome == RowResult::Failed && reason.empty()) reason = "unknown failure";
    Tally(entry, outcome, reason, upToDate);

    RowFinished finished{rows_[index], outcome, reason, {}, 0, 0, false};
    if (outcome == RowResult::Converted) finished.output = outputPath;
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
        EndRow(row.index, RowResult::Canceled, {}, row.outputPath, true);
        continue;
      }
      std::string note;
      if (figures) AddAlbumLoudnessTags(row.tags, target, *figures);
      else if (!album.complete) note = loudness_text::kNoAlbumGain;
      if (!row.tags.Empty()) note = JoinRemarks(note, CopyTags(target, row.file->path(), row.outputPath, row.tags));
      std::string reason;
      if (!row.file->Commit(row.replacing, reason)) {
        EndRow(row.index, RowResult::Failed, reason, row.outputPath, true);
        continue;
      }
      note = JoinRemarks(note, TrashSource(*rows_[row.index], row.outputPath));
      EndRow(row.index, RowResult::Converted, JoinRemarks(row.remark, note), row.outputPath, true);
    }
  }

  void SetState(size_t index, EntryState state) {
    rows_[index]->state = state;
    if (events_) events_->OnRowState(rows_[index], state);
  }

  void Tally(const FileEntry& entry, RowResult outcome, const std::string& reason, bool upToDate) {
    std::lock_guard lock(mutex_);
    switch (outcome) {
      case RowResult::Converted: ++tally_.converted; break;
      case RowResult::Skipped:
        ++tally_.skipped;
        if (upToDate) ++tally_.upToDate;
        break;
      case RowResult::Failed:
        ++tally_.failed;
        failures_.push_back(FailureText(entry.path, reason));
        // Rows under way finish; no new one starts.
        if (!request_.keepGoing) {
          tally_.stopped = true;
          stopped_ = true;
        }
        break;
      case RowResult::Canceled: tally_.canceled = true; break;
    }
  }

  // The output folder (with its parents) is made when a row needs it (kept
  // layouts add folders below it); leftovers there go once per run.
  // Called only in a row's turn.
  bool PrepareFolder(const fs::path& folder, std::string& reason) {
    if (!MakeOutputFolder(folder, reason)) return false;
    if (swept_.insert(folder.lexically_normal().string()).second) SweepLeftovers(folder);
    return true;
  }

  // The output's name and whether to go on over what is there, in list order.
  RowResult SettleOutput(RowWork& work, std::string& reason) {
    // Tags are read before the row's turn: a later row does not wait for them.
    const fs::path wanted = WantedOutput(work);
    WaitForTurn(work.index);
    fs::path outputPath;
    {
      // Never over a source of this run or an output it made or is making.
      std::lock_guard lock(mutex_);
      outputPath = paths_.FreeName(wanted);
      if (paths_.Taken(outputPath)) {
        reason = wanted.string() + " is a source of this run and no numbered name is free";
        return RowResult::Failed;
      }
    }
    // A pattern's folder may be a link someone put there.
    if (!request_.library.namePattern.empty() && !InsideOutputFolder(outputPath)) {
      reason = outputPath.string() + " leads outside the output folder through a link";
      return RowResult::Failed;
    }
    work.job.outputPath = outputPath;
    work.job.stage.outputPath = outputPath;
    const OutputAge age = request_.library.skipUpToDate ? CompareOutputAge(outputPath, work.job.stage.entry->path)
                                                        : OutputAge::Unknown;
    if (age == OutputAge::Newer) return SkipUpToDate(work, reason);
    if (events_) {
      if (outputPath != wanted) events_->OnNotice(NumberedText(wanted, outputPath));
      events_->OnRowNamed({rows_[work.index], outputPath, wanted});
    }
    if (!PrepareFolder(outputPath.parent_path(), reason)) return RowResult::Failed;

    ConflictOutcome conflict = ConflictOutcome::GoOn;
    if (age == OutputAge::Older)
      work.replacing = true;  // keeping a library in step replaces a stale output unasked
    else
      conflict = SettleConflict(outputPath, remembered_, [this](const fs::path& path) { return Ask(path); },
                                work.replacing, reason);
    // The question may have been answered by stopping the run, or another
    // lane's question was.
    if (state_ == RunState::CancelRequested) return RowResult::Canceled;
    switch (conflict) {
      case ConflictOutcome::Skip:
        reason = outputPath.string() + " exists and was kept";
        return RowResult::Skipped;
      case ConflictOutcome::Fail: return RowResult::Failed;
      case ConflictOutcome::GoOn: break;
    }
    {
      std::lock_guard lock(mutex_);
      paths_.Reserve(outputPath);
    }
    work.reserved = true;
    PassTurn(work);
    return RowResult::Converted;
  }

  // The output stays as it is, listed in the playlist like a converted one.
  RowResult SkipUpToDate(RowWork& work, std::string& reason) {
    std::optional<PlaylistItem> item = PlaylistItemOf(work, work.job.outputPath);
    std::lock_guard lock(mutex_);
    paths_.AddOutput(work.job.outputPath);  // a later row of the same name takes the next number, as it did
    playlistItems_[work.index] = std::move(item);
    work.upToDate = true;
    reason = run_text::kUpToDate;
    return RowResult::Skipped;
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

  RowResult ConvertRow(RowWork& work, std::string& reason) {
    SetState(work.index, EntryState::Decoding);
    const RowResult settled = SettleOutput(work, reason);
    if (settled != RowResult::Converted) return settled;

    if (events_) {
      size_t shown = 0;
      {
        // The counter shows the furthest row taken up.
        std::lock_guard lock(mutex_);
        shownCount_ = std::max(shownCount_, work.index + 1);
        shown = shownCount_;
      }
      events_->OnRowStarted({rows_[work.index], shown, rows_.size()});
    }
    if (request_.copyTags) work.tags = SourceTags(work);

    if (parked_) return MeasureAndPark(work, reason);
    const RowResult encoded =
        OverlapsStages(request_) ? RunStagesOverlapped(work, reason) : RunStagesInTurn(work, reason);
    return EndStages(work, encoded);
  }

  // Normalised by album: the first stage and the measure, then the row waits
  // for its album's one gain.
  RowResult MeasureAndPark(RowWork& work, std::string& reason) {
    work.progress->RunStagesInTurn();
    RowResult decoded = RunFirstStage(work, reason);
    if (decoded == RowResult::Converted && work.meter && !ApplyLoudness(work, reason)) decoded = RowResult::Failed;
    if (decoded != RowResult::Converted) {
      RemoveIntermediate(work.job.stage);
      return decoded;
    }
    work.progress->Report(kFirstStageEnd);
    work.parked = true;
    return RowResult::Converted;
  }

  // The output's place among the run's, once both stages are behind the row.
  RowResult EndStages(RowWork& work, RowResult encoded) {
    // An album normalised as one may be written again: its rows keep theirs till then.
    if (!work.parked) RemoveIntermediate(work.job.stage);
    if (encoded != RowResult::Converted) return encoded;

    std::optional<PlaylistItem> item = PlaylistItemOf(work, work.job.outputPath);
    {
      std::lock_guard lock(mutex_);
      paths_.AddOutput(work.job.outputPath);
      playlistItems_[work.index] = std::move(item);
    }
    // An album's row has its real name only when its album closes.
    if (!work.waitingFile) work.remark = JoinRemarks(work.remark, TrashSource(*work.job.stage.entry, work.job.outputPath));
    return RowResult::Converted;
  }

  const TagRecord& SourceTags(RowWork& work) {
    if (!work.sourceTags) work.sourceTags = ReadSourceTags(*work.job.stage.entry);
    return *work.sourceTags;
  }

  // The name the row's output would get, before any number.
  fs::path WantedOutput(RowWork& work) {
    const FileEntry& entry = *work.job.stage.entry;
    const std::string& pattern = request_.library.namePattern;
    if (pattern.empty())
      return BuildOutputPath(RowOutputFolder(request_.outputFolder.string(), entry, request_.keepFolders).string(),
                             entry.name, ToInt(request_.encoder.target));
    // A pattern names the folders itself: it wins over the kept layout.
    return request_.outputFolder / PatternOutputName(pattern, SourceTags(work), entry.name,
                                                     entry.path.parent_path().filename().string(),
                                                     OutputExtension(request_.encoder.target));
  }

  // Whether the output's folder, links followed, lies in the output folder.
  bool InsideOutputFolder(const fs::path& output) const {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::absolute(request_.outputFolder), error);
    const fs::path parent = fs::weakly_canonical(fs::absolute(output.parent_path()), error);
    if (error) return false;
    const fs::path below = parent.lexically_relative(folder);
    return !below.empty() && *below.begin() != "..";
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

  // Only once the output is complete under its real name; a CD has no file to trash.
  // Only once the output has its real name; returns the row's remark when
  // the source could not go.
  std::string TrashSource(const FileEntry& entry, const fs::path& outputPath) {
    if (!request_.library.trashSources || entry.decoder == SourceDecoder::CdAudio) return {};
    std::string why;
    if (MoveSourceToTrash(entry.path, outputPath, why)) return {};
    if (events_) events_->OnNotice(entry.path.string() + ": " + why);
    return why;
  }

  void WritePlaylistOfRun() {
    if (request_.library.playlist.empty() || state_ == RunState::CancelRequested) return;
    std::vector<PlaylistItem> items;
    for (std::optional<PlaylistItem>& item : playlistItems_)
      if (item) items.push_back(std::move(*item));
    if (items.empty()) return;
    std::error_code ignored;
    const fs::path playlist = fs::absolute(request_.outputFolder / request_.library.playlist, ignored);
    std::string reason;
    bool written = false;
    if (paths_.Taken(playlist))
      reason = playlist.string() + " is a source or an output of this run";
    else
      written = WritePlaylist(playlist, items, reason);
    if (!events_) return;
    if (!written) events_->OnNotice("playlist not written: " + reason);
    else if (!reason.empty()) events_->OnNotice(playlist.string() + ": " + reason);
  }

  RowResult RunStagesInTurn(RowWork& work, std::string& reason) {
    work.progress->RunStagesInTurn();
    const RowResult decoded = RunFirstStage(work, reason);
    if (decoded != RowResult::Converted) return decoded;
    if (work.meter && !ApplyLoudness(work, reason)) return RowResult::Failed;
    work.progress->EndFirstStage();

    SetState(work.index, EntryState::Encoding);
    return RunSecondStage(work, reason);
  }

  // The second stage reads the intermediate file while the first writes it.
  RowResult RunStagesOverlapped(RowWork& work, std::string& reason) {
    const FirstStageFn firstStage = PrepareFirstStage(work, reason);
    if (firstStage == nullptr) return RowResult::Failed;
    const SecondStage stage = FindSecondStage(request_.encoder.target);
    std::optional<UnfinishedFile> unfinished = CreateSecondTarget(work, stage, reason);
    if (!unfinished) return RowResult::Failed;

    SetState(work.index, EntryState::Encoding);
    OverlapOutcome both = RunOverlapped(work.job.stage, firstStage, stage.run, unfinished->path());
    if (both.secondFailedFirst) {
      reason = both.secondReason.empty() ? "the encoder failed" : both.secondReason;
      return work.job.stage.Canceled() ? RowResult::Canceled : RowResult::Failed;
    }
    reason = std::move(both.firstReason);
    const RowResult decoded = EndFirstStage(work, both.firstOk, reason);
    if (decoded != RowResult::Converted) return decoded;
    if (work.meter && !ApplyLoudness(work, reason)) return RowResult::Failed;
    reason = std::move(both.secondReason);
    return EndSecondStage(work, stage, std::move(*unfinished), both.secondOk, reason);
  }

  // The intermediate file made and the first stage found; null when the row cannot go on.
  FirstStageFn PrepareFirstStage(RowWork& work, std::string& reason) {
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

  RowResult RunFirstStage(RowWork& work, std::string& reason) {
    const FirstStageFn firstStage = PrepareFirstStage(work, reason);
    if (firstStage == nullptr) return RowResult::Failed;
    return EndFirstStage(work, firstStage(work.job.stage, reason), reason);
  }

  RowResult EndFirstStage(RowWork& work, bool ok, std::string& reason) {
    if (work.job.stage.Canceled()) return RowResult::Canceled;
    if (!ok) {
      if (reason.empty()) reason = "the decoder failed";
      return RowResult::Failed;
    }
    // A CD track's checksums and AccurateRip verdict travel with its tags.
    if (request_.copyTags) {
      for (auto& [key, values] : work.cdChecks.tags) work.tags.fields[key] = values;
    }
    // A stage that succeeds with words (a source shorter than it says) gives the row its remark.
    work.remark = std::exchange(reason, {});
    if (!work.remark.empty() && events_) events_->OnNotice(work.remark);
    return RowResult::Converted;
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

  RowResult RunSecondStage(RowWork& work, std::string& reason) {
    const SecondStage stage = FindSecondStage(request_.encoder.target);
    std::optional<UnfinishedFile> unfinished = CreateSecondTarget(work, stage, reason);
    if (!unfinished) return RowResult::Failed;
    const bool ok = stage.run(work.job.stage, unfinished->path(), reason);
    return EndSecondStage(work, stage, std::move(*unfinished), ok, reason);
  }

  RowResult EndSecondStage(RowWork& work, const SecondStage& stage, UnfinishedFile unfinished, bool ok,
                           std::string& reason) {
    if (work.job.stage.Canceled()) return RowResult::Canceled;
    if (!ok) {
      if (reason.empty()) reason = "the encoder failed";
      return RowResult::Failed;
    }
    if (stage.mediaLayer) work.progress->Report(kFileScale);
    if (work.meter && !MeasureAsWritten(WrittenLoudnessOf(work, stage, unfinished.path()),
                                        {work.meter, work.loudness, work.remark, work.gainDb}, reason))
      return work.job.stage.Canceled() ? RowResult::Canceled : RowResult::Failed;
    if (work.meter) SetTrackLoudness(work.tags, request_.encoder.target, work.loudness);
    if (albums_) {
      // Its tags and its name wait for the album's last row; its audio is checked now.
      if (!CheckEncodedAudio(work.job.stage, unfinished.path(), reason, &work.outputSeconds.emplace()))
        return RowResult::Failed;
      work.remark = JoinRemarks(work.remark, TagNotes(work.tags));
      work.waitingFile = std::move(unfinished);
      return RowResult::Converted;
    }
    // Whatever completes the file before it takes its real name goes here.
    std::string copied;
    if (!work.tags.Empty())
      copied = CopyTags(request_.encoder.target, unfinished.path(), work.job.outputPath, work.tags);
    // The first stage's note (a source shorter than it says) comes first.
    work.remark = JoinRemarks(work.remark, JoinRemarks(TagNotes(work.tags), copied));
    // An output that does not read back whole is no conversion, tags and all.
    if (!CheckEncodedAudio(work.job.stage, unfinished.path(), reason, &work.outputSeconds.emplace()))
      return RowResult::Failed;
    if (!unfinished.Commit(work.replacing, reason)) return RowResult::Failed;
    return RowResult::Converted;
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
    if (WriteTags(writePath, target, tags, error)) return {};
    std::string note = "tags not copied to " + outputPath.string() + ": " + error;
    if (events_) events_->OnNotice(note);
    return note;
  }

  static void RemoveIntermediate(const StageJob& job) {
    if (job.intermediatePath.empty()) return;
    std::error_code ignored;
    fs::remove(job.intermediatePath, ignored);
  }

  void Finish() {
    privateFolder_.reset();
    if (albums_)
      for (ClosedAlbum& album : albums_->CloseRest()) CloseAlbum(album);
    WritePlaylistOfRun();

    const size_t ended = tally_.converted + tally_.skipped + tally_.failed;
    // A cancel that came after the last row had finished changes nothing.
    if (state_ == RunState::CancelRequested && ended < rows_.size()) tally_.canceled = true;

    RunSummary summary;
    summary.tally = tally_;
    summary.tally.rows = rows_.size();
    summary.failures = failures_;
    summary.allConverted = tally_.converted == rows_.size();
    summary.totalSeconds = progress_.totalSeconds();
    // The publisher has ended: the estimate is this thread's alone now.
    summary.times = estimate_.Next(clock_.Elapsed(), progress_.Snapshot().workDone, summary.totalSeconds);
    if (!tally_.canceled && !tally_.stopped && ended == rows_.size()) {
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

  // Guards what the lanes share below; never held across a stage or a question.
  std::mutex mutex_;
  std::condition_variable turnChanged_;
  std::vector<bool> taken_;    // a lane took the row
  std::vector<bool> settled_;  // the row's name and question are behind it
  size_t next_ = 0;            // no row before it is left to take
  size_t turn_ = 0;            // the row whose name and question come next
  size_t shownCount_ = 0;
  std::map<std::string, size_t> driveLanes_;  // CD drive -> its lane
  bool stopped_ = false;       // a failure ended the taking of rows
  RunPaths paths_;
  RunTally tally_;
  std::vector<std::string> failures_;
  std::vector<RunProgress::Row*> rowProgress_;  // each row's, once taken up
  std::optional<AlbumBook<WaitingRow>> albums_;  // album gain: rows wait for their names
  std::optional<AlbumBook<ParkedRow>> parked_;   // album normalising: rows wait to be encoded
  std::vector<std::optional<PlaylistItem>> playlistItems_;  // by row, for the playlist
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
