/*
 * Finds out which share of a split run this worker has and cuts the run's request down to it.
 * ParseShard takes the share from the text or from a scheduler's variables, and both ways pass
 * through Checked before a share is returned. ShareOf then gives every row a key, hashes it and
 * keeps the planned rows that fall to the share. Workers exchange nothing here: their shares fit
 * together only if they have the same keys and the same count.
 */
#include "engine/run_shard.h"

#include "app/audio_format.h"

#include <charconv>
#include <cstdio>


namespace fs = std::filesystem;

namespace {

// A count no scheduler gives; beyond it a typo is more likely than a cluster.
constexpr size_t kMaxShards = 1'000'000;

// The whole text must be digits: "3x", " 3", "+3", "-3" and an empty text give nullopt, and so
// does a number too large for size_t.
std::optional<size_t> WholeNumber(std::string_view text) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<ShardSpec> Checked(size_t index, size_t count, std::string& error) {
  // The count is checked first, so the message about a wrong index can name a valid range: share 5
  // of 4 reports "shares are 1 to 4".
  if (count == 0 || count > kMaxShards) {
    error = "the number of shares must be 1 to " + std::to_string(kMaxShards);
    return std::nullopt;
  }
  if (index == 0 || index > count) {
    error = "share " + std::to_string(index) + " does not exist: shares are 1 to " + std::to_string(count);
    return std::nullopt;
  }
  return ShardSpec{index, count};
}

// An unset variable and a malformed one both give nullopt; only `error` tells them apart. It is
// not cleared here, so a caller can read several variables and check `error` once afterwards.
std::optional<size_t> NumberVariable(const EnvironmentLookup& environment, const char* name, std::string& error) {
  const std::optional<std::string> text = environment(name);
  if (!text) return std::nullopt;
  const std::optional<size_t> value = WholeNumber(*text);
  if (!value) error = std::string(name) + " is not a whole number: \"" + *text + "\"";
  return value;
}

std::optional<ShardSpec> FromSlurm(const EnvironmentLookup& environment, size_t taskId, std::string& error) {
  // An array of 1-4 counts from 1, one of 0-3 from 0; a stepped array
  // (1-7:2) has fewer tasks than MAX - MIN + 1 and cannot be split by id.
  const std::optional<size_t> min = NumberVariable(environment, "SLURM_ARRAY_TASK_MIN", error);
  const std::optional<size_t> max = NumberVariable(environment, "SLURM_ARRAY_TASK_MAX", error);
  const std::optional<size_t> count = NumberVariable(environment, "SLURM_ARRAY_TASK_COUNT", error);
  if (!error.empty()) return std::nullopt;
  // These comparisons also protect the unsigned subtractions below from wrapping. For an array of
  // 0-3, task 2 gives a span of 4 and share 2 - 0 + 1 = 3.
  if (min && max && *max >= *min && taskId >= *min) {
    const size_t span = *max - *min + 1;
    // For 1-7:2 the count is 4 but the span is 7. Taking the span would leave shares that no task
    // converts.
    if (count && *count != span) {
      error = "the Slurm array has steps or gaps (" + std::to_string(*count) + " tasks from " +
              std::to_string(*min) + " to " + std::to_string(*max) + "): use --array=1-N, or --shard I/N";
      return std::nullopt;
    }
    return Checked(taskId - *min + 1, span, error);
  }
  // Without a usable range the id itself is taken as the share, counted from 1, so Checked refuses
  // an id of 0.
  if (count) return Checked(taskId, *count, error);
  error = "SLURM_ARRAY_TASK_ID is set but not the array's size (SLURM_ARRAY_TASK_COUNT)";
  return std::nullopt;
}

std::optional<ShardSpec> FromEnvironment(std::optional<size_t> countOption, const EnvironmentLookup& environment,
                                         std::string& error) {
  if (const std::optional<size_t> task = NumberVariable(environment, "SLURM_ARRAY_TASK_ID", error))
    return FromSlurm(environment, *task, error);
  // A malformed Slurm id ends the search here, rather than letting the Kubernetes variable decide.
  if (!error.empty()) return std::nullopt;
  if (const std::optional<size_t> index = NumberVariable(environment, "JOB_COMPLETION_INDEX", error)) {
    if (!countOption) {
      error = "JOB_COMPLETION_INDEX is set: give the Job's completions with --shard-count N";
      return std::nullopt;
    }
    // Kubernetes counts from 0.
    return Checked(*index < kMaxShards ? *index + 1 : 0, *countOption, error);
  }
  if (error.empty())
    error = "--shard auto found no scheduler's index (SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX)";
  return std::nullopt;
}

// FNV-1a over the key's bytes: tiny, fixed for good, the same everywhere.
uint64_t StableHash(std::string_view key) {
  // The start value and the multiplier below decide which share a row gets, so all workers of a
  // run must use the same ones. The multiplication is meant to wrap modulo 2^64.
  uint64_t hash = 14695981039346656037ull;
  // Read as unsigned char because plain char is signed on some platforms, where bytes above 127
  // would hash differently.
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// A path as its folder's users know it: below the added folder when it was
// found in one, so machines that mount a shared folder elsewhere agree.
std::string PathKey(const fs::path& path, const fs::path& addedFrom) {
  if (!addedFrom.empty()) {
    // Taken from the parent, so the added folder's own name stays in the key:
    // "/mnt/a/Music/X/1.flac" added from "/mnt/a/Music" gives "Music/X/1.flac", the same as from
    // "/srv/Music".
    const fs::path below = path.lexically_relative(addedFrom.parent_path());
    if (!below.empty() && *below.begin() != "..") return below.generic_string();
  }
  // Files with equal names get equal keys here and so land in one share.
  return path.filename().generic_string();
}

}  // namespace

std::optional<ShardSpec> ParseShard(std::string_view text, std::optional<size_t> countOption,
                                    const EnvironmentLookup& environment, std::string& error) {
  // Must come first, since the functions below take a text left in `error` for a failure of their
  // own.
  error.clear();
  if (text == "auto") return FromEnvironment(countOption, environment, error);
  const size_t slash = text.find('/');
  const std::optional<size_t> index = slash == std::string_view::npos ? std::nullopt : WholeNumber(text.substr(0, slash));
  const std::optional<size_t> count =
      slash == std::string_view::npos ? countOption : WholeNumber(text.substr(slash + 1));
  const std::optional<size_t> alone = slash == std::string_view::npos ? WholeNumber(text) : std::nullopt;
  // "2/4" and "2" with a `countOption` of 4 both give share 2 of 4. Once there is a slash the
  // option is not consulted, so "2/" is an error even when it is set.
  if ((index || alone) && count) return Checked(index ? *index : *alone, *count, error);
  error = "--shard takes I/N (share I of N, from 1), or auto: \"" + std::string(text) + "\"";
  return std::nullopt;
}

std::vector<std::string> ShardKeys(const EntryList& rows, const std::vector<AlbumKey>& albumKeys) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  // Album gain and album normalising need every row of an album in one run.
  const bool albums = albumKeys.size() == rows.size() && !rows.empty();
  for (size_t i = 0; i < rows.size(); ++i) {
    const FileEntry& entry = *rows[i];
    // The word before \x1f keeps the kinds apart, so an album id that reads like a path does not
    // share its key.
    if (albums) keys.push_back("album\x1f" + albumKeys[i].id);
    else if (entry.imageTrack) keys.push_back("image\x1f" + PathKey(entry.path, entry.addedFrom));
    else keys.push_back("file\x1f" + PathKey(entry.path, entry.addedFrom));
  }
  return keys;
}

namespace {

std::string ListId(const RunRequest& whole, const std::vector<std::string>& keys) {
  // The \x1e between the parts keeps "ab", "c" from giving the same text as "a", "bc".
  std::string all = std::string(OutputExtension(whole.encoder.target)) + '\x1e' + whole.library.namePattern;
  for (const std::string& key : keys) all += '\x1e' + key;
  // 16 hex digits, padded with zeros, and the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(StableHash(all)));
  return text;
}

}  // namespace

ShareOfRun ShareOf(const RunRequest& whole, const RunPlan& plan, const ShardSpec& shard) {
  ShareOfRun share{whole, {}, {}};
  RunRequest& request = share.request;
  request.rows.clear();
  request.plannedOutputs.clear();
  request.library.playlist.clear();
  // The keys cover the whole list, not the share, so `listId` comes out the same for every share.
  const std::vector<std::string> keys = ShardKeys(whole.rows, plan.albumKeys);
  share.listId = ListId(whole, keys);
  // Rows without a planned job enter no share. The three lists grow together, so one position in
  // each means the same row.
  for (const PlannedJob& job : plan.jobs) {
    if (!InShard(keys, job.row, shard)) continue;
    request.rows.push_back(whole.rows[job.row]);
    request.plannedOutputs.push_back(job.output);
    share.listRows.push_back(job.row);
  }
  return share;
}

// The remainder runs from 0 to count - 1 and shares from 1: hash 10 with 4 shares gives 2 + 1 = 3.
// A count of 0 or 1 returns early, which also avoids dividing by 0.
size_t ShardOfKey(std::string_view key, size_t count) {
  return count <= 1 ? 1 : static_cast<size_t>(StableHash(key) % count) + 1;
}
