#pragma once
// The texts the layers below the dialog hand it, in the user's language.
// The engine, the probe and the command line speak English; the dialog
// translates the fixed phrases where it shows them and passes on what it
// has no translation for (file names, a codec's own words).

#include <string>
#include <vector>

#include <QString>

#include "engine/run_events.h"
#include "engine/run_texts.h"
#include "probe/folder_walker.h"

// A string-table entry.
QString StringText(int stringId);
// A string-table text that arrives as text (a target's name, the rate
// label); any other text comes back as it is.
QString StringTableText(const std::string& english);

// One of the run's fixed texts (run_text::k…), or a row's end reason: the
// ones the dialog knows are translated, any other is shown as it is.
QString RunText(const std::string& english);
// The status line at a run's end ("done: 3 converted, 1 skipped"), its
// words and counts translated.
QString EndOfRunShown(const std::string& english);
// "Converting <source> to <output>", with the reason for a numbered name.
QString RowNamedShown(const RowNamed& named);
// The error box at a run's end: a line on top, then each failure.
QString FailuresShown(const std::vector<std::string>& failures);
// What could not be added, and why.
QString NotAddedShown(const std::vector<NotAdded>& problems);
