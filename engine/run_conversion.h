#pragma once
// The worker of a run: converts every row through an intermediate WAV file of
// its own, several rows at once (request.lanes, taken in list order), keeps
// each row's state, asks about existing outputs one at a time in list order
// and reports the end of the run. Unless the run goes on after failures, the
// first failure starts no new row; the rows under way finish.

#include <atomic>

#include "app/run_state.h"
#include "engine/run_request.h"

class RunEvents;

// Runs a whole conversion on the calling thread and tells `events` (may be
// null) what happens, OnRunFinished last of all. `state` is the run's: set
// to CancelRequested from anywhere to stop it; it is Idle again before the
// last word. Never throws.
void RunConversion(const RunRequest& request, RunEvents* events, std::atomic<RunState>& state);
