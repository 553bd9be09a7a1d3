#pragma once

// Read-only byte streams for the thumbnail object: one over a file, as a shell hands a
// file over, and one over bytes in memory.

#include "base/buffer.h"
#include "thumbnails/com.h"

// Opens a regular file for reading; *out receives a stream holding one reference. On
// failure *out is null and the result says why (a missing file, no permission; a folder
// or another kind of file is refused with E_ACCESSDENIED or E_FAIL).
HRESULT OpenFileStream(const char16_t* path, IStream** out);

// A stream over a copy of `bytes` (the copy shares the bytes until either side changes).
HRESULT CreateMemoryStream(const TBuffer& bytes, IStream** out);
