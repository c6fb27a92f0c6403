#pragma once
// Internal to the media layer: which FFmpeg encoder stands behind each output
// subtype, and whether a requested output type is one the catalogue lists.

#include "codecs/media_layer.h"

struct AVCodec;

namespace media::detail {

// The encoder the layer uses for `subtype`; nullptr when the subtype is not an
// output format or the installed FFmpeg lacks the encoder.
const AVCodec* FindEncoder(Subtype subtype);

// True when some catalogue entry agrees with every attribute `requested` sets
// (rate and channels must be set).
bool CatalogueAccepts(const MediaType& requested);

}  // namespace media::detail
