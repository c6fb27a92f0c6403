#pragma once
// fluidsynth's player takes at most 128 tracks of a standard MIDI file; a
// file with more is handed over as one track holding all their events.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The most track chunks fluidsynth's player loads.
inline constexpr size_t kPlayerMaxTracks = 128;

// Track chunks ("MTrk") in a standard MIDI file; nullopt when it has no MThd.
std::optional<size_t> CountMidiTracks(const std::vector<uint8_t>& file);

// The file as format 0: one track with every event of every track at its
// own tick (running status written out, each track's end-of-track dropped
// and one placed at the latest of them). Events of one tick keep the order
// of their tracks and, within a track, of the file, so the tempo map and
// what sounds do not change. nullopt when a track cannot be parsed.
std::optional<std::vector<uint8_t>> MergeMidiTracks(const std::vector<uint8_t>& file);
