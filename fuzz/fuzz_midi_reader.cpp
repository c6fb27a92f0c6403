// The MIDI file reader (play time from notes and tempo changes) on arbitrary
// bytes.

#include <cmath>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "probe/file_entry.h"
#include "probe/midi_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = fuzz::WriteInput(data, size, "input.mid");

  MidiReaderState state;
  if (LoadMidiFile(state, path)) {
    fuzz::Check(std::isfinite(state.total) && state.total >= 0.0 && state.total <= kMaxMidiSeconds,
                "MIDI: play time");
    fuzz::Check(state.recordedNotes <= kMaxRecordedNotes, "MIDI: note count");
  }
  // Holds after a refused load too: the length is either 0 or the full size, never a partial
  // count.
  fuzz::Check(state.fileLength == size || state.fileLength == 0, "MIDI: file length");

  FileEntry entry;
  entry.path = path;
  // Has to succeed even on bytes LoadMidiFile refuses, so the checks below run for those as well.
  fuzz::Check(ReadMidiInfo(entry), "MIDI: always listed");
  fuzz::Check(entry.fileSize == size, "MIDI: file size");
  // NaN fails both comparisons, so no separate finiteness test is needed.
  fuzz::Check(entry.duration >= 0.0 && entry.duration <= kMaxMidiSeconds, "MIDI: duration");
  return 0;
}
