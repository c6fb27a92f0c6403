#include "engine/run_request.h"

#include <algorithm>

EncoderSettings EncoderSettingsOf(const Settings& settings) {
  EncoderSettings encoder;
  encoder.target = AudioFormatFromCode(settings.exportFormat);
  encoder.aacBitRate = settings.aacBitRate;
  encoder.mp3BitRate = settings.mp3BitRate;
  encoder.mp3Vbr = settings.mp3Vbr;
  encoder.oggQuality = settings.oggQuality;
  encoder.opusBitRate = settings.opusBitRate;
  return encoder;
}

LibraryChoices LibraryChoicesOf(const Settings& settings) {
  LibraryChoices library;
  library.namePattern = settings.namePattern;
  library.skipUpToDate = settings.skipUpToDate;
  if (settings.writePlaylist)
    library.playlist = settings.playlistName.empty() ? std::string(kDefaultPlaylistName) : settings.playlistName;
  library.trashSources = settings.trashSources;
  return library;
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
  request.library = LibraryChoicesOf(settings);
  return request;
}
