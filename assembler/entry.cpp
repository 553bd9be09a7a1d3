#include "assembler/expression.h"

#include "base/buffer.h"
#include "platform/file.h"

#include <cstdio>
#include <vector>

// The assembler's entry, its error reports and the command-line assembler.

namespace Ombrel {
namespace {

constexpr const char* kMessages[kAsmCodeCount] = {
    "none",
    "syntax error",
    "compile error",
    "missing left expression",
    "missing operator or command",
    "can't assign to left expression",
    "missing expression",
    "variable or label not found",
    "command not found",
    "command address type not found",
    "parameter mismatch",
    "error left bracket",
    "label already defined",
    "wrong value type",
    "code buffer too small",
    "file not found",
    "Error Opening File",
    "branch out of range",
    "expression nested too deep",
    "recursive or too many includes",
    "label not placed yet",
    "code runs past $FFFF",
    "division by zero",
};

// A source of at most this many characters without a line feed names a file.
constexpr int kMaxPathLength = 260;

} // namespace

const char* AssembleMessage(int32_t code) {
    return code >= 0 && code < kAsmCodeCount ? kMessages[code] : "compile error";
}

bool TExpContext::LoadAndParse(const TString& path) {
    TString text;
    if (path.IsEmpty() || !text.LoadTextFile(path.c_str())) {
        sourceName = TString();
        tokenizer = TExpTokenizer();
        return false;
    }
    sourceName = path;
    tokenizer = TExpTokenizer(text, static_cast<int>(files.size()));
    files.push_back(path);
    texts.push_back(text);
    includeChain_.push_back(path);
    return true;
}

TString TExpContext::GetFileName(const TExpPosition& position) const {
    if (position.file >= 0 && position.file < static_cast<int>(files.size()))
        return files[static_cast<size_t>(position.file)];
    return TString();
}

namespace {

// "name(line): error ", the name cut to what follows its last separator unless fullPath;
// "...(line): error " without a name.
void AppendHeading(TStringA& text, TString name, int32_t line, bool fullPath) {
    if (name.IsEmpty()) {
        text.AppendFormat("...(%d): error ", line);
        return;
    }
    if (!fullPath) {
        const int a = name.ReverseFind(u'/');
        const int b = name.ReverseFind(u'\\');
        const int cut = a > b ? a : b;
        if (cut >= 0) name = name.Mid(cut + 1, -1);
    }
    text.AppendFormat("%s(%d): error ", name.Utf8Text(), line);
}

} // namespace

TString TExpContext::FormatError(int32_t code, const TExpPosition& position, bool fullPath) const {
    TStringA text;
    const TString name = GetFileName(position);
    AppendHeading(text, name, position.line + 1, fullPath);
    if (!name.IsEmpty()) {
        if (position.length >= 1 && position.length <= 8 &&
            position.file < static_cast<int>(texts.size())) {
            const TString& source = texts[static_cast<size_t>(position.file)];
            const TString token = source.Mid(position.start, position.length);
            if (!token.IsEmpty()) text.AppendFormat("\"%s\" ", token.Utf8Text());
        }
    }
    text.AppendCString(AssembleMessage(code));
    return TString::FromUtf8(text.c_str());
}

namespace {

int32_t Assemble(const TString& source, bool isName, uint8_t* data, uint32_t* size, uint16_t* start,
                 TExpPosition* errorPosition, TString* errorText, bool fullPath,
                 std::vector<TString>* sources) {
    if (!data || !size || !start) return kAsmBufferTooSmall;
    TExpContext context(source);
    if (isName && !context.LoadAndParse(source)) {
        // Named, so that the user sees which file could not be read.
        if (errorText) {
            TStringA text;
            AppendHeading(text, source, 1, fullPath);
            text.AppendCString(AssembleMessage(kAsmOpenFile));
            *errorText = TString::FromUtf8(text.c_str());
        }
        return kAsmOpenFile;
    }
    std::shared_ptr<TExpObject> program = context.ParseProgram();
    if (!program) {
        if (errorPosition) *errorPosition = context.errorPosition;
        TExpPosition at = context.errorPosition;
        if (context.error == 0) {
            // No statement at all: nothing is assembled, and the length says so.
            at = TExpPosition{};
            at.file = isName ? 0 : -1;
            if (size) *size = 0;
        }
        if (errorText) *errorText = context.FormatError(context.error, at, fullPath);
        return context.error;
    }
    TExpPosition at;
    const int32_t result = GenerateCode(program.get(), data, size, &at, start);
    if (result != kAsmOk) {
        if (errorPosition) *errorPosition = at;
        if (errorText) *errorText = context.FormatError(result, at, fullPath);
    } else if (errorText) {
        *errorText = TString();
    }
    if (sources) *sources = context.files;
    // Nodes refer to their blocks' tables only through the program: drop it first.
    context.program.reset();
    context.block.reset();
    return result;
}

} // namespace

int32_t AssembleFile(const TString& source, uint8_t* data, uint32_t* size, uint16_t* start,
                     TExpPosition* errorPosition, TString* errorText, bool fullPath) {
    const bool isName =
        source.IsEmpty() || (source.GetLength() <= kMaxPathLength && source.Find(u'\n') < 0);
    return Assemble(source, isName, data, size, start, errorPosition, errorText, fullPath, nullptr);
}

int32_t AssembleNamedFile(const TString& path, uint8_t* data, uint32_t* size, uint16_t* start,
                          TExpPosition* errorPosition, TString* errorText, bool fullPath,
                          std::vector<TString>* sources) {
    return Assemble(path, true, data, size, start, errorPosition, errorText, fullPath, sources);
}

int AssembleToConsole(const TString& source, const TString& output) {
    std::vector<uint8_t> code(65535);
    uint32_t size = static_cast<uint32_t>(code.size());
    uint16_t start = 0;
    TExpPosition at;
    TString error;
    std::vector<TString> sources;
    const int32_t result =
        AssembleNamedFile(source, code.data(), &size, &start, &at, &error, true, &sources);
    if (result != kAsmOk) {
        std::printf("%s\n", error.Utf8Text());
        std::fflush(stdout);
        return 1;
    }
    if (output.IsEmpty()) {
        std::printf("Compile Ok.\n");
        std::fflush(stdout);
        return 0;
    }
    if (size == 0) {
        // Nothing was assembled: there is no program to save.
        std::printf("Nothing Assembled: no PRG File Saved.\n");
        std::fflush(stdout);
        return 1;
    }
    for (const TString& read : sources) {
        if (platform::SameFile(read.c_str(), output.c_str())) {
            std::printf("Error Saving PRG File: %s is a source file of the program.\n",
                        output.Utf8Text());
            std::fflush(stdout);
            return 1;
        }
    }
    TBuffer prg;
    prg.AppendByte(static_cast<uint8_t>(start));
    prg.AppendByte(static_cast<uint8_t>(start >> 8));
    prg.AppendBytes(code.data(), size);
    const bool saved = prg.SaveToFile(output.c_str());
    std::printf(saved ? "Compile Ok ... PRG File Saved.\n" : "Error Saving PRG File.\n");
    std::fflush(stdout);
    return saved ? 0 : 1;
}

} // namespace Ombrel
