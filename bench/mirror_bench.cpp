// How long a mirror takes to find that nothing changed, and how fast the
// content hashes read. A source tree of small files (albums of tracks, a
// cover each) and a manifest listing all of them are made in a scratch
// folder; then the check a run starts with is timed: open the manifest, load
// its rows, stat every source, classify. Then 100 sources are touched and the
// check repeated (only those are hashed). Last, a large WAV and a large FLAC
// are hashed, warm, for the throughput. Then a small mirror of real FLACs is
// converted to Ogg Vorbis by the engine, the FLACs retagged, and the mirror's
// retag of all of them timed against that conversion.
//
//   mirror_bench [tracks=100000] [scratch folder=/tmp] [retagged tracks=40]

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "app/settings.h"
#include "bench/bench_timing.h"
#include "engine/run_conversion.h"
#include "mirror/mirror_run.h"
#include "probe/file_detection.h"
#include "tags/tag_reader.h"
#include "mirror/change_class.h"
#include "mirror/content_hash.h"
#include "mirror/manifest.h"
#include "mirror/source_walk.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTracksPerAlbum = 12;
constexpr const char* kChoices = "target=ogg quality=5 loudness=off";

std::string OutputOf(const std::string& source) { return fs::path(source).replace_extension(".ogg").string(); }

// A FLAC-shaped file: the header and a few bytes that stand for frames.
void WriteTrack(const fs::path& path, int number) {
  std::ofstream out(path, std::ios::binary);
  out << "fLaC" << std::string(1, '\x80') << std::string(3, '\0') << "frames of track " << number;
}

void MakeSources(const fs::path& root, size_t tracks) {
  for (size_t i = 0; i < tracks; ++i) {
    const fs::path album = root / ("Artist " + std::to_string(i / (kTracksPerAlbum * 10))) /
                           ("Album " + std::to_string(i / kTracksPerAlbum));
    if (i % kTracksPerAlbum == 0) {
      fs::create_directories(album);
      std::ofstream(album / "cover.jpg") << "picture";
    }
    WriteTrack(album / ("Track " + std::to_string(i % kTracksPerAlbum) + ".flac"), static_cast<int>(i));
  }
}

bool MakeManifest(const fs::path& file, const fs::path& root) {
  SourceWalk walk;
  std::string reason;
  if (!WalkSources(root, walk, reason)) return false;
  std::vector<OutputRow> rows;
  rows.reserve(walk.sources.size());
  for (const SourceSeen& source : walk.sources) {
    const auto hashes = HashContent(root / source.sourcePath, reason);
    if (!hashes) return false;
    rows.push_back({OutputOf(source.sourcePath), source.sourcePath, source.stamp, hashes->audio, hashes->tags,
                    source.coverStamp, kChoices, 1000, 1});
  }
  auto manifest = Manifest::Open(file, true, reason);
  return manifest && manifest->Adopt(rows, reason);
}

struct Check {
  size_t sources = 0;
  size_t hashed = 0;
  size_t changed = 0;
};

// What a run does before it plans: nothing is written.
Check CheckMirror(const fs::path& manifestFile, const fs::path& root) {
  std::string reason;
  auto manifest = Manifest::Open(manifestFile, false, reason);
  std::vector<OutputRow> rows;
  SourceWalk walk;
  if (!manifest || !manifest->LoadOutputs(rows, reason) || !WalkSources(root, walk, reason)) {
    std::fprintf(stderr, "check failed: %s\n", reason.c_str());
    std::exit(1);
  }
  for (SourceSeen& source : walk.sources) {
    source.choices = kChoices;
    source.outputPath = OutputOf(source.sourcePath);
  }
  HashChangedSources(root, rows, walk);
  Check check;
  check.sources = walk.sources.size();
  for (const SourceSeen& source : walk.sources) check.hashed += source.hashes.has_value();
  for (const ClassifiedSource& c : ClassifyMirror(rows, walk.sources, walk.UnreadablePaths())) {
    check.changed += c.change != SourceChange::Unchanged;
  }
  return check;
}

void PrintCheck(const char* what, const fs::path& manifest, const fs::path& root) {
  Check check;
  const auto best = bench::BestOf(3, [&] { check = CheckMirror(manifest, root); });
  std::printf("%-34s %7zu sources  %5zu hashed  %5zu changed  %7.3f s wall  %7.3f s cpu  (%.1f µs a track)\n", what,
              check.sources, check.hashed, check.changed, best.wall, best.cpu, best.cpu * 1e6 / check.sources);
}

// A WAV of `megabytes` of noise.
void WriteBigWav(const fs::path& path, size_t megabytes) {
  const uint32_t dataSize = static_cast<uint32_t>(megabytes << 20);
  std::ofstream out(path, std::ios::binary);
  const auto le32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto le16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  le32(36 + dataSize);
  out << "WAVEfmt ";
  le32(16);
  le16(1);
  le16(2);
  le32(44100);
  le32(44100 * 4);
  le16(4);
  le16(16);
  out << "data";
  le32(dataSize);
  std::mt19937 random(1);
  std::vector<uint32_t> block(1 << 16);
  for (size_t done = 0; done < dataSize; done += block.size() * 4) {
    for (auto& v : block) v = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
  }
}

void PrintHashing(const char* what, const fs::path& file) {
  std::string reason;
  HashContent(file, reason);  // warm
  const auto best = bench::BestOf(3, [&] {
    if (!HashContent(file, reason)) std::fprintf(stderr, "%s\n", reason.c_str());
  });
  const double megabytes = static_cast<double>(fs::file_size(file)) / (1 << 20);
  std::printf("hashing %-26s %8.1f MiB  %7.3f s wall  %7.0f MiB/s\n", what, megabytes, best.wall, megabytes / best.wall);
}

// Converts one source with the engine, into `staged`.
bool ConvertWithEngine(const fs::path& source, const fs::path& staged, const fs::path& work, std::string& reason) {
  fs::remove_all(work);
  fs::create_directories(work);
  Settings settings = DefaultSettings(work.string());
  settings.exportFormat = ToInt(AudioFormat::Ogg);
  settings.oggQuality = 50;
  settings.lanes = 1;
  EntryList rows;
  std::shared_ptr<FileEntry> row = AddFile(source);
  if (!row) {
    reason = "cannot add " + source.string();
    return false;
  }
  rows.push_back(row);
  std::atomic<RunState> state{RunState::Idle};
  RunConversion(MakeRunRequest(settings, rows, work.parent_path()), nullptr, state);
  const fs::path converted = work / (source.stem().string() + ".ogg");
  std::error_code error;
  if (row->state != EntryState::Done || !fs::copy_file(converted, staged, fs::copy_options::overwrite_existing, error)) {
    reason = "the engine did not convert " + source.string();
    return false;
  }
  return true;
}

// One mirror run over `source` into `output`; its wall time.
double TimedMirrorRun(const fs::path& source, const fs::path& output, const fs::path& work, MirrorOutcome& outcome) {
  const auto start = std::chrono::steady_clock::now();
  std::string reason;
  const std::atomic<bool> stop{false};
  auto session = MirrorSession::Open({source, output, false, std::nullopt}, stop, reason);
  SourceWalk walk;
  std::vector<ClassifiedSource> classified;
  if (!session || !session->Survey([](SourceSeen& seen) {
        seen.choices = kChoices;
        seen.outputPath = OutputOf(seen.sourcePath);
      }, walk, classified, reason)) {
    std::fprintf(stderr, "mirror failed: %s\n", reason.c_str());
    std::exit(1);
  }
  MirrorActions actions;
  actions.convert = [&](const fs::path& from, const fs::path& to, std::string& why) {
    return ConvertWithEngine(from, to, work, why);
  };
  actions.tagsOf = [](const fs::path& from) { return ReadFileTags(from); };
  actions.target = AudioFormat::Ogg;
  outcome = BringInStep(*session, walk.sources, classified, actions, stop);
  for (const std::string& failure : outcome.failures) std::fprintf(stderr, "%s\n", failure.c_str());
  return bench::SecondsSince(start);
}

// Converting a mirror of `count` three-minute FLACs, then retagging all of them.
void PrintRetagAgainstConversion(const fs::path& dir, size_t count) {
  const fs::path source = dir / "library";
  const fs::path output = dir / "mirror";
  const fs::path original = dir / "original.flac";
  if (std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'anoisesrc=d=180:c=pink:a=0.3' -ac 2 "
                   "-metadata title=Original -c:a flac '" + original.string() + "'").c_str()) != 0) {
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const fs::path album = source / ("Album " + std::to_string(i / kTracksPerAlbum));
    fs::create_directories(album);
    fs::copy_file(original, album / ("Track " + std::to_string(i) + ".flac"));
  }
  MirrorOutcome outcome;
  const double convert = TimedMirrorRun(source, output, dir / "work", outcome);
  std::printf("mirror: converted %d tracks of 3 min (FLAC to Ogg q5, engine)  %8.2f s wall\n", outcome.converted, convert);
  SourceWalk walk;
  std::string reason;
  WalkSources(source, walk, reason);
  for (const SourceSeen& track : walk.sources) {
    const std::string command = "metaflac --remove-tag=TITLE --set-tag=TITLE=Retagged '" +
                                (source / track.sourcePath).string() + "'";
    if (std::system(command.c_str()) != 0) return;
  }
  const double retag = TimedMirrorRun(source, output, dir / "work", outcome);
  std::printf("mirror: retagged %d tracks (tags only, no encoding)           %8.2f s wall  (%.3f of converting)\n",
              outcome.retagged, retag, retag / convert);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t tracks = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const size_t retagged = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 40;
  const fs::path dir = scratch / ("zentavo-mirror-bench-" + std::to_string(getpid()));
  const fs::path root = dir / "sources";
  const fs::path manifest = dir / Manifest::kFileName;
  fs::create_directories(root);

  auto start = std::chrono::steady_clock::now();
  MakeSources(root, tracks);
  if (!MakeManifest(manifest, root)) {
    std::fprintf(stderr, "could not make the manifest\n");
    return 1;
  }
  std::printf("made %zu sources and their manifest in %.1f s\n", tracks, bench::SecondsSince(start));

  PrintCheck("check, nothing changed", manifest, root);
  // 100 sources retouched with new bytes: only they are read.
  SourceWalk walk;
  std::string reason;
  WalkSources(root, walk, reason);
  for (size_t i = 0; i < walk.sources.size(); i += std::max<size_t>(1, walk.sources.size() / 100)) {
    WriteTrack(root / walk.sources[i].sourcePath, -static_cast<int>(i) - 1);
  }
  PrintCheck("check, 100 changed", manifest, root);

  WriteBigWav(dir / "big.wav", 64);
  PrintHashing("WAV (data chunk)", dir / "big.wav");
  const std::string flac = (dir / "big.flac").string();
  if (std::system(("ffmpeg -nostdin -loglevel error -y -i '" + (dir / "big.wav").string() + "' -t 120 -c:a flac '" +
                   flac + "'").c_str()) == 0) {
    PrintHashing("FLAC (frames)", flac);
  }
  PrintRetagAgainstConversion(dir, retagged);
  fs::remove_all(dir);
  return 0;
}
