#include "engine/run_request.h"

#include <algorithm>
#include <utility>
#include <cctype>

#include "cdaudio/drive_offsets.h"
#include "cdaudio/service_urls.h"

EncoderSettings EncoderSettingsOf(const Settings& settings) {
  EncoderSettings encoder;
  encoder.target = AudioFormatFromCode(settings.exportFormat);
  encoder.aacBitRate = settings.aacBitRate;
  encoder.mp3BitRate = settings.mp3BitRate;
  encoder.mp3Vbr = settings.mp3Vbr;
  encoder.oggQuality = settings.oggQuality;
  encoder.opusBitRate = settings.opusBitRate;
  encoder.mp3VbrStep = std::min(settings.mp3VbrStep, kMaxMp3VbrStep);
  encoder.opusMode = static_cast<OpusMode>(std::min<uint16_t>(settings.opusMode, static_cast<uint16_t>(OpusMode::Cbr)));
  encoder.opusApplication = settings.opusApplication == 1 ? OpusApplication::Speech : OpusApplication::Music;
  encoder.flacLevel = std::min(settings.flacLevel, kMaxFlacLevel);
  encoder.flacVerify = settings.flacVerify;
  encoder.wavBits = settings.wavBits;
  encoder.lossyRate = settings.lossyRate;
  encoder.lossyMono = settings.lossyMono;
  encoder.maxRate = settings.maxRate;
  encoder.maxBits = settings.maxBits;
  encoder.maxChannels = settings.maxChannels;
  encoder.tagForm.coverSize = settings.coverSize;
  encoder.tagForm.coverJpegQuality = settings.coverJpegQuality;
  encoder.tagForm.id3v23 = settings.id3v23;
  encoder.copySameFormat = settings.copySameFormat;
  encoder.lossyToLossy = static_cast<LossyToLossy>(std::min<uint16_t>(settings.lossyToLossy, 2));
  // A chosen WAV width above the limit (32-bit float too) is the limit.
  if (encoder.maxBits != 0 && encoder.wavBits > encoder.maxBits) encoder.wavBits = encoder.maxBits;
  return encoder;
}

LibraryChoices LibraryChoicesOf(const Settings& settings) {
  LibraryChoices library;
  library.namePattern = settings.namePattern;
  library.skipUpToDate = settings.skipUpToDate;
  if (settings.writePlaylist) {
    std::string name = settings.playlistName.empty() ? std::string(kDefaultPlaylistName) : settings.playlistName;
    // A playlist is always one by its name, never an audio file or anything else replaced.
    std::string extension = std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".m3u8" && extension != ".m3u") name += ".m3u8";
    library.playlist = name;
  }
  library.trashSources = settings.trashSources;
  return library;
}

CdRequest CdRequestOf(const Settings& settings) {
  CdRequest cd;
  cd.read.readOffset = std::clamp<int32_t>(settings.cdReadOffset, -kMaxCdReadOffset, kMaxCdReadOffset);
  cd.read.secure = settings.cdSecure;
  cd.read.driveOffsets = ParseDriveOffsets(settings.cdDriveOffsets);
  cd.read.keepPreEmphasis = settings.cdKeepPreEmphasis;
  cd.lookup = settings.cdLookup;
  cd.accurateRipUrl = AccurateRipServiceUrl();  // a mirror's or a test server's when named
  return cd;
}

OverwriteChoice OverwriteOf(uint16_t existingFiles) {
  switch (existingFiles) {
    case 1: return OverwriteChoice::SkipAll;
    case 2: return OverwriteChoice::OverwriteAll;
    case 3: return OverwriteChoice::KeepBoth;
    default: return OverwriteChoice::Ask;
  }
}

RunRequest MakeRunRequest(const Settings& settings, EntryList rows, std::filesystem::path intermediateFolder) {
  RunRequest request;
  request.rows = std::move(rows);
  request.encoder = EncoderSettingsOf(settings);
  request.outputFolder = settings.outputFolder;
  request.soundFontPath = settings.soundFontPath;
  request.lanes = std::clamp<size_t>(settings.lanes, 1, kMaxLanes);
  request.keepGoing = settings.keepGoing;
  request.copyTags = settings.copyTags;
  request.keepFolders = settings.keepFolders;
  request.besideSources = settings.besideSources;
  request.overwrite = OverwriteOf(settings.existingFiles);
  request.intermediateFolder = std::move(intermediateFolder);
  request.loudness.mode = static_cast<LoudnessMode>(std::min<uint16_t>(settings.loudnessMode, 2));
  request.loudness.albumByFolder = settings.albumByFolder;
  if (settings.normalizeLufs != 0) request.loudness.normalizeLufs = -static_cast<double>(settings.normalizeLufs);
  request.library = LibraryChoicesOf(settings);
  request.cd = CdRequestOf(settings);
  return request;
}
