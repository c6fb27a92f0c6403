#pragma once
// --from-plan: a plan written beforehand (`--plan --json > plan.jsonl`) names
// the outputs, so every machine of a split run uses the very names of that
// one plan, whatever changed on the disks since.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_request.h"

// The output of each row of `rows` as the plan file names it. nullopt with
// `error` set when the file cannot be read, is not a plan of this version,
// or is the plan of another list (another row count, or a row of another
// source).
std::optional<std::vector<std::filesystem::path>> ReadPlannedOutputs(const std::string& file, const EntryList& rows,
                                                                     std::string& error);
