#pragma once
// Play time of a standard MIDI file: the moment the last note ends, following
// the file's tempo changes, and the two texts a converted file keeps as tags
// (the first track's name and the copyright notice). Nothing else of the file
// is kept; the renderer makes the audio later.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct FileEntry;

// The tempo map measures ticks up to this one; later ticks get its time.
inline constexpr int64_t kTempoMapEndTick = 1'000'000;
// Microseconds per quarter note until the file says otherwise (120 bpm).
inline constexpr uint32_t kDefaultTempo = 500'000;
// Longer files are not timed (their play time stays 0).
inline constexpr double kMaxMidiSeconds = 1800.0;
// Note starts counted per file; later ones still sound but are not counted.
inline constexpr int32_t kMaxRecordedNotes = 32000;
// Standard MIDI files are small; a bigger file named ".mid" is not read whole.
inline constexpr uint64_t kMaxMidiFileBytes = 64ull << 20;
// Longer texts (track name, copyright) are cut here; they only become tags.
inline constexpr size_t kMaxMidiTextBytes = 4096;

struct TempoSegment {
  int64_t firstTick = 0;
  int64_t lastTick = 0;  // inclusive
  uint32_t tempo = 0;    // microseconds per quarter note
};

// The segments of constant tempo, with the microseconds that lie before each
// segment kept alongside, so a tick's time is a binary search rather than a
// walk over every tempo change.
class TempoMap {
 public:
  TempoMap();
  // Ticks per quarter note from the header; every span is worked out anew.
  void SetDivision(int32_t division);
  // A track chunk attaches its tempo changes from the first segment on.
  void Rewind() { current_ = 0; }
  // The current segment ends before `tick`; a segment of `tempo` from `tick`
  // to the end of the map follows it, replacing the ones that followed.
  void Change(int64_t tick, uint32_t tempo);
  // Microseconds up to the end of `tick` (a tick counts itself); 0 without a
  // division.
  int64_t Microseconds(int64_t tick) const;
  const std::vector<TempoSegment>& Segments() const { return segments_; }

 private:
  int64_t Span(const TempoSegment& segment) const;

  std::vector<TempoSegment> segments_;
  std::vector<int64_t> before_;  // microseconds before each segment
  size_t current_ = 0;
  int32_t division_ = -1;
};

// The reader's working state for one file.
struct MidiReaderState {
  uint64_t fileLength = 0;
  int32_t division = -1;  // ticks per quarter note; -1 until a header is seen
  uint8_t runningStatus = 0;
  int32_t noteTracks = 0;     // track chunks with at least one recorded note start
  int32_t recordedNotes = 0;  // at most kMaxRecordedNotes
  bool channel0Used = false;
  double total = 0.0;  // latest note end so far, seconds
  TempoMap tempoMap;
  int32_t trackChunks = 0;     // track chunks walked so far
  std::string firstTrackName;  // sequence/track name of the first track chunk, raw bytes
  std::string copyright;       // the first copyright notice in the file, raw bytes
};

// The time of `tick` in seconds from the tempo map (single precision).
float TickToSeconds(const MidiReaderState& state, int64_t tick);

// Reads and walks the file; true with the play time in state.total, false
// when the file cannot be read, is malformed before its first note track, has
// a division of 0, or plays longer than 30 minutes.
bool LoadMidiFile(MidiReaderState& state, const std::filesystem::path& path);

// Stores the play time (0 when the file was not timed) in duration and the
// file's length in fileSize. The file is listed as MIDI whatever it holds, so
// this returns true.
bool ReadMidiInfo(FileEntry& entry);
