/*
 * Ticks turn the shared stage percentage into the bar's position for the entry that a window
 * publishes before starting the timer and clears after stopping it.
 */
#include "engine/vorbis_timer.h"

#include "app/converter_context.h"
#include "codecs/ogg_codec_job.h"
#include "engine/conversion_view.h"
#include "engine/progress.h"
#include "probe/file_entry.h"

void OnVorbisProgressTick(ConverterContext& context) {
  const FileEntry* entry = timedEntry.load();
  // A tick outside a window changes nothing.
  if (entry == nullptr) return;
  uint32_t position = OggStageProgress.load();
  // Encoding continues where the first stage ended: 40 gives kFirstStageEnd + 40.
  if (entry->state == EntryState::Encoding) position += kFirstStageEnd;
  context.filePosition = position;
  PublishProgress(context, *entry);
}

VorbisTimerWindow::VorbisTimerWindow(ConverterContext& context, const FileEntry& entry) : context_(context) {
  // Without the reset the encoder would start where the decoder ended.
  OggStageProgress = 0;
  timedEntry = &entry;
  if (context_.view) context_.view->StartTimer(TimerId::VorbisProgress);
}

VorbisTimerWindow::~VorbisTimerWindow() {
  if (context_.view) context_.view->StopTimer(TimerId::VorbisProgress);
  timedEntry = nullptr;
}
