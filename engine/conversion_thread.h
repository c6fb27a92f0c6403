#pragma once
// The worker of a run: converts every row through an intermediate WAV file of
// its own, several rows at once (context.lanes, taken in list order), keeps
// each row's state, asks about existing outputs one at a time in list order
// and reports the end of the run. Unless the run goes on after failures, the
// first failure starts no new row; the rows under way finish.

#include <memory>
#include <vector>

struct ConverterContext;
struct FileEntry;

// The rows of a run. The worker holds its own references, so rows the list
// drops during a run stay alive until the run is over.
using EntryList = std::vector<std::shared_ptr<FileEntry>>;

// Runs a whole conversion on the calling thread and tells context.events
// what happens, OnRunFinished last of all. Never throws.
void ConversionThread(ConverterContext& context, const EntryList& rows);
