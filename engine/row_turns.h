#pragma once
// Which lane takes which row, and whose turn it is. Lanes take rows in list
// order (the rows of one CD drive all in the lane that took its first, as a
// drive reads one track at a time); what must happen in list order (the
// notice of a numbered name, the overwrite question) waits for the row's
// turn, which comes once every earlier row has passed its own. Safe from
// every lane.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_request.h"

class RowTurns {
 public:
  explicit RowTurns(const EntryList& rows);

  // The next row `lane` may take, in list order; none once the run stops
  // (`stopping`: a cancel) or a failure stopped it.
  std::optional<size_t> Take(size_t lane, bool stopping);
  // Whether some row is left for a lane to take.
  bool AnyLeft();
  // No new row starts; the rows nobody took give up their turns.
  void Stop();
  // Blocks until every row before `index` has passed its turn.
  void WaitForTurn(size_t index);
  // Row `index` is done with what goes in list order; passing twice is harmless.
  void Pass(size_t index);
  // The counter a started row shows: the furthest row taken up, from 1.
  size_t Shown(size_t index);

 private:
  void GiveUpLocked();
  void AdvanceLocked();

  const EntryList& rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> taken_;   // a lane took the row
  std::vector<bool> passed_;  // the row's turn is behind it
  size_t next_ = 0;           // no row before it is left to take
  size_t turn_ = 0;           // the row whose turn comes next
  size_t shown_ = 0;
  std::map<std::string, size_t> driveLanes_;  // CD drive -> its lane
  bool stopped_ = false;
};
