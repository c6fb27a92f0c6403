#include "cdaudio/cd_verification.h"

#include <utility>

#include "app/diagnostics.h"
#include "cdaudio/http_fetch.h"

namespace {

constexpr long kHttpOk = 200;
constexpr long kHttpNotFound = 404;
// A disc's file holds a few pressings of at most 99 tracks: some kilobytes.
constexpr std::size_t kMaxAccurateRipFileBytes = 256 * 1024;

}  // namespace

AccurateRipDatabase::AccurateRipDatabase(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {}

AccurateRipDatabase::Answer AccurateRipDatabase::Lookup(const AccurateRipDiscId& id) {
  // One lane asks; the others wait for its answer rather than ask again.
  std::lock_guard lock(mutex_);
  const std::string key = AccurateRipIdText(id);
  if (const auto known = answers_.find(key); known != answers_.end()) return known->second;

  HttpRequest request;
  request.url = baseUrl_ + "/" + AccurateRipFilePath(id);
  request.userAgent = ZentavoUserAgent();
  request.maxBytes = kMaxAccurateRipFileBytes;
  const HttpAnswer http = HttpGet(request);
  Answer answer;
  if (!http.Answered()) {
    Diagnose(DiagnosticLevel::Info, "AccurateRip not reached: " + http.error);
  } else if (http.status == kHttpOk) {
    answer.answered = true;
    answer.pressings = ParseAccurateRipFile(http.body);
    if (!answer.pressings) Diagnose(DiagnosticLevel::Info, "AccurateRip answered with no database file: " + request.url);
  } else if (http.status == kHttpNotFound) {
    answer.answered = true;
  } else {
    Diagnose(DiagnosticLevel::Info, "AccurateRip answered HTTP " + std::to_string(http.status) + ": " + request.url);
  }
  answers_[key] = answer;
  return answer;
}

const char* CdDiscKindText(CdDiscKind kind) {
  switch (kind) {
    case CdDiscKind::CdR: return "CD-R";
    case CdDiscKind::CdRw: return "CD-RW";
    case CdDiscKind::Pressed: break;
  }
  return "pressed";
}

std::string FinishCdChecks(CdTrackChecks& checks, const AccurateRipDiscId& id, std::size_t index, int trackNumber,
                           uint32_t v1, uint32_t v2) {
  checks.tags[kTagAccurateRipDiscId] = {AccurateRipIdText(id)};
  checks.tags[kTagAccurateRipChecksum] = {Hex32(v2)};
  checks.tags[kTagAccurateRipChecksumV1] = {Hex32(v1)};
  if (checks.database == nullptr) return {};

  const AccurateRipDatabase::Answer answer = checks.database->Lookup(id);
  AccurateRipVerdict verdict;
  if (answer.answered) verdict = MatchAccurateRip(answer.pressings ? &*answer.pressings : nullptr, id, index, v1, v2);
  const std::string text = AccurateRipVerdictText(verdict);
  checks.report.verdict = text;
  checks.tags[kTagAccurateRipResult] = {text};
  if (verdict.status == AccurateRipStatus::Accurate) {
    checks.tags[kTagAccurateRipConfidence] = {std::to_string(verdict.confidence)};
  }
  // The track is named: on the command line the remark stands alone.
  return "AccurateRip, track " + std::to_string(trackNumber) + ": " + text;
}
