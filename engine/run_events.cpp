#include "engine/run_events.h"

EntryState FinalState(RowResult result) {
  switch (result) {
    case RowResult::Converted: return EntryState::Done;
    case RowResult::Skipped: return EntryState::Skipped;
    case RowResult::Failed: return EntryState::Failed;
    case RowResult::Canceled: break;
  }
  return EntryState::Pending;  // a canceled row may be converted by the next run
}

std::string RowNamedText(const RowNamed& named) {
  std::string text = ConvertingText(named.entry->path, named.output);
  if (named.output != named.wanted) text += " (" + named.wanted.filename().string() + " is in use by this run)";
  return text;
}

std::string FailuresText(const std::vector<std::string>& failures) {
  std::string text = run_text::kUnableToEncode;
  for (const std::string& failure : failures) text += "\n" + failure;
  return text;
}
