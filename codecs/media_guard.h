#pragma once
// The media layer promises that nothing throws out of it: every public entry
// point runs its body through Guarded(), which turns an exception (in practice
// std::bad_alloc) into a failure result and an error text.

#include <exception>
#include <string>
#include <utility>

namespace media {

// Sets FFmpeg's log level to errors only, once, unless SetLibraryLogging came first.
void ApplyDefaultLibraryLogging();

template <typename Result, typename Body>
Result Guarded(std::string* error, Result onFailure, Body&& body) noexcept {
  try {
    ApplyDefaultLibraryLogging();
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    if (error != nullptr) *error = std::string("media layer: ") + e.what();
  } catch (...) {
    if (error != nullptr) *error = "media layer: unexpected exception";
  }
  return onFailure;
}

}  // namespace media
