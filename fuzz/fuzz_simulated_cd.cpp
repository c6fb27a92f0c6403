// The simulated CD drive's description on arbitrary bytes. What it accepts
// must hold only numbers in range (tracks 1 to 99 in rising order, blocks a
// disc can address); what it refuses gets an error of the fixed forms that
// name a line but never quote the bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "cdaudio/simulated_cd_setup.h"
#include "fuzz/fuzz_support.h"

namespace {

bool InDisc(int32_t block) { return block >= 0 && block <= kLastSimulatedBlock; }

void CheckAccepted(const SimulatedCdDescription& d) {
  fuzz::Check(!d.image.empty(), "simulated cd: an image");
  int previous = 0;
  for (const SimulatedTrack& track : d.disc.tracks) {
    fuzz::Check(track.number > previous && track.number <= 99,
                "simulated cd: track numbers rise from 1 to 99");
    fuzz::Check(InDisc(track.start), "simulated cd: track starts on the disc");
    previous = track.number;
  }
  fuzz::Check(!d.disc.leadOut || InDisc(*d.disc.leadOut), "simulated cd: lead-out on the disc");
  fuzz::Check(d.disc.titles.size() <= 99, "simulated cd: titles of tracks 1 to 99");
  fuzz::Check(!d.badSector || InDisc(*d.badSector), "simulated cd: bad sector on the disc");
  fuzz::Check(!d.badFailures || (*d.badFailures >= 0 && *d.badFailures <= kMaxSimulatedFailures),
              "simulated cd: failures in range");
  fuzz::Check(!d.damagedPack || *d.damagedPack <= kMaxSimulatedPack, "simulated cd: pack in range");
}

void CheckRefusal(const std::string& error) {
  if (error == "no image line") return;
  const std::string_view text = error;
  const size_t digitsEnd = text.find_first_not_of("0123456789", 5);
  fuzz::Check(text.substr(0, 5) == "line " && digitsEnd > 5 && digitsEnd != std::string_view::npos &&
                  text.substr(digitsEnd).starts_with(" is not understood; expected "),
              "simulated cd: an error names the line");
  // Only the fixed texts follow: no byte of the input is quoted.
  fuzz::Check(text.find_first_of("\n\r\t#") == std::string_view::npos,
              "simulated cd: an error quotes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (const auto description = ParseSimulatedCd(bytes, error))
    CheckAccepted(*description);
  else
    CheckRefusal(error);
  return 0;
}
