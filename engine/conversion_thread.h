#pragma once
// The worker of a run: converts every row, top to bottom, through the
// intermediate WAV file, keeps each row's state, asks about existing outputs
// and reports the end of the run. The first failure ends the run.

#include <memory>
#include <vector>

struct ConverterContext;
struct FileEntry;

// The rows of a run. The worker holds its own references, so rows the list
// drops during a run stay alive until the run is over.
using EntryList = std::vector<std::shared_ptr<FileEntry>>;

// Runs a whole conversion on the calling thread. Never throws.
void ConversionThread(ConverterContext& context, const EntryList& rows);
