#pragma once
// How a step of a row's conversion went: the row goes on, or it ends here
// (skipped, failed or canceled) with the reason. Every way a row can end
// early travels as one of these; the remarks of a row that goes on (tags
// left out, a source shorter than it says) travel apart, with the row.

#include <optional>
#include <string>
#include <utility>

#include "engine/run_events.h"

class RowStatus {
 public:
  static RowStatus GoOn() { return RowStatus(); }
  static RowStatus Ended(RowResult result, std::string reason) { return RowStatus(result, std::move(reason)); }
  static RowStatus Failed(std::string reason) { return Ended(RowResult::Failed, std::move(reason)); }
  static RowStatus Skipped(std::string reason) { return Ended(RowResult::Skipped, std::move(reason)); }
  static RowStatus Canceled() { return Ended(RowResult::Canceled, {}); }

  bool GoesOn() const { return !end_; }
  // How the row ends when this is its last status: converted when it went on.
  RowResult Result() const { return end_.value_or(RowResult::Converted); }
  const std::string& Reason() const { return reason_; }

 private:
  RowStatus() = default;
  RowStatus(RowResult result, std::string reason) : end_(result), reason_(std::move(reason)) {}

  std::optional<RowResult> end_;
  std::string reason_;
};
