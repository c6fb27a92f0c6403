#include "cli/cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "app/audio_format.h"
#include "codecs/format_choices.h"
#include "engine/name_pattern.h"

namespace {

constexpr int kMaxOggQuality = 10;

// Long options without a short form.
enum : int { kOptOverwrite = 256, kOptCd, kOptTags, kOptNoTags, kOptKeepFolders };
// Names from tags and a library kept in step.
enum : int { kOptName = 300, kOptFilesFrom, kOptPlaylist, kOptTrashSources };

const std::map<std::string, AudioFormat> kFormatNames = {
    {"aac", AudioFormat::Aac}, {"alac", AudioFormat::Alac}, {"flac", AudioFormat::Flac},
    {"mp3", AudioFormat::Mp3}, {"ogg", AudioFormat::Ogg},   {"opus", AudioFormat::Opus},
    {"wav", AudioFormat::Wav},
};

// The Opus bit rates the target list offers lie in this range.
constexpr int kOpusMinKbps = 32;
constexpr int kOpusMaxKbps = 256;

bool ApplyOverwrite(const std::string& value, CliOptions& options, std::string& error) {
  if (value == "ask") options.overwrite = OverwritePolicy::Ask;
  else if (value == "skip") options.overwrite = OverwritePolicy::Skip;
  else if (value == "overwrite") options.overwrite = OverwritePolicy::Overwrite;
  else {
    error = "--overwrite takes ask, skip or overwrite";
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
    {"tags", no_argument, nullptr, kOptTags},     {"no-tags", no_argument, nullptr, kOptNoTags},
    {"keep-going", no_argument, nullptr, 'k'},    {"jobs", required_argument, nullptr, 'j'},
    {"name", required_argument, nullptr, kOptName}, {"update", no_argument, nullptr, 'u'},
    {"files-from", required_argument, nullptr, kOptFilesFrom}, {"null", no_argument, nullptr, '0'},
    {"playlist", required_argument, nullptr, kOptPlaylist},
    {"trash-sources", no_argument, nullptr, kOptTrashSources},
    {nullptr, 0, nullptr, 0},
};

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
  }
  return false;
}

// What one option sets. False with `error` set on a bad value.
bool ApplyOption(int c, const char* value, CliOptions& options, std::optional<int>& bitRate, std::string& error) {
  Settings& settings = options.settings;
  switch (c) {
    case 'f': {
      const auto it = kFormatNames.find(value);
      if (it == kFormatNames.end()) {
        error = "unknown format '" + std::string(value) + "' (aac, alac, flac, mp3, ogg, opus, wav)";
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
    case 'o': settings.outputFolder = value; return true;
    case 's': settings.soundFontPath = value; return true;
    case 'y': options.overwrite = OverwritePolicy::Overwrite; return true;
    case 'n': options.overwrite = OverwritePolicy::Skip; return true;
    case kOptOverwrite: return ApplyOverwrite(value, options, error);
    case kOptCd: options.cdDevice = value != nullptr ? value : ""; return true;
    case 'l': options.list = true; return true;
    case kOptTags: options.showTags = true; return true;
    case kOptNoTags: settings.copyTags = false; return true;
    case 'v': options.verbose = true; return true;
    case 'h': options.help = true; return true;
    case 'V': options.version = true; return true;
    case 'r': options.recursive = true; return true;
    case kOptKeepFolders: settings.keepFolders = true; return true;
    case 'k': settings.keepGoing = true; return true;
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

std::string UnknownOptionText(char** argv) {
  // An unknown letter may sit inside a group ("-dash.wav"), where
  // argv[optind - 1] is still the word before it: name the letter.
  return "unknown option: " +
         (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) +
         " (put -- before file names that begin with a dash)";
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
  std::optional<int> bitRate;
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
    if (!ApplyOption(c, optarg, options, bitRate, error)) return std::nullopt;
  }
  if (!ApplyBitRate(bitRate, options.settings, error)) return std::nullopt;
  if (options.settings.oggQuality < 1 || options.settings.oggQuality > kMaxOggQuality)
    options.settings.oggQuality = kDefaultOggQuality;
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  if (options.nulSeparated && !options.filesFrom) {
    error = "-0 applies to --files-from only";
    return std::nullopt;
  }
  if (options.files.empty() && !options.cdDevice && !options.filesFrom && !options.help && !options.version) {
    error = "no files given";
    return std::nullopt;
  }
  return options;
}

std::string CliHelpText() {
  return R"(Usage: zentavo-convert [OPTION]... FILE...
   or: zentavo-convert [OPTION]... --cd[=DEVICE] [FILE]...
Convert audio files with the engine of Zentavo Audio Converter.

Sources: WAV, MP3, AAC and ALAC in m4a, FLAC, WMA, Ogg Vorbis, Opus, standard
MIDI files (rendered with a SoundFont), audio CD track files and, with --cd,
the tracks of an audio CD read from the drive. Each FILE (or CD track)
becomes one output file named after it in the output folder; every conversion
goes through an intermediate WAV file, as in the dialog. A FILE whose name
begins with a dash goes after --, which ends the options.

The lossless targets (alac, flac, wav) keep the source's sample rate, channels
and samples; sources of 32-bit integer or floating-point samples become 24-bit.
A target that cannot hold the source (flac or alac: more than 8 channels)
fails that file with the reason. aac and mp3 are written at 44100 Hz stereo,
ogg at the source's rate in stereo.

Options:
  -f, --format=FORMAT      target: aac, alac, flac, mp3, ogg, opus or wav
  -b, --bitrate=KBPS       bit rate of the aac, mp3 and opus targets, e.g. 160
                           (opus: 32 to 256; aac and mp3: only the rates their
                           encoder offers, a wrong one lists them)
  -q, --quality=STEP       quality of the ogg target, 1 (10%) to 10 (100%)
  -o, --output=FOLDER      output folder (created with any missing parents)
  -s, --soundfont=FILE     SoundFont (.sf2) for MIDI sources
      --overwrite=POLICY   what to do with an existing output file:
                             ask        ask on the terminal (the default;
                                        without a terminal, files are skipped)
                             skip       keep the existing file
                             overwrite  replace it once the new one is complete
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
  -l, --list               convert nothing; print the properties of each FILE
                           as the dialog's list shows them, tab-separated:
                           format, name, duration, bit rate, type, data rate,
                           compression, sample rate, channels, bits, size
      --no-tags            leave tags and cover art out of the outputs (by
                           default they are copied: title, artist, album,
                           numbers, ReplayGain, MusicBrainz ids, pictures...)
      --tags               convert nothing; print the tags each FILE would
                           give its output, KEY=value, one line per value
  -v, --verbose            show the decoders' and encoders' diagnostics
  -h, --help               show this help and exit
  -V, --version            show the version and exit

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
      --trash-sources      move each source to the trash once its output is
                           complete (never CD tracks, never a source that is
                           its own output); one that cannot be is kept and
                           named on standard error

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
"3 converted, 1 skipped, 1 failed". Files are taken up in the order given;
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
