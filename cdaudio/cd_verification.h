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

inline constexpr const char* kTagPreEmphasis = "PRE_EMPHASIS";

// What kind of disc a drive holds, from its ATIP: a recordable disc is a
// copy, whose AccurateRip results say how well it copies the pressed one.
enum class CdDiscKind { Pressed, CdR, CdRw };
// "pressed", "CD-R", "CD-RW"
const char* CdDiscKindText(CdDiscKind kind);

// How one track was read, for the disc's log. The checksums and the peak are
// over the audio as the drive gave it, before any de-emphasis.
struct CdTrackReport {
  bool read = false;  // the reader got as far as the audio
  std::string drive;  // "VENDOR MODEL (revision REV)"; empty: the drive did not say
  int32_t readOffset = 0;
  bool offsetOfDrive = false;  // the offset found for this drive
  bool secure = false;
  CdDiscKind discKind = CdDiscKind::Pressed;
  bool preEmphasis = false;   // flagged in the table or the sub-channel
  bool deEmphasised = false;  // and the filter applied
  uint16_t peak = 0;          // the largest sample magnitude, of 32768
  uint32_t testCrc = 0;       // secure mode: CRC-32 of each sector's first reading
  uint32_t copyCrc = 0;       // CRC-32 of the audio written
  std::optional<AccurateRipDiscId> discId;
  std::optional<DiscToc> toc;  // for the disc's other ids
  int trackNumber = 0;  // on the disc; 0: not found in its table
  uint32_t v1 = 0;
  uint32_t v2 = 0;
  std::string verdict;                  // AccurateRip's, as the remark says it
  std::vector<int64_t> rereadSectors;   // needed more than one read
  std::vector<int64_t> unsettled;       // never read the same twice
};

// What a CD track's reading checks and finds.
struct CdTrackChecks {
  AccurateRipDatabase* database = nullptr;  // null: not looked up
  TagRecord::Fields tags;                   // the checksums and the verdict
  CdTrackReport report;
};

// Fills `checks.tags` for the track at `index` of disc `id` (number
// `trackNumber` on the disc); returns the row's remark ("AccurateRip,
// track 3: accurate (confidence 12)"), empty when the database is not asked.
std::string FinishCdChecks(CdTrackChecks& checks, const AccurateRipDiscId& id, std::size_t index, int trackNumber,
                           uint32_t v1, uint32_t v2);
