#pragma once
// Pictures made to fit a device: at most so many pixels on their longest
// side (aspect kept) and, when asked, baseline JPEG. Decoded, scaled and
// encoded by FFmpeg's own image decoders, swscale and its MJPEG (or PNG)
// encoder. A picture already within the limits keeps its bytes.

#include <string>

#include "tags/tag_form.h"
#include "tags/tag_record.h"

// Fits `picture` to `form` in place. False with `error` when the picture
// cannot be decoded or made again; the picture is then unchanged.
bool FitPicture(TagPicture& picture, const TagForm& form, std::string& error);
