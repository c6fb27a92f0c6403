#pragma once
// A file that one thread writes while another reads it behind the writer:
// the intermediate WAV file, when the second stage of a row runs while the
// first is still writing it. The writer says how many bytes from the start
// are final; the reader never reads past them. The header's sizes are
// patched only at the end, so a following reader takes the length of the
// samples from here, never from the header.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/run_state.h"
#include "codecs/wav_header.h"

class GrowingFile {
 public:
  // Writer's side. The bytes [0, bytes) are on disk and stay as they are
  // (the header's sizes aside).
  void Publish(uint64_t bytes);
  // The file is whole and closed; its samples end at `dataEnd`.
  void Complete(uint64_t dataEnd);
  // The writing stage has returned: a file not complete by now never will be.
  void WriterEnded();
  // The reader gave up (its stage failed): the writer stops at its next write.
  bool Abandoned() const { return abandoned_.load(); }

  // Reader's side.
  void Abandon() { abandoned_.store(true); }
  // Whether the writing stage returned without completing the file.
  bool WriterFailed() const;

  enum class Wait {
    Ready,    // at least the bytes asked for are final
    End,      // the file is complete and ends before them
    Stopped,  // the writer failed, or the run is being cancelled
  };
  // Waits until the bytes [0, wanted) are final or it is clear they never
  // will be. `ready` gets how many bytes are final.
  Wait WaitFor(uint64_t wanted, const std::atomic<RunState>* runState, uint64_t& ready);
  // Waits until the writer has ended; true when it completed the file.
  bool WaitForEnd(const std::atomic<RunState>* runState);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t final_ = 0;
  bool complete_ = false;
  bool ended_ = false;
  std::atomic<bool> abandoned_{false};
};

// Reads the samples of a WAV file that a WavWriter is still writing, through
// its GrowingFile. Takes 16- and 24-bit integer PCM, what the first stages
// write; any other format is the caller's to read once the file is whole.
class WavFollower {
 public:
  WavFollower(std::filesystem::path path, GrowingFile& growing, const std::atomic<RunState>* runState)
      : path_(std::move(path)), growing_(growing), runState_(runState) {}
  ~WavFollower();
  WavFollower(const WavFollower&) = delete;
  WavFollower& operator=(const WavFollower&) = delete;

  enum class Status {
    Data,     // `got` bytes of whole frames were read
    End,      // no sample is left
    Stopped,  // the writer failed or the run is being cancelled
    Failed,   // the file cannot be read: Error() says why
  };
  // Waits for the header and reads it.
  Status Open();
  const WavLayout& Layout() const { return layout_; }
  // Whether Read can deliver this format (after Open).
  bool Readable() const;
  // Reads up to `capacity` bytes of whole frames, waiting for the writer.
  Status Read(uint8_t* buffer, size_t capacity, size_t& got);
  // Sample bytes delivered so far.
  uint64_t DataRead() const { return position_ - layout_.dataOffset; }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  Status Fail(const std::string& what);

  std::filesystem::path path_;
  GrowingFile& growing_;
  const std::atomic<RunState>* runState_;
  int fd_ = -1;
  WavLayout layout_;
  uint64_t position_ = 0;  // the next byte to read
  std::string error_;
};
