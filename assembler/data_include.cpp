#include "assembler/expression.h"

// Data lists (".byte", ".word", ".dbyte" and their forms), "incbin" and source includes.

namespace Ombrel {
namespace {

bool EndsConstant(uint32_t k) {
    return k == kTokLineEnd || k == kTokComment || k == kTokStatementEnd || k == ',' ||
           k == kTokEnd;
}

bool IsStringValue(const TExpToken& t) {
    return t.kind == kTokValue && t.value.GetType() == TValue::kString;
}

// Largest file "incbin" reads: nothing longer fits the 64 KB address space.
constexpr int64_t kMaxIncbin = 0x10001;

} // namespace

TNode TExpContext::ParseDataDirective(uint32_t dataClass, const TExpToken& keyword) {
    auto list = std::make_shared<TExpArray>(keyword.position, dataClass);
    TBuffer run;
    run.Reserve(1024);
    run.SetSize(0);
    bool ended = false;
    bool hasExpression = false;
    TExpToken t1 = tokenizer.NextToken();
    while (error == 0 && !ended && t1.kind != kTokEnd) {
        TExpToken t2 = tokenizer.NextToken();
        if (t1.kind == kTokValue && EndsConstant(t2.kind)) {
            const TValue& v = t1.value;
            if (dataClass == kKwByte) {
                const int type = v.GetType();
                if (type == TValue::kString) {
                    const TStringA bytes(v.String().c_str());
                    run.AppendBytes(bytes.c_str(), static_cast<uint32_t>(bytes.GetLength()));
                } else if (v.Strict()) {
                    Fail(kAsmWrongValueType, t1.position);
                    return nullptr;
                } else {
                    run.AppendByte(static_cast<uint8_t>(v.GetLong()));
                }
            } else {
                const auto w = static_cast<uint16_t>(v.GetLong());
                if (dataClass == kKwWord) {
                    run.AppendByte(static_cast<uint8_t>(w));
                    run.AppendByte(static_cast<uint8_t>(w >> 8));
                } else {
                    run.AppendByte(static_cast<uint8_t>(w >> 8));
                    run.AppendByte(static_cast<uint8_t>(w));
                }
            }
            t1 = t2;
            continue;
        }
        if (t1.kind == kTokLineEnd || t1.kind == kTokComment || t1.kind == kTokStatementEnd) {
            ended = true;
            tokenizer.PushBack(t2);
            break;
        }
        if (t1.kind == ',') {
            t1 = t2;
            continue;
        }
        // An expression element.
        if (!run.IsEmpty()) {
            auto constant = std::make_shared<TExpValue>(t1.position);
            constant->value.SetBuffer(run);
            list->elements.push_back(constant);
            run = TBuffer();
        }
        tokenizer.PushBack(t1);
        tokenizer.PushBack(t2);
        TNode element = ParseExpression(kListMarker, 0, 0, true);
        if (error != 0) return nullptr;
        if (!element) {
            Fail(kAsmMissingExpression, t1.position);
            return nullptr;
        }
        hasExpression = true;
        list->elements.push_back(element);
        if (lastEnd_ != ',') {
            ended = true;
            break;
        }
        t1 = tokenizer.NextToken();
    }
    if (error != 0) return nullptr;
    if (!ended && t1.kind == kTokEnd) tokenizer.PushBack(t1);
    if (block) ++block->codeCounter;
    if (!hasExpression) {
        auto constant = std::make_shared<TExpValue>(keyword.position);
        constant->value.SetBuffer(run);
        constant->statement = true;
        return constant;
    }
    if (!run.IsEmpty()) {
        auto constant = std::make_shared<TExpValue>(keyword.position);
        constant->value.SetBuffer(run);
        list->elements.push_back(constant);
    }
    return list;
}

TNode TExpContext::ParseIncbin() {
    TExpToken t = tokenizer.NextToken();
    if (!IsStringValue(t)) {
        Fail(kAsmSyntax, t.position);
        return nullptr;
    }
    const TString path = ResolveSourcePath(t.value.String());
    TBuffer bytes;
    if (path.IsEmpty() || !bytes.LoadFromFile(path.c_str(), kMaxIncbin)) {
        Fail(kAsmFileNotFound, t.position);
        return nullptr;
    }
    if (bytes.Size() >= kMaxIncbin) {
        Fail(kAsmBufferTooSmall, t.position);
        return nullptr;
    }
    auto constant = std::make_shared<TExpValue>(t.position);
    constant->value.SetBuffer(bytes);
    constant->statement = true;
    for (;;) {
        const TExpToken rest = tokenizer.NextToken();
        if (rest.kind == kTokLineEnd || rest.kind == kTokStatementEnd) break;
        if (rest.kind == kTokEnd) {
            tokenizer.PushBack(rest);
            break;
        }
    }
    return constant;
}

std::shared_ptr<TExpScope> TExpContext::ParseInclude(std::shared_ptr<TExpScope> current) {
    TExpToken t = tokenizer.NextToken();
    if (!IsStringValue(t)) {
        Fail(kAsmSyntax, t.position);
        return nullptr;
    }
    const TString path = ResolveSourcePath(t.value.String());
    // A file already being read, or a chain deeper than the bound, would never end.
    if (includeChain_.size() >= kMaxIncludes || files.size() >= kMaxFiles) {
        Fail(kAsmIncludeDepth, t.position);
        return nullptr;
    }
    for (const TString& open : includeChain_) {
        if (open.GetLength() == path.GetLength() &&
            std::char_traits<char16_t>::compare(open.c_str(), path.c_str(),
                                                static_cast<size_t>(path.GetLength())) == 0) {
            Fail(kAsmIncludeDepth, t.position);
            return nullptr;
        }
    }
    TString text;
    if (path.IsEmpty() || !text.LoadTextFile(path.c_str())) {
        Fail(kAsmOpenFile, t.position);
        return nullptr;
    }
    const TExpTokenizer saved = tokenizer;
    const TString savedName = sourceName;
    sourceName = path;
    tokenizer = TExpTokenizer(text, static_cast<int>(files.size()));
    files.push_back(path);
    texts.push_back(text);
    includeChain_.push_back(path);
    const bool savedEnd = atEnd_;
    atEnd_ = false;
    // An origin inside the include, after code, continues the include in a new block.
    std::shared_ptr<TExpScope> result = current;
    for (;;) {
        originBreak_ = false;
        std::shared_ptr<TExpScope> got = ParseBlock(result, kTokStatementEnd);
        if (!got) {
            result = nullptr;
            break;
        }
        result = got;
        if (!originBreak_) break;
        result = NewBlock();
    }
    originBreak_ = false;
    atEnd_ = savedEnd;
    includeChain_.pop_back();
    tokenizer = saved;
    sourceName = savedName;
    return result;
}

TString TExpContext::ResolveSourcePath(const TString& name) const {
    // Both "/" and "\" separate folders; the system wants "/".
    TString n = name;
    if (n.IsEmpty()) return n;
    char16_t* c = n.GetBuffer();
    for (int i = 0; i < n.GetLength(); ++i)
        if (c[i] == u'\\') c[i] = u'/';
    if (n.c_str()[0] == u'/') return n;
    if (n.GetLength() >= 3 && n.c_str()[1] == u':') return n;
    const int a = sourceName.ReverseFind(u'/');
    const int b = sourceName.ReverseFind(u'\\');
    const int cut = a > b ? a : b;
    if (cut < 0) return n;
    TString result = sourceName.Mid(0, cut + 1);
    result.AppendString(n);
    return result;
}

} // namespace Ombrel
