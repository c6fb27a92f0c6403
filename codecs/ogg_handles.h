#pragma once
// Owners for the libogg and libvorbis states and for stdio files: each state is
// created initialised and cleared exactly once, whichever way a codec leaves.

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <memory>

namespace ogg_handles {

// Deletes a heap state after the library's clear function.
template <typename T, auto Clear>
struct ClearAndDelete {
  void operator()(T* state) const {
    Clear(state);
    delete state;
  }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;
using SyncState = std::unique_ptr<ogg_sync_state, ClearAndDelete<ogg_sync_state, &ogg_sync_clear>>;
using StreamState =
    std::unique_ptr<ogg_stream_state, ClearAndDelete<ogg_stream_state, &ogg_stream_clear>>;
using Info = std::unique_ptr<vorbis_info, ClearAndDelete<vorbis_info, &vorbis_info_clear>>;
using Comment = std::unique_ptr<vorbis_comment, ClearAndDelete<vorbis_comment, &vorbis_comment_clear>>;
using DspState = std::unique_ptr<vorbis_dsp_state, ClearAndDelete<vorbis_dsp_state, &vorbis_dsp_clear>>;
using Block = std::unique_ptr<vorbis_block, ClearAndDelete<vorbis_block, &vorbis_block_clear>>;

inline SyncState MakeSyncState() {
  SyncState sync(new ogg_sync_state{});
  ogg_sync_init(sync.get());
  return sync;
}

inline StreamState MakeStreamState(int serial) {
  StreamState stream(new ogg_stream_state{});
  ogg_stream_init(stream.get(), serial);
  return stream;
}

inline Info MakeInfo() {
  Info info(new vorbis_info{});
  vorbis_info_init(info.get());
  return info;
}

inline Comment MakeComment() {
  Comment comment(new vorbis_comment{});
  vorbis_comment_init(comment.get());
  return comment;
}

// null when the library refuses the stream description.
inline DspState MakeAnalysis(vorbis_info* info) {
  DspState dsp(new vorbis_dsp_state{});
  if (vorbis_analysis_init(dsp.get(), info) != 0) return nullptr;  // cleared on the way out
  return dsp;
}

inline DspState MakeSynthesis(vorbis_info* info) {
  DspState dsp(new vorbis_dsp_state{});
  if (vorbis_synthesis_init(dsp.get(), info) != 0) return nullptr;
  return dsp;
}

inline Block MakeBlock(vorbis_dsp_state* dsp) {
  Block block(new vorbis_block{});
  vorbis_block_init(dsp, block.get());
  return block;
}

}  // namespace ogg_handles
