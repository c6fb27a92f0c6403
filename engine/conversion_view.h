#pragma once
// What the worker may change in the dialog while it converts. The dialog
// implements it with synchronous calls onto its own thread; tests and the
// command line implement it without any display.

#include <cstdint>
#include <string>

struct FileEntry;

class ConversionView {
 public:
  virtual ~ConversionView() = default;

  // The per-file bar (0..1000) and the total bar (whole seconds of audio).
  virtual void SetFileProgress(uint32_t position) = 0;
  virtual void SetFilePercentText(const std::string& text) = 0;
  virtual void SetTotalRange(uint32_t maximum) = 0;
  virtual void SetTotalProgress(uint32_t position) = 0;
  virtual uint32_t TotalProgress() const = 0;
  virtual void SetTotalPercentText(const std::string& text) = 0;
};
