#include "app/diagnostics.h"

#include <mutex>

namespace {

std::mutex sinkMutex;
DiagnosticsSink sink;

}  // namespace

void SetDiagnosticsSink(DiagnosticsSink newSink) {
  std::lock_guard lock(sinkMutex);
  sink = std::move(newSink);
}

void Diagnose(DiagnosticLevel level, std::string_view text) {
  // Lines from several lanes reach the sink one after another, never mixed.
  std::lock_guard lock(sinkMutex);
  if (sink) sink(level, text);
}

std::string_view DiagnosticLevelName(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::Error: return "error";
    case DiagnosticLevel::Warning: return "warning";
    case DiagnosticLevel::Info: return "info";
  }
  return "info";
}
