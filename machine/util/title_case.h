#pragma once

// Names shown in title case: disk box entries and the games of a game list.

namespace CPU {

// The bytes a name is title-cased over.
inline constexpr unsigned kTitleCaseBytes = 32;

// In place over the first 32 bytes of name (which must hold that many): the first byte
// and every byte after a blank or "-" become capitals, every other ASCII letter small.
// All 32 bytes are looked at, whatever zero bytes lie among them; only a-z and A-Z
// change, so UTF-8 sequences and PETSCII graphics stay as they are.
void TitleCaseName(char* name);

} // namespace CPU
