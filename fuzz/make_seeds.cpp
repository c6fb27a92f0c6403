// Writes the seed corpora of the fuzz targets: small valid files of every
// kind each reader takes, made by the same fixtures and real encoders the
// tests use. Usage: zentavo_fuzz_seeds <corpus folder>; one sub-folder per
// target.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "codecs/ogg_vorbis_encoder.h"
#include "support/cd_disc_fixture.h"
#include "support/matroska_fixture.h"
#include "support/midi_fixture.h"
#include "support/midi_writer.h"
#include "support/probe_sources.h"
#include "support/wav_fixture.h"

namespace fs = std::filesystem;

namespace {

// Short files: the fuzzer's speed falls with the size of its inputs.
constexpr double kSeconds = 0.05;

bool failed = false;

void Need(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "make_seeds: %s failed\n", what.c_str());
    failed = true;
  }
}

void Put(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  Need(fixture::WriteBytes(folder / name, bytes), name);
}

void Le16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Le32(std::vector<uint8_t>& b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
void Tag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// A WAV the test fixtures do not write: float samples, or integer PCM in an
// extensible format chunk, with an extra chunk before the data.
std::vector<uint8_t> UnusualWav(uint16_t tag, uint16_t bits, bool extensible) {
  constexpr uint32_t kRate = 8000;
  constexpr uint16_t kChannels = 2;
  constexpr uint32_t kFrames = 64;
  const uint16_t blockAlign = kChannels * bits / 8;
  std::vector<uint8_t> fmt;
  Le16(fmt, extensible ? 0xFFFE : tag);
  Le16(fmt, kChannels);
  Le32(fmt, kRate);
  Le32(fmt, kRate * blockAlign);
  Le16(fmt, blockAlign);
  Le16(fmt, bits);
  if (extensible) {
    Le16(fmt, 22);
    Le16(fmt, bits);
    Le32(fmt, 3);  // front left and right
    Le16(fmt, tag);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + sizeof tail);
  }
  std::vector<uint8_t> b;
  Tag(b, "RIFF");
  Le32(b, 0);
  Tag(b, "WAVE");
  Tag(b, "LIST");
  Le32(b, 3);
  b.insert(b.end(), {'a', 'b', 'c', 0});  // odd size, padded
  Tag(b, "fmt ");
  Le32(b, static_cast<uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  Tag(b, "data");
  Le32(b, kFrames * blockAlign);
  for (uint32_t i = 0; i < kFrames * blockAlign; ++i) b.push_back(static_cast<uint8_t>(i * 37));
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

std::vector<uint8_t> Prefixed(uint8_t first, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out{first};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path corpus = argv[1];
  fixture::TempDir temp;

  // Sources of every kind the probe and the media layer meet.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
  for (const auto kind : {fixture::SourceKind::Wav, fixture::SourceKind::Wav96k24,
                          fixture::SourceKind::Flac, fixture::SourceKind::Mp3,
                          fixture::SourceKind::Aac, fixture::SourceKind::Alac,
                          fixture::SourceKind::Ogg}) {
    const std::string name = "source" + std::to_string(sources.size()) + "." +
                             fixture::SourceExtension(kind);
    std::string error;
    const bool made = fixture::MakeSource(kind, temp / name, kSeconds, &error);
    Need(made, name + " (" + error + ")");
    if (made) sources.emplace_back(name, fixture::ReadBytes(temp / name));
  }

  // WAV files of every width and mix the encoder takes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> wavs;
  for (const uint16_t bits : {8, 16, 24, 32}) {
    for (const uint16_t channels : {1, 2}) {
      const fixture::PcmFormat pcm{8000, channels, bits};
      const std::string name = "pcm" + std::to_string(bits) + "_" + std::to_string(channels) + ".wav";
      Need(fixture::WriteWav(temp / name, pcm, fixture::MakeSine(pcm, 0.01)), name);
      wavs.emplace_back(name, fixture::ReadBytes(temp / name));
    }
  }
  wavs.emplace_back("float32.wav", UnusualWav(3, 32, false));
  wavs.emplace_back("float64.wav", UnusualWav(3, 64, false));
  wavs.emplace_back("extensible24.wav", UnusualWav(1, 24, true));

  // Ogg Vorbis: mono, stereo, and two streams chained.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> oggs;
  for (const int channels : {1, 2}) {
    const std::string name = "vorbis" + std::to_string(channels) + ".ogg";
    OggCodecJob job;
    Need(EncodeWavToOgg(job, temp / "pcm16_2.wav", temp / name, channels, 0.1f, "seed", nullptr),
         name);
    oggs.emplace_back(name, fixture::ReadBytes(temp / name));
  }
  if (oggs.size() == 2) {
    std::vector<uint8_t> chained = oggs[0].second;
    chained.insert(chained.end(), oggs[1].second.begin(), oggs[1].second.end());
    oggs.emplace_back("chained.ogg", chained);
  }

  // MIDI: tempo changes, several tracks, drums, running status, a sysex.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> midis;
  {
    fixture::smf::Song song;
    song.division = 96;
    song.tracks.resize(3);
    song.tracks[0].Tempo(0, 400000);
    song.tracks[0].Tempo(192, 700000);
    song.tracks[1].Program(0, 0, 5);
    song.tracks[1].Note(0, 60, 100, 0, 96);
    song.tracks[1].Note(0, 64, 90, 96, 192);
    song.tracks[2].Note(9, 36, 120, 48, 24);
    song.tracks[2].Note(1, 67, 80, 0, 300);
    midis.emplace_back("song.mid", fixture::smf::Build(song));
  }
  {
    namespace midi = fixture::midi;
    midi::TrackBuilder track;
    track.Tempo(0, 600000)
        .NoteOn(0, 0, 60)
        .Raw(10, {62, 100})  // running status
        .Raw(20, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})
        .Raw(30, {60, 0})  // velocity 0 ends the note
        .NoteOff(40, 0, 62)
        .Note(2, 70, 50, 80);
    midis.emplace_back("format0.mid", midi::File(0, 120, {track.Chunk()}));
  }

  // CD track files.
  const fs::path cda = temp / "track.cda";
  Need(fixture::WriteCdaTrackFile(cda, 3, {12, 34, 56}, {4, 5, 6}), "track.cda");
  const std::vector<uint8_t> cdaBytes = fixture::ReadBytes(cda);

  // Settings files: Latin-1 and UTF-8.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> settings;
  {
    Settings s = DefaultSettings("/home/user/Music");
    const std::string latin = FormatSettingsText(s) + "[Size X] = 80\r\n[Size Y] = 75\r\n";
    settings.emplace_back("latin1.ini", std::vector<uint8_t>(latin.begin(), latin.end()));
    s.outputFolder = "/home/user/M\xC3\xBCsik/\xE2\x82\xAC";
    s.soundFontPath = "/usr/share/sounds/sf2/x.sf2";
    s.mp3Vbr = 1;
    const std::string utf8 = FormatSettingsText(s);
    settings.emplace_back("utf8.ini", std::vector<uint8_t>(utf8.begin(), utf8.end()));
  }

  // Matroska, whose blocks may carry lengths of their own.
  {
    fixture::mkv::PcmFile file;
    file.blocks = {8, std::nullopt, 8};
    const fs::path mka = temp / "blocks.mka";
    Need(fixture::mkv::Write(mka, file), "blocks.mka");
    sources.emplace_back("blocks.mka", fixture::ReadBytes(mka));
  }

  // Which sources go to which target.
  for (const auto& [name, bytes] : sources) {
    Put(corpus / "media_reader", name, bytes);
    if (name.ends_with(".ogg") || name.ends_with(".flac")) Put(corpus / "header_readers", name, bytes);
  }
  for (const auto& [name, bytes] : oggs) {
    Put(corpus / "ogg_decoder", name, bytes);
    Put(corpus / "header_readers", name, bytes);
  }
  Put(corpus / "header_readers", "track.cda", cdaBytes);
  for (const auto& [name, bytes] : wavs) Put(corpus / "wav_header", name, bytes);
  for (const auto& [name, bytes] : midis) Put(corpus / "midi_reader", name, bytes);
  for (const auto& [name, bytes] : settings) Put(corpus / "settings", name, bytes);
  // Simulated CD descriptions: every directive once, and the bare minimum.
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"full.toc",
            "# a disc\nimage disc.img\ntrack 1 audio 0\ntrack 2 data 150\nleadout 500\nalbum Tests\n"
            "title 1 First\nmedium notready\nbadsector 200 2\ndamagedpack 3\n"},
           {"minimal.toc", "image disc.img\n"}})
    Put(corpus / "simulated_cd", name, std::vector<uint8_t>(text.begin(), text.end()));
  // CUE sheets: every command, two files and gaps; one in UTF-16 with its mark.
  {
    const std::string sheet =
        "REM GENRE Rock\r\nREM DATE 1999\r\nREM DISCNUMBER 1\r\nREM COMMENT x\r\nCATALOG 0123456789012\r\n"
        "PERFORMER \"Band\"\r\nTITLE \"Disc\"\r\nSONGWRITER \"W\"\r\nFILE \"a.wav\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:40\r\n"
        "  TRACK 02 AUDIO\r\n    ISRC GBAYE0000001\r\n    PREGAP 00:01:00\r\n    INDEX 00 00:02:00\r\n"
        "FILE \"b.flac\" WAVE\r\n    INDEX 01 00:00:00\r\n    POSTGAP 00:00:10\r\n"
        "  TRACK 03 MODE1/2352\r\n    INDEX 01 00:03:00\r\n";
    Put(corpus / "cue_sheet", "full.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
    std::vector<uint8_t> utf16 = {0xFF, 0xFE};
    for (char c : sheet) utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
    Put(corpus / "cue_sheet", "utf16.cue", utf16);
  }

  // The add-file target: the first byte picks the name (see fuzz_add_file.cpp).
  constexpr uint8_t kOgg = 0, kFlac = 1, kMid = 2, kCda = 3, kWav = 4, kMp3 = 5, kM4a = 6;
  for (const auto& [name, bytes] : sources) {
    uint8_t first = kWav;
    if (name.ends_with(".ogg")) first = kOgg;
    if (name.ends_with(".flac")) first = kFlac;
    if (name.ends_with(".mp3")) first = kMp3;
    if (name.ends_with(".m4a")) first = kM4a;
    Put(corpus / "add_file", name, Prefixed(first, bytes));
  }
  for (const auto& [name, bytes] : midis) Put(corpus / "add_file", name, Prefixed(kMid, bytes));

  // The source-decode target: its own name table (see fuzz_source_decode.cpp).
  for (const auto& [name, bytes] : sources) {
    uint8_t first = 5;  // no extension
    if (name.ends_with(".ogg")) first = 0;
    if (name.ends_with(".wav")) first = 1;
    if (name.ends_with(".mp3")) first = 2;
    if (name.ends_with(".m4a")) first = 3;
    if (name.ends_with(".flac")) first = 4;
    Put(corpus / "source_decode", name, Prefixed(first, bytes));
  }
  Put(corpus / "add_file", "track.cda", Prefixed(kCda, cdaBytes));

  return failed ? 1 : 0;
}
