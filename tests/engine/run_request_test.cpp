// Every key of settings.ini reaches the settings value and, for the keys a
// run uses, the request a run takes; and it is written back unchanged.

#include "engine/run_request.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

struct KeyCase {
  std::string_view key;
  std::string fileText;  // holds the key's line; the window's keys need each other
  std::string writtenLine;
  std::function<void(const Settings&, const RunRequest&)> check;
};

const uint16_t kOtherLanes = DefaultLanes() == 3 ? 5 : 3;
const std::string kWindowLines = "[Size X] = 50\r\n[Size Y] = 40\r\n[Position X] = -100\r\n[Position Y] = 200\r\n";

std::vector<KeyCase> Cases() {
  namespace key = settings_key;
  return {
      {key::kOutputFolder, "[Output folder] = /srv/m\xFCsik\r\n", "[Output folder] = /srv/m\xFCsik\r\n",
       [](const Settings& s, const RunRequest& r) {
         EXPECT_EQ(s.outputFolder, "/srv/m\xC3\xBCsik");  // Latin-1 in the file, UTF-8 inside
         EXPECT_EQ(r.outputFolder, "/srv/m\xC3\xBCsik");
       }},
      {key::kExportFormat, "[Export format] = 6\r\n", "[Export format] = 6\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.target, AudioFormat::Mp3); }},
      {key::kSoundFont, "[Soundfont] = /sf/piano.sf2\r\n", "[Soundfont] = /sf/piano.sf2\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.soundFontPath, "/sf/piano.sf2"); }},
      {key::kAacBitRate, "[AAC bitrate] = 192\r\n", "[AAC bitrate] = 192\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.aacBitRate, 192); }},
      {key::kMp3BitRate, "[MP3 bitrate] = 256\r\n", "[MP3 bitrate] = 256\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.mp3BitRate, 256); }},
      {key::kMp3Vbr, "[MP3 vbr] = 0\r\n", "[MP3 vbr] = 0\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_FALSE(r.encoder.mp3Vbr); }},
      {key::kOggQuality, "[OGG quality] = 7\r\n", "[OGG quality] = 7\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.oggQuality, 7); }},
      {key::kOpusBitRate, "[OPUS bitrate] = 96\r\n", "[OPUS bitrate] = 96\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.opusBitRate, 96); }},
      {key::kCopyTags, "[Copy tags] = 0\r\n", "[Copy tags] = 0\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_FALSE(r.copyTags); }},
      // The window's keys are the dialog's alone; no run sees them.
      {key::kSizeX, kWindowLines, "[Size X] = 50\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.windowWidthPercent, 50); }},
      {key::kSizeY, kWindowLines, "[Size Y] = 40\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.windowHeightPercent, 40); }},
      {key::kPositionX, kWindowLines, "[Position X] = -100\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.windowX, -100); }},
      {key::kPositionY, kWindowLines, "[Position Y] = 200\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.windowY, 200); }},
      {key::kKeepGoing, "[Keep going] = 0\r\n", "[Keep going] = 0\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_FALSE(r.keepGoing); }},
      {key::kKeepFolders, "[Keep folders] = 1\r\n", "[Keep folders] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.keepFolders); }},
      {key::kBesideSources, "[Beside sources] = 1\r\n", "[Beside sources] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.besideSources); }},
      {key::kLanes, "[Files converted at once] = " + std::to_string(kOtherLanes) + "\r\n",
       "[Files converted at once] = " + std::to_string(kOtherLanes) + "\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.lanes, kOtherLanes); }},
      // CUE sheets: how images are added; the rows carry it, not the run.
      {key::kCueGaps, "[CUE gaps] = 2\r\n", "[CUE gaps] = 2\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.cueGaps, 2); }},
      {key::kCueAlwaysTracks, "[CUE images as tracks] = 1\r\n", "[CUE images as tracks] = 1\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_TRUE(s.cueAlwaysTracks); }},
      // Encoder choices
      {key::kMp3VbrStep, "[MP3 vbr step] = 7\r\n", "[MP3 vbr step] = 7\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.mp3VbrStep, 7); }},
      {key::kFlacLevel, "[FLAC level] = 8\r\n", "[FLAC level] = 8\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.flacLevel, 8); }},
      {key::kFlacVerify, "[FLAC verify] = 1\r\n", "[FLAC verify] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.encoder.flacVerify); }},
      {key::kWavBits, "[WAV bits] = 32\r\n", "[WAV bits] = 32\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.wavBits, 32); }},
      {key::kOpusMode, "[OPUS mode] = 2\r\n", "[OPUS mode] = 2\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.opusMode, OpusMode::Cbr); }},
      {key::kOpusApplication, "[OPUS application] = 1\r\n", "[OPUS application] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.opusApplication, OpusApplication::Speech); }},
      {key::kLossyRate, "[Lossy sample rate] = 0\r\n", "[Lossy sample rate] = 0\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.lossyRate, kLossyRateAsSource); }},
      {key::kLossyMono, "[Lossy mono] = 1\r\n", "[Lossy mono] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.encoder.lossyMono); }},
      // A device's limits and tags.
      {key::kMaxRate, "[Max rate] = 48000\r\n", "[Max rate] = 48000\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.maxRate, 48000u); }},
      {key::kMaxBits, "[Max bits] = 16\r\n", "[Max bits] = 16\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.maxBits, 16); }},
      {key::kMaxChannels, "[Max channels] = 2\r\n", "[Max channels] = 2\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.maxChannels, 2); }},
      {key::kCoverSize, "[Cover size] = 300\r\n", "[Cover size] = 300\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.tagForm.coverSize, 300); }},
      {key::kCoverJpeg, "[Cover JPEG quality] = 80\r\n", "[Cover JPEG quality] = 80\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.tagForm.coverJpegQuality, 80); }},
      {key::kId3v23, "[ID3v2.3] = 1\r\n", "[ID3v2.3] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.encoder.tagForm.id3v23); }},
      {key::kCopySameFormat, "[Copy same format] = 1\r\n", "[Copy same format] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.encoder.copySameFormat); }},
      {key::kLossyToLossy, "[Lossy to lossy] = 1\r\n", "[Lossy to lossy] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.encoder.lossyToLossy, LossyToLossy::Lower); }},
      // Loudness.
      {key::kLoudness, "[Loudness] = 2\r\n", "[Loudness] = 2\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.loudness.mode, LoudnessMode::Album); }},
      {key::kNormalizeLufs, "[Normalize to LUFS] = 23\r\n", "[Normalize to LUFS] = 23\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.loudness.normalizeLufs, -23.0); }},
      {key::kAlbumByFolder, "[Album by folder] = 1\r\n", "[Album by folder] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.loudness.albumByFolder); }},
      {key::kNamePattern, "[Name pattern] = {artist}/{title}\r\n", "[Name pattern] = {artist}/{title}\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.library.namePattern, "{artist}/{title}"); }},
      {key::kSkipUpToDate, "[Skip up to date] = 1\r\n", "[Skip up to date] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.library.skipUpToDate); }},
      // Without a name the playlist takes the default one.
      {key::kWritePlaylist, "[Write playlist] = 1\r\n", "[Write playlist] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.library.playlist, kDefaultPlaylistName); }},
      // A name that does not end as a playlist does gets ".m3u8": it never replaces an audio file.
      {key::kPlaylistName, "[Write playlist] = 1\r\n[Playlist name] = Car.flac\r\n", "[Playlist name] = Car.flac\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.library.playlist, "Car.flac.m3u8"); }},
      {key::kTrashSources, "[Trash sources] = 1\r\n", "[Trash sources] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.library.trashSources); }},
      // Audio CDs
      {key::kCdReadOffset, "[CD read offset] = -1164\r\n", "[CD read offset] = -1164\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_EQ(r.cd.read.readOffset, -1164); }},
      {key::kCdSecure, "[CD secure] = 1\r\n", "[CD secure] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.cd.read.secure); }},
      {key::kCdLookup, "[CD lookup] = 1\r\n", "[CD lookup] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.cd.lookup); }},
      // The dialog on any screen: its own keys, no run sees them.
      {key::kWindowWidth, "[Window width] = 700\r\n", "[Window width] = 700\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.windowWidth, 700); }},
      {key::kWindowHeight, "[Window height] = 420\r\n", "[Window height] = 420\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.windowHeight, 420); }},
      {key::kSourceFolder, "[Source folder] = /srv/in\r\n", "[Source folder] = /srv/in\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.sourceFolder, "/srv/in"); }},
      {key::kSoundFontFolder, "[SoundFont folder] = /srv/sf\r\n", "[SoundFont folder] = /srv/sf\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_EQ(s.soundFontFolder, "/srv/sf"); }},
      // Audio CDs, further: used when a disc is added, not by the run.
      {key::kCdCoverArt, "[CD cover art] = 1\r\n", "[CD cover art] = 1\r\n",
       [](const Settings& s, const RunRequest&) { EXPECT_TRUE(s.cdCoverArt); }},
      {key::kCdDriveOffsets, "[CD drive offsets] = ZENTAVO|SIMULATED CD|1.0=+667\r\n",
       "[CD drive offsets] = ZENTAVO|SIMULATED CD|1.0=+667\r\n", [](const Settings&, const RunRequest& r) {
         EXPECT_EQ(r.cd.read.driveOffsets, (std::map<std::string, int32_t>{{"ZENTAVO|SIMULATED CD|1.0", 667}}));
       }},
      {key::kCdKeepPreEmphasis, "[CD keep pre-emphasis] = 1\r\n", "[CD keep pre-emphasis] = 1\r\n",
       [](const Settings&, const RunRequest& r) { EXPECT_TRUE(r.cd.read.keepPreEmphasis); }},
      // The dialog answers existing outputs with it; the run still asks it.
      {key::kExistingFiles, "[Existing files] = 3\r\n", "[Existing files] = 3\r\n",
       [](const Settings& s, const RunRequest& r) {
         EXPECT_EQ(s.existingFiles, 3);
         EXPECT_EQ(r.overwrite, OverwriteChoice::KeepBoth);
       }},
  };
}

TEST(RunRequest, EverySettingsKeyReachesTheRequestAndIsWrittenBack) {
  std::set<std::string_view> covered;
  for (const KeyCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.key));
    covered.insert(c.key);
    Settings settings = DefaultSettings("/home/u/Music");
    const Settings defaults = settings;
    ApplySettingsText(c.fileText, settings);
    EXPECT_NE(settings, defaults) << "the line changed nothing";
    const RunRequest request = MakeRunRequest(settings, {}, "/tmp/run");
    c.check(settings, request);
    EXPECT_NE(FormatSettingsText(settings).find(c.writtenLine), std::string::npos) << FormatSettingsText(settings);
  }
  // A key added to the file's table without a case here fails.
  for (std::string_view key : SettingsKeys()) EXPECT_TRUE(covered.count(key)) << key;
}

// A file an early version wrote: seven lines, Latin-1, CR LF. It loads
// unchanged, and saving keeps its lines as they were, in their order.
TEST(RunRequest, OldSevenLineFileLoadsAndKeepsItsLines) {
  const std::string old =
      "[Output folder] = /home/j\xF6rg/Musik\r\n[Export format] = 7\r\n[Soundfont] = \r\n[AAC bitrate] = 256\r\n"
      "[MP3 bitrate] = 192\r\n[MP3 vbr] = 1\r\n[OGG quality] = 3\r\n";
  Settings settings = DefaultSettings("/home/u/Music");
  ApplySettingsText(old, settings);
  const RunRequest request = MakeRunRequest(settings, {}, {});
  EXPECT_EQ(request.outputFolder, "/home/j\xC3\xB6rg/Musik");
  EXPECT_EQ(request.encoder.target, AudioFormat::Ogg);
  EXPECT_EQ(request.encoder.oggQuality, 3);
  EXPECT_EQ(request.encoder.aacBitRate, 256);
  EXPECT_EQ(request.encoder.mp3BitRate, 192);
  EXPECT_TRUE(request.encoder.mp3Vbr);
  EXPECT_TRUE(FormatSettingsText(settings).starts_with(old)) << FormatSettingsText(settings);
}

// Encoder choices out of range (a hand-edited file) keep the default, and a
// file that never changed them gets none of their lines.
TEST(RunRequest, EncoderChoicesOutOfRangeKeepTheirDefaults) {
  Settings settings = DefaultSettings("/home/u/Music");
  const Settings defaults = settings;
  ApplySettingsText("[MP3 vbr step] = 10\r\n[FLAC level] = -1\r\n[WAV bits] = 20\r\n[OPUS mode] = 3\r\n"
                    "[OPUS application] = 2\r\n[Lossy sample rate] = 200000\r\n",
                    settings);
  EXPECT_EQ(settings, defaults);
  const std::string written = FormatSettingsText(settings);
  for (std::string_view key : {settings_key::kMp3VbrStep, settings_key::kFlacLevel, settings_key::kWavBits,
                               settings_key::kLossyRate, settings_key::kLossyMono})
    EXPECT_EQ(written.find(key), std::string::npos) << key;
}

}  // namespace
