#pragma once
// Rows held at the start of their first stage, for as long as a test wants:
// while one is held its run is surely under way, on a fast machine as on a
// slow one, so the test can cancel, close or change things "during a run"
// without guessing how long a source takes. A cancelled run lets its held
// rows go at once.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace fixture {

class HeldRows {
 public:
  // Holds every row of every run in this process from now on.
  HeldRows();
  // Lets every row go, and the hold ends.
  ~HeldRows();
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;

  // Lets the held rows and every later one go on.
  void Release();
  // Lets the rows whose source is named `stem` (its name without the
  // extension) go on, now or when they come.
  void Release(const std::string& stem);

  // Rows waiting at the hold now.
  size_t Waiting() const;
  // Blocks until `rows` rows wait at once; false if that did not happen
  // within `patience`. (A dialog test polls Waiting() instead, so that its
  // events go on.)
  bool WaitUntilWaiting(size_t rows, std::chrono::milliseconds patience = std::chrono::seconds(60)) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace fixture
