#pragma once
// The one sink for what the program's back-ends have to say beyond a row's
// result: decoder remarks, library logs, settings that could not be read.
// Nothing below the front ends prints; the command line shows these lines
// with -v and the dialog keeps them in a log the user can open.

#include <functional>
#include <string>
#include <string_view>

enum class DiagnosticLevel { Error, Warning, Info };

using DiagnosticsSink = std::function<void(DiagnosticLevel level, std::string_view text)>;

// Replaces the sink; an empty one drops every line (the default). The sink is
// called from any thread, one line at a time.
void SetDiagnosticsSink(DiagnosticsSink sink);

// Hands one line (without its line end) to the sink.
void Diagnose(DiagnosticLevel level, std::string_view text);

// "error", "warning" or "info".
std::string_view DiagnosticLevelName(DiagnosticLevel level);
