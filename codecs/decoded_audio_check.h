#pragma once
// What a first stage delivered, measured against what the source promised:
// an intermediate file without a single sample frame would become an output
// that no player opens, and a source that ends well before the length its
// header gives deserves a word on its row.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class LoudnessMeter;
struct StageJob;

// Decoded frames short of the header's length by less than this much (and
// less than kShortfallShare of it) pass without a note: header estimates
// and decoder delays differ by that much.
inline constexpr double kShortfallSeconds = 0.5;
inline constexpr double kShortfallShare = 0.02;

// The note for `decodedSeconds` of a source whose header says
// `statedSeconds`, or nullopt when the two agree well enough:
// "the file ends at 2.6 s of 6 s".
std::optional<std::string> ShortfallNote(double decodedSeconds, double statedSeconds);

// Reads the job's intermediate WAV. False with `reason` when it holds no
// audio (or cannot be read); true otherwise, with `reason` the row's note
// (naming the source) when the audio ends early or the first stage left a
// note of its own in `reason`, empty when neither.
bool CheckDecodedAudio(const StageJob& job, std::string& reason);

// An encoder's output may differ from the decoded audio in length by this
// much: a codec's padding that its container does not trim, and rounding
// after a rate change.
inline constexpr double kOutputLengthSlackSeconds = 0.1;
inline constexpr double kOutputLengthSlackShare = 0.001;

// Reads a finished output back (without decoding it): false with `reason`
// when it does not open as audio or its length is not the decoded audio's
// (within the slack above), which would be an output reported as converted
// that no player plays whole.
// `writtenSeconds` (may be null) gets the output's length as it reads back.
bool CheckEncodedAudio(const StageJob& job, const std::filesystem::path& output, std::string& reason,
                       double* writtenSeconds = nullptr);

// Decodes a finished output whole as a player would, every sample into
// `meter` (started afresh on the output's format): what a lossy encoder
// made of the level. Its length in seconds, or nullopt with `reason`.
std::optional<double> MeasureEncodedAudio(const std::filesystem::path& output, LoudnessMeter& meter,
                                          std::string& reason);
