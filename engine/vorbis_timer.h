#pragma once
// The Vorbis stages report a percentage through a callback instead of moving
// the file bar; a 500 ms timer on the dialog's thread turns it into progress.

struct ConverterContext;
struct FileEntry;

// The timer's handler: filePosition from the stage's percentage (second half
// of the scale while the entry encodes), then a publish.
void OnVorbisProgressTick(ConverterContext& context);

// Runs the timer around one Vorbis call: the entry becomes timedEntry, the
// stage's percentage starts at 0.
class VorbisTimerWindow {
 public:
  VorbisTimerWindow(ConverterContext& context, const FileEntry& entry);
  ~VorbisTimerWindow();
  VorbisTimerWindow(const VorbisTimerWindow&) = delete;
  VorbisTimerWindow& operator=(const VorbisTimerWindow&) = delete;

 private:
  ConverterContext& context_;
};
