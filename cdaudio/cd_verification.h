#pragma once
// Checking what was read from an audio CD against the AccurateRip database:
// the run asks the server once per disc, whichever lane reads its tracks,
// and each track's verdict becomes its remark and tags.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cdaudio/accuraterip.h"
#include "tags/tag_record.h"

inline constexpr const char* kAccurateRipBaseUrl = "http://www.accuraterip.com/accuraterip";

// Tag keys, as rippers name them.
inline constexpr const char* kTagAccurateRipResult = "ACCURATERIPRESULT";
inline constexpr const char* kTagAccurateRipConfidence = "ACCURATERIPCONFIDENCE";
inline constexpr const char* kTagAccurateRipChecksum = "ACCURATERIPCHECKSUM";      // v2
inline constexpr const char* kTagAccurateRipChecksumV1 = "ACCURATERIPCHECKSUMV1";
inline constexpr const char* kTagAccurateRipDiscId = "ACCURATERIPDISCID";

class AccurateRipDatabase {
 public:
  // `baseUrl` without the trailing slash: kAccurateRipBaseUrl, or a test's server.
  explicit AccurateRipDatabase(std::string baseUrl);

  struct Answer {
    bool answered = false;  // false: no server reached, nothing known
    // The disc's pressings; none when the server has no entry for it.
    std::optional<std::vector<AccurateRipPressing>> pressings;
  };
  // The disc's entry, asked for on the first call for the disc only.
  Answer Lookup(const AccurateRipDiscId& id);

 private:
  std::string baseUrl_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

// What a CD track's reading checks and finds.
struct CdTrackChecks {
  AccurateRipDatabase* database = nullptr;  // null: not looked up
  TagRecord::Fields tags;                   // the checksums and the verdict
};

// Fills `checks.tags` for the track at `index` of disc `id` (number
// `trackNumber` on the disc); returns the row's remark ("AccurateRip,
// track 3: accurate (confidence 12)"), empty when the database is not asked.
std::string FinishCdChecks(CdTrackChecks& checks, const AccurateRipDiscId& id, std::size_t index, int trackNumber,
                           uint32_t v1, uint32_t v2);
