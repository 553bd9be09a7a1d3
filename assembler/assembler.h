#pragma once

// The built-in 6502/6510 assembler: source text (a file, or the text itself) in, machine
// code in a caller's buffer out, with one-line error reports that name file and line.
// Each call keeps all its state in one compile context and runs on the caller's thread.

#include "base/string.h"

#include <cstdint>
#include <vector>

namespace Ombrel {

// A place in the source: character index and count, 0-based line, and the index of the
// file in the context's list (-1: the source was given as text).
struct TExpPosition {
    int32_t start = 0;
    int32_t length = 0;
    int32_t line = 0;
    int32_t file = -1;
};

// Result codes; 0 is success.
enum : int32_t {
    kAsmOk = 0,
    kAsmSyntax = 1,
    kAsmCompile = 2,
    kAsmMissingLeft = 3,
    kAsmMissingOperator = 4,
    kAsmNotAssignable = 5,
    kAsmMissingExpression = 6,
    kAsmNotFound = 7,
    kAsmUnknownCommand = 8,
    kAsmNoAddressMode = 9,
    kAsmParameterMismatch = 10,
    kAsmLeftBracket = 11,
    kAsmLabelDefined = 12,
    kAsmWrongValueType = 13,
    kAsmBufferTooSmall = 14,
    kAsmFileNotFound = 15,
    kAsmOpenFile = 16,
    // Codes of this assembler's own checks.
    kAsmBranchRange = 17,
    kAsmTooDeep = 18,
    kAsmIncludeDepth = 19,
    kAsmLabelNotPlaced = 20,
    kAsmPastEnd = 21,
    kAsmDivisionByZero = 22,
    kAsmCodeCount = 23,
};

// The message of a result code ("none" for 0).
const char* AssembleMessage(int32_t code);

// Assembles `source` into data. *size holds the capacity on entry: below 65536 the code
// is placed relative to the first block's origin, from 65536 on at absolute addresses.
// On success *size is the length produced (0 for a source without statements, which
// assembles nothing) and *start the first block's origin. On failure the result is the
// code, errorText the message line, and no byte of data has changed.
int32_t AssembleFile(const TString& source, uint8_t* data, uint32_t* size, uint16_t* start,
                     TExpPosition* errorPosition, TString* errorText, bool fullPath);
// The same for a source that is a file name whatever its length. sources, when given,
// receives the paths of every source file read (the main file, then its includes).
int32_t AssembleNamedFile(const TString& path, uint8_t* data, uint32_t* size, uint16_t* start,
                          TExpPosition* errorPosition, TString* errorText, bool fullPath,
                          std::vector<TString>* sources = nullptr);

// The command-line assembler: assembles the file, prints the error or "Compile Ok.",
// and with an output path saves a PRG file, never over one of its own source files.
// 0 on success, 1 on any failure.
int AssembleToConsole(const TString& source, const TString& output);

} // namespace Ombrel
