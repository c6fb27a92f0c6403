#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string_view>

#include "app/audio_format.h"
#include "app/profiles.h"
#include "cdaudio/cd_read_choices.h"
#include "codecs/format_choices.h"
#include "tags/tag_form.h"
#include "engine/name_pattern.h"

namespace {

constexpr int kMaxOggQuality = 10;

// Long options without a short form.
enum : int { kOptOverwrite = 256, kOptCd, kOptTags, kOptNoTags, kOptKeepFolders, kOptSplitCue, kOptCueGaps, kOptBesideSources };
// Encoder choices
enum : int { kOptVbr = 320, kOptCbr, kOptFlacLevel, kOptVerify, kOptBits, kOptRate, kOptMono, kOptOpusMode,
             kOptOpusApplication };
// Loudness options.
enum : int { kOptReplayGain = 300, kOptAlbumBy, kOptNormalize, kOptLoudness };
// Names from tags and a library kept in step.
enum : int { kOptName = 340, kOptFilesFrom, kOptPlaylist, kOptTrashSources };
// Audio CDs: reading, checking and looking up.
enum : int { kOptReadOffset = 400, kOptSecure, kOptLookup, kOptNoLookup, kOptRelease };
// Audio CDs: the chosen release's front cover.
enum : int { kOptCoverArt = 440, kOptNoCoverArt };
// A run shown before it starts, and told to scripts.
enum : int { kOptPlan = 460, kOptNoSpaceCheck, kOptJson };
// One run split across machines.
enum : int { kOptShard = 480, kOptShardCount, kOptResults, kOptMergeResults, kOptFromPlan };
// Audio CDs: the ripper's extras.
enum : int { kOptFindOffset = 500, kOptDeEmphasis, kOptKeepPreEmphasis, kOptCdImage };
// A mirror kept in step
enum : int { kOptMirror = 520, kOptWatch, kOptSettle, kOptAdopt, kOptNoPrune, kOptCovers };
// A device's limits, for every target.
enum : int { kOptMaxRate = 600, kOptMaxBits, kOptMaxChannels };
// The tags for a device.
enum : int { kOptCoverSize = 620, kOptCoverJpeg, kOptId3v23 };
// Named sets of choices.
enum : int { kOptProfile = 640, kOptListProfiles };
// Sources that need no work.
enum : int { kOptCopySameFormat = 660, kOptLossyToLossy };

const std::map<std::string, AudioFormat> kFormatNames = {
    {"aac", AudioFormat::Aac}, {"alac", AudioFormat::Alac}, {"flac", AudioFormat::Flac},
    {"mp3", AudioFormat::Mp3}, {"ogg", AudioFormat::Ogg},   {"opus", AudioFormat::Opus},
    {"wav", AudioFormat::Wav},     {"wavpack", AudioFormat::WavPack}, {"aiff", AudioFormat::Aiff},
};

// The Opus bit rates the target list offers lie in this range.
constexpr int kOpusMinKbps = 32;
constexpr int kOpusMaxKbps = 256;

bool ApplyOverwrite(const std::string& value, CliOptions& options, std::string& error) {
  if (value == "ask") options.overwrite = OverwritePolicy::Ask;
  else if (value == "skip") options.overwrite = OverwritePolicy::Skip;
  else if (value == "overwrite") options.overwrite = OverwritePolicy::Overwrite;
  else if (value == "rename") options.overwrite = OverwritePolicy::Rename;
  else {
    error = "--overwrite takes ask, skip, overwrite or rename";
    return false;
  }
  return true;
}

std::optional<int> Number(const char* text) {
  int value = 0;
  const char* end = text + std::char_traits<char>::length(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

const option kLongOptions[] = {
    {"format", required_argument, nullptr, 'f'},  {"bitrate", required_argument, nullptr, 'b'},
    {"quality", required_argument, nullptr, 'q'}, {"output", required_argument, nullptr, 'o'},
    {"soundfont", required_argument, nullptr, 's'}, {"overwrite", required_argument, nullptr, kOptOverwrite},
    {"yes", no_argument, nullptr, 'y'},           {"no", no_argument, nullptr, 'n'},
    {"list", no_argument, nullptr, 'l'},          {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
    {"cd", optional_argument, nullptr, kOptCd},   {"recursive", no_argument, nullptr, 'r'},
    {"keep-folders", no_argument, nullptr, kOptKeepFolders},
    {"beside-sources", no_argument, nullptr, kOptBesideSources},
    {"tags", no_argument, nullptr, kOptTags},     {"no-tags", no_argument, nullptr, kOptNoTags},
    {"keep-going", no_argument, nullptr, 'k'},    {"jobs", required_argument, nullptr, 'j'},
    // CUE sheets
    {"split-cue", no_argument, nullptr, kOptSplitCue}, {"cue-gaps", required_argument, nullptr, kOptCueGaps},
    // Encoder choices
    {"vbr", no_argument, nullptr, kOptVbr},       {"cbr", no_argument, nullptr, kOptCbr},
    {"flac-level", required_argument, nullptr, kOptFlacLevel}, {"verify", no_argument, nullptr, kOptVerify},
    {"bits", required_argument, nullptr, kOptBits}, {"rate", required_argument, nullptr, kOptRate},
    {"mono", no_argument, nullptr, kOptMono},     {"opus-mode", required_argument, nullptr, kOptOpusMode},
    {"opus-application", required_argument, nullptr, kOptOpusApplication},
    {"max-rate", required_argument, nullptr, kOptMaxRate}, {"max-bits", required_argument, nullptr, kOptMaxBits},
    {"max-channels", required_argument, nullptr, kOptMaxChannels},
    {"cover-size", required_argument, nullptr, kOptCoverSize},
    {"cover-jpeg", optional_argument, nullptr, kOptCoverJpeg}, {"id3v2.3", no_argument, nullptr, kOptId3v23},
    {"copy-same-format", no_argument, nullptr, kOptCopySameFormat},
    {"lossy-to-lossy", required_argument, nullptr, kOptLossyToLossy},
    {"profile", required_argument, nullptr, kOptProfile}, {"list-profiles", no_argument, nullptr, kOptListProfiles},
    // Loudness
    {"replaygain", required_argument, nullptr, kOptReplayGain},
    {"album-by", required_argument, nullptr, kOptAlbumBy},
    {"normalize", optional_argument, nullptr, kOptNormalize},
    {"loudness", no_argument, nullptr, kOptLoudness},
    // Names from tags and a library kept in step
    {"name", required_argument, nullptr, kOptName}, {"update", no_argument, nullptr, 'u'},
    {"files-from", required_argument, nullptr, kOptFilesFrom}, {"null", no_argument, nullptr, '0'},
    {"playlist", required_argument, nullptr, kOptPlaylist},
    {"trash-sources", no_argument, nullptr, kOptTrashSources},
    // Audio CDs
    {"read-offset", required_argument, nullptr, kOptReadOffset}, {"secure", no_argument, nullptr, kOptSecure},
    {"lookup", no_argument, nullptr, kOptLookup}, {"no-lookup", no_argument, nullptr, kOptNoLookup},
    {"release", required_argument, nullptr, kOptRelease},
    // Audio CDs: the front cover
    {"cover-art", no_argument, nullptr, kOptCoverArt}, {"no-cover-art", no_argument, nullptr, kOptNoCoverArt},
    // Plans and results for scripts
    {"plan", no_argument, nullptr, kOptPlan}, {"dry-run", no_argument, nullptr, kOptPlan},
    {"no-space-check", no_argument, nullptr, kOptNoSpaceCheck}, {"json", no_argument, nullptr, kOptJson},
    {"shard", required_argument, nullptr, kOptShard}, {"shard-count", required_argument, nullptr, kOptShardCount},
    {"results", required_argument, nullptr, kOptResults},
    {"merge-results", no_argument, nullptr, kOptMergeResults},
    {"from-plan", required_argument, nullptr, kOptFromPlan},
    // Audio CDs: the ripper's extras
    {"find-offset", no_argument, nullptr, kOptFindOffset}, {"de-emphasis", no_argument, nullptr, kOptDeEmphasis},
    {"keep-pre-emphasis", no_argument, nullptr, kOptKeepPreEmphasis}, {"cd-image", no_argument, nullptr, kOptCdImage},
    // A mirror kept in step
    {"mirror", required_argument, nullptr, kOptMirror}, {"watch", no_argument, nullptr, kOptWatch},
    {"settle", required_argument, nullptr, kOptSettle}, {"adopt", no_argument, nullptr, kOptAdopt},
    {"no-prune", no_argument, nullptr, kOptNoPrune}, {"covers", no_argument, nullptr, kOptCovers},
    {nullptr, 0, nullptr, 0},
};

// --cue-gaps: where the gap before a track goes.
bool ApplyCueGaps(const std::string& value, Settings& settings, std::string& error) {
  if (value == "previous") settings.cueGaps = 0;
  else if (value == "next") settings.cueGaps = 1;
  else if (value == "omit") settings.cueGaps = 2;
  else {
    error = "--cue-gaps takes previous, next or omit";
    return false;
  }
  return true;
}

// Encoder choices: what one of their options sets. nullopt when `c` is not
// one of them; false with `error` set on a bad value.
std::optional<bool> ApplyEncoderOption(int c, const char* value, Settings& settings, std::string& error) {
  const std::string text = value != nullptr ? value : "";
  const auto fail = [&](std::string message) {
    error = std::move(message);
    return false;
  };
  switch (c) {
    case kOptVbr: settings.mp3Vbr = true; return true;
    case kOptCbr: settings.mp3Vbr = false; return true;
    case kOptVerify: settings.flacVerify = true; return true;
    case kOptMono: settings.lossyMono = true; return true;
    case kOptFlacLevel: {
      const auto level = Number(value);
      if (!level || *level < 0 || *level > kMaxFlacLevel) return fail("--flac-level takes a level from 0 to 8");
      settings.flacLevel = static_cast<uint16_t>(*level);
      return true;
    }
    case kOptBits: {
      const std::map<std::string, uint16_t> bits = {{"source", 0}, {"16", 16}, {"24", 24}, {"32f", 32}};
      const auto it = bits.find(text);
      if (it == bits.end()) return fail("--bits takes 16, 24, 32f or source");
      settings.wavBits = it->second;
      return true;
    }
    case kOptRate: {
      const auto rate = text == "source" ? std::optional<int>(0) : Number(value);
      if (!rate || (*rate != 0 && (*rate < 8000 || *rate > 96000)))
        return fail("--rate takes a sample rate in Hz from 8000 to 96000, or source");
      settings.lossyRate = static_cast<uint32_t>(*rate);
      return true;
    }
    case kOptOpusMode: {
      const std::map<std::string, uint16_t> modes = {{"vbr", 0}, {"cvbr", 1}, {"cbr", 2}};
      const auto it = modes.find(text);
      if (it == modes.end()) return fail("--opus-mode takes vbr, cvbr or cbr");
      settings.opusMode = it->second;
      return true;
    }
    case kOptOpusApplication:
      if (text != "music" && text != "speech") return fail("--opus-application takes music or speech");
      settings.opusApplication = text == "speech" ? 1 : 0;
      return true;
    case kOptMaxRate: {
      const auto rate = Number(value);
      if (!rate || *rate < static_cast<int>(kMinLimitRate) || *rate > static_cast<int>(kMaxLimitRate))
        return fail("--max-rate takes a sample rate in Hz from 8000 to 768000");
      settings.maxRate = static_cast<uint32_t>(*rate);
      return true;
    }
    case kOptMaxBits:
      if (text != "16" && text != "24") return fail("--max-bits takes 16 or 24");
      settings.maxBits = text == "16" ? 16 : 24;
      return true;
    case kOptCoverSize: {
      const auto size = Number(value);
      if (!size || *size < kMinCoverSize || *size > kMaxCoverSize)
        return fail("--cover-size takes a size in pixels from 16 to 8192");
      settings.coverSize = static_cast<uint16_t>(*size);
      return true;
    }
    case kOptCoverJpeg: {
      const auto quality = value != nullptr ? Number(value) : std::optional<int>(kDefaultCoverJpegQuality);
      if (!quality || *quality < 1 || *quality > 100) return fail("--cover-jpeg takes a quality from 1 to 100");
      settings.coverJpegQuality = static_cast<uint16_t>(*quality);
      return true;
    }
    case kOptId3v23: settings.id3v23 = true; return true;
    case kOptCopySameFormat: settings.copySameFormat = true; return true;
    case kOptLossyToLossy: {
      const std::map<std::string, uint16_t> choices = {{"always", 0}, {"lower", 1}, {"never", 2}};
      const auto it = choices.find(text);
      if (it == choices.end()) return fail("--lossy-to-lossy takes always, lower or never");
      settings.lossyToLossy = it->second;
      return true;
    }
    case kOptMaxChannels: {
      const auto channels = Number(value);
      if (!channels || *channels < 1 || *channels > kMaxLimitChannels)
        return fail("--max-channels takes a count from 1 to 8");
      settings.maxChannels = static_cast<uint16_t>(*channels);
      return true;
    }
  }
  return std::nullopt;
}

// --replaygain, --album-by, --normalize and --loudness.
bool ApplyLoudnessOption(int c, const char* value, CliOptions& options, std::string& error) {
  Settings& settings = options.settings;
  const std::string text = value != nullptr ? value : "";
  switch (c) {
    case kOptReplayGain:
      if (text != "track" && text != "album") break;
      settings.loudnessMode = static_cast<uint16_t>(text == "album" ? LoudnessMode::Album : LoudnessMode::Track);
      return true;
    case kOptAlbumBy:
      if (text != "tags" && text != "folder") break;
      settings.albumByFolder = text == "folder";
      return true;
    case kOptNormalize: {
      // -18 and 18 both mean -18 LUFS.
      const auto lufs = value != nullptr ? Number(value[0] == '-' ? value + 1 : value)
                                         : std::optional<int>(kDefaultNormalizeLufs);
      if (!lufs || *lufs < kMinNormalizeLufs || *lufs > kMaxNormalizeLufs) break;
      settings.normalizeLufs = static_cast<uint16_t>(*lufs);
      return true;
    }
    case kOptLoudness: options.loudness = true; return true;
  }
  switch (c) {
    case kOptReplayGain: error = "--replaygain takes track or album"; break;
    case kOptAlbumBy: error = "--album-by takes tags or folder"; break;
    default:
      error = "--normalize takes a loudness from -" + std::to_string(kMinNormalizeLufs) + " to -" +
              std::to_string(kMaxNormalizeLufs) + " LUFS, e.g. --normalize=-18";
  }
  return false;
}

// The options of names from tags and of keeping a library in step.
bool ApplyLibraryOption(int c, const char* value, CliOptions& options, std::string& error) {
  Settings& settings = options.settings;
  switch (c) {
    case kOptName:
      error = NamePatternError(value);
      if (!error.empty()) {
        error = "--name: " + error;
        return false;
      }
      settings.namePattern = value;
      return true;
    case 'u': settings.skipUpToDate = true; return true;
    case kOptFilesFrom: options.filesFrom = value; return true;
    case '0': options.nulSeparated = true; return true;
    case kOptPlaylist:
      if (*value == '\0') {
        error = "--playlist needs a file name, e.g. Car.m3u8";
        return false;
      }
      settings.writePlaylist = true;
      settings.playlistName = value;
      return true;
    case kOptTrashSources: settings.trashSources = true; return true;
    case kOptPlan: options.plan = true; return true;
    case kOptNoSpaceCheck: options.noSpaceCheck = true; return true;
    case kOptJson: options.json = true; return true;
    case kOptShard: options.shardText = value; return true;
    case kOptShardCount: {
      const auto count = Number(value);
      if (!count || *count < 1) {
        error = "--shard-count takes the number of shares, e.g. 4";
        return false;
      }
      options.shardCount = static_cast<size_t>(*count);
      return true;
    }
    case kOptResults:
      if (*value == '\0') {
        error = "--results needs a file name";
        return false;
      }
      options.resultsFile = value;
      return true;
    case kOptMergeResults: options.mergeResults = true; return true;
    case kOptFromPlan: options.fromPlan = value; return true;
    case kOptMirror: options.mirror = value; return true;
    case kOptWatch: options.watch = true; return true;
    case kOptSettle: {
      char* end = nullptr;
      const double seconds = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(seconds >= 0 && seconds <= 3600)) {
        error = "--settle takes seconds from 0 to 3600, e.g. 10";
        return false;
      }
      options.settleSeconds = seconds;
      return true;
    }
    case kOptAdopt: options.adopt = true; return true;
    case kOptNoPrune: options.noPrune = true; return true;
    case kOptCovers: options.copyCovers = true; return true;
    case kOptRelease:
      if (std::string_view(value).size() != 36) {
        error = "--release takes a MusicBrainz release id, e.g. 76df3287-6cda-33eb-8e9a-044b5e15ffdd";
        return false;
      }
      options.release = value;
      return true;
  }
  return false;
}

// The audio CD options. nullopt when `c` is not one of them.
std::optional<bool> ApplyCdOption(int c, const char* value, Settings& settings, std::string& error) {
  switch (c) {
    case kOptReadOffset: {
      const auto offset = Number(value);
      if (!offset || *offset < -kMaxCdReadOffset || *offset > kMaxCdReadOffset) {
        error = "--read-offset takes a number of samples from -2000 to 2000, e.g. 6";
        return false;
      }
      settings.cdReadOffset = static_cast<int16_t>(*offset);
      return true;
    }
    case kOptSecure: settings.cdSecure = true; return true;
    case kOptLookup: settings.cdLookup = true; return true;
    case kOptNoLookup: settings.cdLookup = false; return true;
    case kOptCoverArt: settings.cdCoverArt = true; return true;
    case kOptNoCoverArt: settings.cdCoverArt = false; return true;
    case kOptDeEmphasis: settings.cdKeepPreEmphasis = false; return true;
    case kOptKeepPreEmphasis: settings.cdKeepPreEmphasis = true; return true;
  }
  return std::nullopt;
}

// --shard's share, from its text and --shard-count or the scheduler's
// variables; false with `error` set when they make none.
bool ResolveShard(CliOptions& options, std::string& error) {
  if (options.json && options.resultsFile) {
    error = "--json and --results write the same lines: give one of them";
    return false;
  }
  if (!options.shardText) {
    if (options.shardCount) error = "--shard-count goes with --shard auto";
    return !options.shardCount;
  }
  if (options.cdDevice) {
    error = "--shard splits files across machines; a CD is read by the machine that holds it";
    return false;
  }
  const auto environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  options.shard = ParseShard(*options.shardText, options.shardCount, environment, error);
  if (!options.shard) error = "--shard: " + error;
  return options.shard.has_value();
}

// What one option sets. False with `error` set on a bad value.
bool ApplyOption(int c, const char* value, CliOptions& options, std::optional<int>& bitRate, std::string& error) {
  Settings& settings = options.settings;
  if (const auto applied = ApplyEncoderOption(c, value, settings, error)) return *applied;
  if (const auto applied = ApplyCdOption(c, value, settings, error)) return *applied;
  switch (c) {
    case 'f': {
      const auto it = kFormatNames.find(value);
      if (it == kFormatNames.end()) {
        error = "unknown format '" + std::string(value) + "' (aac, aiff, alac, flac, mp3, ogg, opus, wav, wavpack)";
        return false;
      }
      settings.exportFormat = static_cast<uint16_t>(ToInt(it->second));
      return true;
    }
    case 'b':
      bitRate = Number(value);
      if (!bitRate || *bitRate < 8 || *bitRate > 640) {
        error = "bit rate must be a number of kbps, e.g. 160";
        return false;
      }
      return true;
    case 'q': {
      const auto quality = Number(value);
      if (!quality || *quality < 1 || *quality > kMaxOggQuality) {
        error = "quality must be a step from 1 to 10; valid steps: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
        return false;
      }
      settings.oggQuality = static_cast<uint16_t>(*quality);
      return true;
    }
    case 'o':
      settings.outputFolder = value;
      options.outputGiven = true;
      return true;
    case 's': settings.soundFontPath = value; return true;
    case 'y': options.overwrite = OverwritePolicy::Overwrite; return true;
    case 'n': options.overwrite = OverwritePolicy::Skip; return true;
    case kOptOverwrite: return ApplyOverwrite(value, options, error);
    case kOptCd: options.cdDevice = value != nullptr ? value : ""; return true;
    case kOptFindOffset: options.findOffset = true; return true;
    case kOptCdImage: options.cdImage = true; return true;
    case 'l': options.list = true; return true;
    case kOptTags: options.showTags = true; return true;
    case kOptNoTags: settings.copyTags = false; return true;
    case 'v': options.verbose = true; return true;
    case 'h': options.help = true; return true;
    case 'V': options.version = true; return true;
    case 'r': options.recursive = true; return true;
    case kOptKeepFolders: settings.keepFolders = true; return true;
    case kOptBesideSources: settings.besideSources = true; return true;
    case 'k': settings.keepGoing = true; return true;
    case kOptSplitCue: options.splitCue = true; return true;
    case kOptCueGaps: return ApplyCueGaps(value, settings, error);
    case kOptReplayGain:
    case kOptAlbumBy:
    case kOptNormalize:
    case kOptLoudness: return ApplyLoudnessOption(c, value, options, error);
    case 'j': {
      const auto jobs = Number(value);
      if (!jobs || *jobs < 1 || *jobs > kMaxLanes) {
        error = "--jobs takes a number of files from 1 to " + std::to_string(kMaxLanes);
        return false;
      }
      settings.lanes = static_cast<uint16_t>(*jobs);
      return true;
    }
  }
  return ApplyLibraryOption(c, value, options, error);
}

// The bit rate belongs to the target chosen, whichever option came first.
bool ApplyBitRate(std::optional<int> bitRate, Settings& settings, std::string& error) {
  const AudioFormat target = AudioFormatFromCode(settings.exportFormat);
  if (bitRate && target != AudioFormat::Aac && target != AudioFormat::Mp3 && target != AudioFormat::Opus) {
    error = "--bitrate applies to the aac, mp3 and opus formats only";
    return false;
  }
  if (bitRate && target == AudioFormat::Opus) {
    if (*bitRate < kOpusMinKbps || *bitRate > kOpusMaxKbps) {
      error = "the opus bit rate must lie between 32 and 256 kbps";
      return false;
    }
    settings.opusBitRate = static_cast<uint16_t>(*bitRate);
  }
  if (target != AudioFormat::Aac && target != AudioFormat::Mp3) return true;
  // Only what the encoder offers: any other rate would be encoded as
  // something else than asked for.
  const std::vector<uint16_t> offered = OfferedBitRates(target, MediaLayerOutputTypes());
  uint16_t& stored = target == AudioFormat::Aac ? settings.aacBitRate : settings.mp3BitRate;
  if (!bitRate) {
    // A value in settings.ini that is not offered falls back, as in the dialog.
    stored = OfferedOrDefault(target, stored, offered);
    return true;
  }
  if (std::find(offered.begin(), offered.end(), *bitRate) == offered.end()) {
    std::string list;
    for (uint16_t kbps : offered) list += (list.empty() ? "" : ", ") + std::to_string(kbps);
    error = "the " + std::string(FormatInfo(target).shortName) + " encoder offers no " + std::to_string(*bitRate) +
            " kbps; valid bit rates: " + (list.empty() ? "none" : list);
    return false;
  }
  stored = static_cast<uint16_t>(*bitRate);
  return true;
}

// -q with the mp3 target is LAME's VBR step, 0 (best) to 9, and means VBR.
bool ApplyMp3Quality(const char* value, bool cbrAsked, Settings& settings, std::string& error) {
  const auto step = Number(value);
  if (!step || *step < 0 || *step > kMaxMp3VbrStep) {
    error = "with the mp3 format, quality is a VBR step from 0 (best) to 9";
    return false;
  }
  if (cbrAsked) {
    error = "--quality picks an mp3 VBR step; leave out --cbr or use --bitrate";
    return false;
  }
  settings.mp3Vbr = true;
  settings.mp3VbrStep = static_cast<uint16_t>(*step);
  return true;
}

std::string UnknownOptionText(char** argv) {
  // An unknown letter may sit inside a group ("-dash.wav"), where
  // argv[optind - 1] is still the word before it: name the letter.
  return "unknown option: " +
         (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) +
         " (put -- before file names that begin with a dash)";
}

}  // namespace

namespace {

// What the options read so far have set, for a command line and the
// profiles it names alike.
struct ParseState {
  CliOptions options;
  std::optional<int> bitRate;
  std::optional<std::string> quality;  // its meaning follows the target, known at the end
  bool cbrAsked = false;
  bool vbrAsked = false;
  bool verifyAsked = false;
  bool formatAsked = false;

  bool Apply(int c, const char* value, std::string& error) {
    if (c == 'q') quality = value;
    else if (c == kOptListProfiles) options.listProfiles = true;
    else if (!ApplyOption(c, value, options, bitRate, error)) return false;
    cbrAsked = cbrAsked || c == kOptCbr;
    vbrAsked = vbrAsked || c == kOptVbr;
    verifyAsked = verifyAsked || c == kOptVerify;
    formatAsked = formatAsked || c == 'f';
    return true;
  }
};

// The options a profile may hold: the choices of a target and its outputs,
// never what a run is given (files, a CD, plans) or another profile.
constexpr std::string_view kProfileOptions[] = {
    "format", "bitrate", "quality", "output", "soundfont", "overwrite", "keep-folders", "tags", "no-tags",
    "vbr", "cbr", "flac-level", "verify", "bits", "rate", "mono", "opus-mode", "opus-application",
    "max-rate", "max-bits", "max-channels", "cover-size", "cover-jpeg", "id3v2.3", "copy-same-format", "lossy-to-lossy",
    "replaygain", "album-by", "normalize", "name", "playlist", "split-cue", "cue-gaps", "jobs", "keep-going",
};

const option* LongOption(const std::string& name) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (name == o->name) return o;
  return nullptr;
}

// The profile's choices applied where --profile stands: all of them, or
// (when a line is not a choice) none, with `error` naming the line.
bool ApplyProfile(const std::string& name, ParseState& state, std::string& error) {
  const std::optional<Profile> profile = FindProfile(name, error);
  if (!profile) return false;
  ParseState applied = state;
  for (const ProfileEntry& entry : profile->entries) {
    const std::string where = profile->file.string() + ":" + std::to_string(entry.line) + ": ";
    const option* o = LongOption(entry.option);
    const bool allowed = std::find(std::begin(kProfileOptions), std::end(kProfileOptions), entry.option) !=
                         std::end(kProfileOptions);
    if (o == nullptr || !allowed) {
      error = where + (o == nullptr ? "no option --" : "--") + entry.option +
              (o == nullptr ? "" : " cannot be part of a profile");
      return false;
    }
    if (o->has_arg == required_argument && !entry.value) {
      error = where + "--" + entry.option + " needs a value";
      return false;
    }
    if (o->has_arg == no_argument && entry.value) {
      error = where + "--" + entry.option + " takes no value";
      return false;
    }
    std::string why;
    if (!applied.Apply(o->val, entry.value ? entry.value->c_str() : nullptr, why)) {
      error = where + why;
      return false;
    }
  }
  state = std::move(applied);
  return true;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(int argc, char** argv, const Settings& defaults, std::string& error) {
  CliOptions options;
  options.settings = defaults;
  // The command line goes on after a failed file only when -k says so.
  options.settings.keepGoing = false;
  // Nor does it skip, write a playlist or trash a source unless told to.
  options.settings.skipUpToDate = false;
  options.settings.writePlaylist = false;
  options.settings.trashSources = false;
  ParseState state{std::move(options)};
  optind = 0;  // restart getopt for every call (tests parse many command lines)
  opterr = 0;
  int c = 0;
  while ((c = getopt_long(argc, argv, ":f:b:q:o:s:ynlvhVrkj:u0", kLongOptions, nullptr)) != -1) {
    if (c == ':') {
      error = std::string("option needs a value: ") + argv[optind - 1];
      return std::nullopt;
    }
    if (c == '?') {
      error = UnknownOptionText(argv);
      return std::nullopt;
    }
    if (c == kOptProfile ? !ApplyProfile(optarg, state, error) : !state.Apply(c, optarg, error)) return std::nullopt;
  }
  options = std::move(state.options);
  std::optional<int>& bitRate = state.bitRate;
  const char* quality = state.quality ? state.quality->c_str() : nullptr;
  const bool cbrAsked = state.cbrAsked;
  const bool vbrAsked = state.vbrAsked;
  const bool verifyAsked = state.verifyAsked;
  const bool formatAsked = state.formatAsked;
  const bool mp3 = AudioFormatFromCode(options.settings.exportFormat) == AudioFormat::Mp3;
  if (mp3 && quality) {
    if (!ApplyMp3Quality(quality, cbrAsked, options.settings, error)) return std::nullopt;
  } else if (quality && !ApplyOption('q', quality, options, bitRate, error)) {
    return std::nullopt;
  }
  if (mp3 && bitRate && (quality || vbrAsked)) {
    error = "--bitrate sets a constant mp3 rate; leave out --vbr and --quality";
    return std::nullopt;
  }
  // An mp3 bit rate on the command line means that constant rate.
  if (mp3 && bitRate) options.settings.mp3Vbr = false;
  if (!ApplyBitRate(bitRate, options.settings, error)) return std::nullopt;
  if (options.settings.oggQuality < 1 || options.settings.oggQuality > kMaxOggQuality)
    options.settings.oggQuality = kDefaultOggQuality;
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  // --verify with --cd alone, no file and no target: read and check the
  // disc, write nothing. With a target it checks the FLAC outputs as always.
  if (verifyAsked && options.cdDevice && options.files.empty() && !options.filesFrom && !formatAsked) {
    options.cdCheckOnly = true;
    options.settings.flacVerify = defaults.flacVerify;
  }
  if (options.cdImage && !options.cdDevice) {
    error = "--cd-image goes with --cd";
    return std::nullopt;
  }
  if (options.findOffset && (!options.cdDevice || !options.files.empty() || options.filesFrom)) {
    error = "--find-offset goes with --cd and no FILE";
    return std::nullopt;
  }
  if (options.nulSeparated && !options.filesFrom) {
    error = "-0 applies to --files-from only";
    return std::nullopt;
  }
  if (options.mirror && (!options.files.empty() || options.cdDevice || options.filesFrom)) {
    error = "--mirror takes its sources from SOURCE_DIR; give no FILE with it";
    return std::nullopt;
  }
  if ((options.watch || options.adopt || options.noPrune || options.copyCovers) && !options.mirror) {
    error = "--watch, --adopt, --no-prune and --covers go with --mirror SOURCE_DIR";
    return std::nullopt;
  }
  if (options.files.empty() && !options.cdDevice && !options.filesFrom && !options.help && !options.version &&
      !options.mirror && !options.listProfiles) {
    error = options.mergeResults ? "--merge-results needs the shares' results files" : "no files given";
    return std::nullopt;
  }
  if (!ResolveShard(options, error)) return std::nullopt;
  return options;
}

std::string CliHelpText() {
  return R"(Usage: zentavo-convert [OPTION]... FILE...
   or: zentavo-convert [OPTION]... --cd[=DEVICE] [FILE]...
   or: zentavo-convert [OPTION]... --mirror=SOURCE_DIR -o OUTPUT_DIR
Convert audio files with the engine of Zentavo Audio Converter.

Sources: WAV, MP3, AAC and ALAC in m4a, FLAC, WMA, Ogg Vorbis, Opus, standard
MIDI files (rendered with a SoundFont), audio CD track files and, with --cd,
the tracks of an audio CD read from the drive. Each FILE (or CD track)
becomes one output file named after it in the output folder; every conversion
goes through an intermediate WAV file, as in the dialog. A FILE whose name
begins with a dash goes after --, which ends the options.

The lossless targets (aiff, alac, flac, wav, wavpack) keep the source's sample rate, channels
and samples; sources of 32-bit integer or floating-point samples become 24-bit.
A target that cannot hold the source (aiff, alac, flac or wavpack: more than
8 channels) fails that file with the reason. aac and mp3 are written at 44100
Hz stereo unless --rate or --mono say otherwise, ogg at the source's rate in
stereo.

Options:
  -f, --format=FORMAT      target: aac, aiff, alac, flac, mp3, ogg, opus, wav
                           or wavpack
  -b, --bitrate=KBPS       bit rate of the aac, mp3 and opus targets, e.g. 160
                           (with mp3 a constant rate, as --cbr)
                           (opus: 32 to 256; aac and mp3: only the rates their
                           encoder offers, a wrong one lists them)
  -q, --quality=STEP       quality of the ogg target, 1 (10%) to 10 (100%);
                           with mp3, LAME's VBR step, 0 (best) to 9
  -o, --output=FOLDER      output folder (created with any missing parents)
  -s, --soundfont=FILE     SoundFont (.sf2) for MIDI sources
      --overwrite=POLICY   what to do with an existing output file:
                             ask        ask on the terminal (the default;
                                        without a terminal, files are skipped)
                             skip       keep the existing file
                             overwrite  replace it once the new one is complete
                             rename     keep it and give the new one the next
                                        free numbered name, "name (2).ext"
  -y, --yes                same as --overwrite=overwrite
  -n, --no                 same as --overwrite=skip
  -k, --keep-going         go on with the next file when one fails
  -j, --jobs=N             convert N files at once, 1 to 16 (default: the
                           dialog's "Files converted at once", which is the
                           number of processor cores unless changed)
      --cd[=DEVICE]        also the audio tracks of the CD in DEVICE (such as
                           /dev/sr0), or in the first CD drive that holds an
                           audio CD; FILEs may then be left out
  -r, --recursive          a FILE that is a folder stands for every file in and
                           below it that the program reads (hidden ones left out)
      --keep-folders       write the files found in a folder F given with -r to
                           OUTPUT/F/<their folders below F>/ instead of OUTPUT/
      --beside-sources     write each output in its source's folder instead
                           of OUTPUT (CD tracks still go to OUTPUT)
  -l, --list               convert nothing; print the properties of each FILE
                           as the dialog's list shows them, tab-separated:
                           format, name, duration, bit rate, type, data rate,
                           compression, sample rate, channels, bits, size
      --no-tags            leave tags and cover art out of the outputs (by
                           default they are copied: title, artist, album,
                           numbers, ReplayGain, MusicBrainz ids, pictures...)
      --tags               convert nothing; print the tags each FILE would
                           give its output, KEY=value, one line per value
      --split-cue          a FILE that is a disc image with a CUE sheet (a
                           .cue of its name beside it, or one inside a FLAC
                           file) becomes one output per track; a .cue FILE
                           always does, without this option
      --cue-gaps=WHERE     where the gap before a track goes: previous (the
                           end of the track before, the default), next (the
                           start of its own track) or omit (left out)
Audio CDs (each also set in the dialog's Options, CD page):
      --read-offset=N      the drive's read offset in samples, -2000 to 2000,
                           as drive offset lists give it (+6 for many drives):
                           reading starts N samples later, and samples before
                           the disc's start or past its end are silence
      --secure             read every sector at least twice, emptying the
                           drive's cache in between, up to 16 times until two
                           reads agree; a track with a sector that never
                           agrees fails, naming the sector
      --lookup, --no-lookup
                           ask AccurateRip about each disc read (off by
                           default) and MusicBrainz: the tracks take the
                           release's names and tags (artist, album, title,
                           numbers, date, MUSICBRAINZ_* ids; without an answer
                           CD-Text's, else Track01...), and each track is
                           reported on standard error as accurate (confidence
                           N), not in database, does not match, or not checked
                           (offline), which never fails it; the checksums are
                           written as ACCURATERIP* tags either way. With
                           --list, the disc ids and releases are printed
      --release=MBID       name the disc from this MusicBrainz release when
                           several match (the first otherwise)
      --cover-art, --no-cover-art
                           with --lookup, give every track the release's front
                           cover from the Cover Art Archive (off by default);
                           without one (none there, offline, not an image)
                           the tracks are converted without it
      --cd --verify        with no FILE and no -f: read and check the disc's
                           tracks without writing any output (with -f,
                           --verify checks the flac outputs as above)
      --plan, --dry-run    convert and write nothing; print what a run would do,
                           one line per file: its action (convert, overwrite,
                           ask, skip, fail), source, output and estimated
                           size, then the totals and each output file
                           system's estimated bytes and free space
      --no-space-check     start a run even when its outputs may not fit; by
                           default a run whose estimated outputs exceed the
                           free space of a file system refuses to start
      --json               standard output carries JSON lines only, one
                           object per event (the plan, each file's start,
                           progress and end, the run's end); the human
                           messages stay on standard error
      --shard=I/N          convert share I of N of the files (from 1), for one
                           run split across machines: every share plans the
                           whole list, so names are those of one run, and
                           converts its part (an album with --replaygain=album,
                           a CUE image: in one share). auto takes the share
                           from SLURM_ARRAY_TASK_ID (a Slurm job array) or
                           JOB_COMPLETION_INDEX with --shard-count=N (a
                           Kubernetes Indexed Job). Implies -u, so a share
                           started again does only what is left
      --results=FILE       write the JSON lines of --json to FILE
      --from-plan=FILE     name the outputs as the plan in FILE names them
                           (written by --plan --json for the same list), so
                           the shares of one run use one plan made beforehand
      --merge-results FILE...
                           join the shares' results files: print the whole
                           run's tally, exit as one run would, and with
                           --playlist and -o write its playlist in list order
      --cd --find-offset   find the drive's read offset from its disc, which
                           AccurateRip must know (a few tracks are read once
                           and every offset from -2000 to 2000 is tried), and
                           keep it for that drive (vendor, model, revision) in
                           the settings: --cd and the dialog then use it
                           whenever the read offset is 0
      --de-emphasis, --keep-pre-emphasis
                           tracks mastered with pre-emphasis (flagged on the
                           disc) are de-emphasised by the 50/15 us filter (the
                           default), or kept as they are and tagged
                           PRE_EMPHASIS; DISC.log says which. Each disc read
                           gets DISC.log and DISC.cue beside its tracks; a
                           hidden track before track 1 becomes "00 - Hidden
                           track", and the gaps go as --cue-gaps says
      --cd --cd-image      the whole disc as one output, DISC, from its
                           first sector (every gap and a hidden track in it)
                           to the last audio track's end, with DISC.cue
                           naming its tracks: converting DISC.cue gives the
                           tracks back exactly. The image keeps pre-emphasis
                           as the disc has it (FLAGS PRE in the sheet) and is
                           not checked against AccurateRip
  -v, --verbose            show the decoders' and encoders' diagnostics
  -h, --help               show this help and exit
  -V, --version            show the version and exit

Encoding (each also set in the dialog's Options, Encoding page):
      --vbr, --cbr         mp3: LAME's variable bit rate (a step, see -q;
                           the default) or the constant rate of -b
      --flac-level=N       flac compression level, 0 (fastest) to 8
                           (smallest; default 5); the samples are the same
      --verify             flac, wavpack: decode each output and compare its samples
                           with the source's (MD5); a difference fails the file
      --bits=WIDTH         wav sample format: 16, 24, 32f (32-bit float) or
                           source (the default: 16 or 24 bits as the source);
                           fewer bits than the source's are dithered (TPDF)
      --rate=HZ            aac and mp3 sample rate, e.g. 48000 (default
                           44100), or source: the source's where the encoder
                           takes it, else the nearest below it
      --mono               aac and mp3 mixed down to one channel
      --opus-mode=MODE     opus rate control: vbr (default), cvbr or cbr
      --opus-application=A opus tuned for music (default) or speech
A device's limits, for every target (a source within them is left exact):
      --max-rate=HZ        at most this sample rate: a faster source is
                           resampled (SoX) to it (aac and mp3: their nearest
                           rate within it; opus always plays at 48000)
      --max-bits=16|24     at most this many bits: wider samples get TPDF
                           dither, only where bits would be lost
      --max-channels=N     at most N channels: more are mixed down (Lo/Ro
                           stereo, or mono); ogg is always stereo
      --cover-size=PIXELS  pictures at most this size on their longest side
                           (aspect kept); one within it keeps its bytes
      --cover-jpeg[=Q]     pictures as baseline JPEG of quality Q, 1 to 100
                           (default 90)
      --id3v2.3            mp3 and wav: ID3v2.3 tags instead of 2.4, several
                           values in one text parted by "/"
      --copy-same-format   a source already in the target's format, rate, bits
                           and channels (within the limits) is copied, its
                           audio untouched and its tags written again; not
                           with --replaygain or --normalize
      --lossy-to-lossy=WHEN
                           a lossy source to a lossy target: always converted
                           (the default), only to a lower bit rate (lower:
                           else copied as it is), or never (copied)
Profiles (named sets of choices, one file each: see the README):
      --profile=NAME       the choices of profile NAME, where the option
                           stands (later options win): the user's in
                           ~/.config/zentavo/profiles/NAME.ini, else a
                           shipped one (phone, car, archive)
      --list-profiles      list the profiles found, and exit
Loudness (EBU R128, measured on the decoded audio while converting):
      --replaygain=SCOPE   write ReplayGain 2.0 tags (reference -18 LUFS;
                           Opus: R128_TRACK_GAIN and R128_ALBUM_GAIN, relative
                           to -23 LUFS): track, or album (track and album
                           gains). An album's files keep their temporary
                           names until its last file is measured; an album
                           with a file that was not converted gets no album
                           gain, and a cancelled run leaves none of its files
      --album-by=WHAT      an album is the files sharing the album and album
                           artist tags (tags, the default; files without an
                           album tag: their folder), or the files of one folder
      --normalize[=LUFS]   scale the samples to LUFS (-5 to -70, default -18),
                           lowered so the true peak stays at or below -1 dBTP;
                           a lossless output is then no longer bit-exact; with
                           --replaygain=album one gain levels each album
      --loudness           convert nothing; print per file and per album,
                           tab-separated: "file" or "album", name, integrated
                           loudness (LUFS), loudness range (LU), true peak
                           (dBTP), ReplayGain gain (dB), Opus R128 gain (1/256 dB)
Naming outputs and keeping a library in step:
      --name=PATTERN       name each output from its tags below the output
                           folder, e.g. "{artist}/{album}/{track:02} - {title}"
                           (a slash makes a folder). Fields: artist,
                           albumartist, album, title, track, tracktotal, disc,
                           year, genre, composer, filename, foldername;
                           {track:02} pads with zeros. Missing tags become
                           "Unknown Artist", "Unknown Album", the file's name
                           for the title; characters FAT and NTFS refuse are
                           replaced. Wins over --keep-folders
  -u, --update             skip a file whose output is newer than it
                           ("up to date"; counted as skipped); an older
                           output is replaced without asking
      --files-from=LIST    also convert the files named in LIST, one a line;
                           - reads standard input; works with -r
  -0, --null               the names in LIST end with NUL (find -print0)
      --playlist=NAME      write an extended M3U playlist (UTF-8) of the
                           outputs in list order, paths relative to it; a
                           relative NAME lies in the output folder, and one
                           not ending in .m3u8 or .m3u gets .m3u8
      --trash-sources      move each source to the trash once the run no
                           longer needs it: every row that reads it converted
                           (all tracks of an image, with its sheet), all of
                           its audio was read and it did not change meanwhile
                           (never CD tracks, never a source that is its own
                           output); one that cannot go is kept and the row
                           says why
      --mirror=SOURCE_DIR  keep -o's folder in step with SOURCE_DIR: convert
                           what is new or changed, retag what changed only
                           its tags, move what a new --name moves, and remove
                           the outputs whose source is gone (the last only
                           when the conversions went well, and with -y when
                           more than a tenth of the mirror would go). A
                           manifest in OUTPUT_DIR lists what the mirror made;
                           nothing else there is ever removed. With --plan,
                           print what it would do
      --watch              with --mirror: stay and follow SOURCE_DIR's changes
      --settle=SECONDS     with --watch: wait until a file stopped changing
                           for this long (10 by default)
      --adopt              with --mirror: start in an OUTPUT_DIR that holds
                           files but no manifest
      --no-prune           with --mirror: remove nothing
      --covers             with --mirror: copy each source folder's cover
                           image (cover.jpg, folder.png ...) beside its outputs

Defaults come from the dialog's settings.ini
($XDG_DATA_HOME/Zentavo Audio Converter/settings.ini); this program never
writes it.

Tags that cannot be written to an output are reported on standard error; the
converted audio stays and the file counts as converted.

On a terminal a progress bar per file and for the whole run shows, with the
elapsed and remaining time; otherwise one line per file is printed. A file
that cannot be converted is named with the reason ("cannot convert FILE:
REASON"); the first one starts no further file unless --keep-going is given
(files already under way finish), and the run ends with a summary such as
"done: 3 converted, 1 skipped, 1 failed". Files are taken up in the order given;
outputs are named and overwrite questions asked in that order, one at a time.

Outputs are written under a temporary name beside their real one
("NAME.zentavo-partial-XXXXXX.EXT") and renamed when complete, so a failure,
Ctrl-C, SIGTERM or SIGHUP never leaves a partial file under an output's name;
the intermediate file lives in a private folder and is deleted after every
file. An output that would be a source of the run, or the output of an earlier
file of the run, is written as "NAME (2).EXT" instead.

Exit status:
  0    every file was converted (or listed, or its tags printed); skipped
       files are listed on standard error and do not count as failures
  1    a file could not be read, listed or converted; the message names it
  2    usage error
  130  interrupted by Ctrl-C (143 by SIGTERM, 129 by SIGHUP); nothing
       unfinished is left behind
)";
}
