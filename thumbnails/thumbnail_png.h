#pragma once

// A drawn thumbnail as a PNG file.

#include "base/buffer.h"
#include "thumbnails/bitmap.h"

// Encodes the bitmap as an 8-bit indexed PNG (the project's encoder) whose palette is the
// machine's 16 colours followed by the background grey; any other colour becomes index
// 0. False when the encoder refuses the bitmap.
bool SaveThumbnailPng(const TBitmap& bitmap, TBuffer& out);
