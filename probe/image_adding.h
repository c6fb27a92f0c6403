#pragma once
// Adding CUE sheets and the images they cut: a .cue file gives a row per
// track; an image with a sheet (a .cue of its name beside it, or one inside
// a FLAC file) gives its tracks or itself as one row, as the user chose; a
// folder walk that finds an image and its sheet lists the tracks once.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "probe/adding_job.h"
#include "probe/cue_tracks.h"

// The sheet that cuts `image`: the .cue of the same name beside it (either
// "x.cue" or "x.flac.cue"), else the one inside it. nullopt when it has none;
// a sheet that cannot be read is nullopt too, with `error` set.
std::optional<CueSheet> SheetOfImage(const std::filesystem::path& image, std::filesystem::path& sheetPath,
                                     std::string& error);

// Whether `image` has a sheet (beside it or inside it) that reads.
bool ImageHasSheet(const std::filesystem::path& image);

// The rows of one source: a .cue file's tracks, an image's tracks when the
// choice says so and it has a sheet, else AddPath's one row. Empty with the
// reason in `problem` when nothing can be listed: a broken sheet adds
// nothing at all. `cancel`, when set, stops a sheet between the probes of
// its files.
std::vector<std::unique_ptr<FileEntry>> AddSourceRows(const SourceToAdd& source, const CueChoice& choice,
                                                      NotAdded& problem,
                                                      const std::atomic<bool>* cancel = nullptr);

// Leaves out of a folder walk's files the images its sheets cut, which come
// with their sheet's tracks; a sheet that does not read leaves its image in.
void DropImagesOfSheets(std::vector<std::filesystem::path>& files);
