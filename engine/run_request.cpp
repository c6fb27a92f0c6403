#include "engine/run_request.h"

#include <algorithm>
#include <utility>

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
  return encoder;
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
  request.intermediateFolder = std::move(intermediateFolder);
  request.loudness.mode = static_cast<LoudnessMode>(std::min<uint16_t>(settings.loudnessMode, 2));
  request.loudness.albumByFolder = settings.albumByFolder;
  if (settings.normalizeLufs != 0) request.loudness.normalizeLufs = -static_cast<double>(settings.normalizeLufs);
  return request;
}
