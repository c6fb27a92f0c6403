#pragma once
// One run split across machines: every worker computes the same plan and
// converts its share of it. A share is chosen by a stable hash of what must
// stay together (an album when album loudness is measured, the image of CUE
// tracks, otherwise the source's path below the folder it was added from),
// so the same list gives the same shares on every machine, whatever its
// core count or locale.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/album_book.h"
#include "engine/run_plan.h"
#include "engine/run_request.h"

// Share `index` of `count`, counted from 1.
struct ShardSpec {
  size_t index = 1;
  size_t count = 1;

  bool Whole() const { return count == 1; }
};

// Looks up an environment variable; empty optional when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

// Reads "I/N", or "auto": the scheduler's own variables (a Slurm job
// array's SLURM_ARRAY_TASK_ID with SLURM_ARRAY_TASK_COUNT or the array's
// MIN and MAX; a Kubernetes Indexed Job's JOB_COMPLETION_INDEX, counted from
// 0, with `countOption`). nullopt with `error` set when the text or the
// variables do not make a share.
std::optional<ShardSpec> ParseShard(std::string_view text, std::optional<size_t> countOption,
                                    const EnvironmentLookup& environment, std::string& error);

// What keeps a row with the rows it must share a worker with: its album's
// id when `albumKeys` (by row) are given, else its image or its path.
std::vector<std::string> ShardKeys(const EntryList& rows, const std::vector<AlbumKey>& albumKeys);

// The share (from 1) that converts a row of this key; the same on every machine.
size_t ShardOfKey(std::string_view key, size_t count);

// Whether row `index` of `keys` belongs to `shard`.
inline bool InShard(const std::vector<std::string>& keys, size_t index, const ShardSpec& shard) {
  return shard.Whole() || ShardOfKey(keys[index], shard.count) == shard.index;
}

// One worker's part of a split run: the rows of its share, named as the
// plan of the whole list named them, and each row's place in that list.
// Its playlist is left to the joining of the results, which sees every row.
struct ShareOfRun {
  RunRequest request;
  std::vector<size_t> listRows;
  // What the shares of one run agree on: the list (its rows as ShardKeys
  // see them), the target and the name pattern, as 16 hex digits.
  std::string listId;
};
ShareOfRun ShareOf(const RunRequest& whole, const RunPlan& plan, const ShardSpec& shard);
