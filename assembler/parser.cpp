#include "assembler/expression.h"

#include "base/ascii.h"
// The parser: recursive-descent statements over an operator-precedence expression
// parser with one token of lookahead, building the program tree block by block.

namespace Ombrel {
namespace {

bool IsStatementEnd(uint32_t kind) {
    return kind == kTokLineEnd || kind == kTokStatementEnd;
}

std::u16string FoldName(const TString& name) {
    std::u16string s(name.c_str(), static_cast<size_t>(name.GetLength()));
    for (char16_t& c : s)
        c = AsciiLower(c);
    return s;
}

TValue Placeholder() {
    // Until the first pass places it, a label holds 52685 ($CDCD), marked; the error
    // flag says "not placed yet".
    TValue v(int32_t{52685});
    v.SetType(TValue::kInt, true);
    v.SetError(true);
    return v;
}

} // namespace

std::shared_ptr<TExpScope> TExpContext::NewBlock() {
    auto b = std::make_shared<TExpScope>();
    program->AddChild(b);
    return b;
}

TNode TExpContext::Finish(TNode node) {
    if (!node) return node;
    if (auto* t = dynamic_cast<IExpTerm*>(node.get())) {
        int d = 0;
        if (t->left) d = t->left->depth;
        if (t->right && t->right->depth > d) d = t->right->depth;
        t->depth = d + 1;
        if (t->depth > kMaxTreeDepth) {
            Fail(kAsmTooDeep, t->position);
            return nullptr;
        }
    }
    return node;
}

std::shared_ptr<TExpObject> TExpContext::ParseProgram() {
    program = std::make_shared<TExpObject>();
    while (error == 0 && !atEnd_) {
        originBreak_ = false;
        if (!ParseBlock(NewBlock(), kTokStatementEnd)) break;
    }
    // Blocks that received no statement are dropped.
    std::vector<std::shared_ptr<TExpScope>> kept;
    for (auto& b : program->blocks)
        if (!b->statements.empty()) kept.push_back(b);
    program->blocks = kept;
    if (error != 0 || program->blocks.empty()) return nullptr;
    return program;
}

std::shared_ptr<TExpScope> TExpContext::ParseBlock(std::shared_ptr<TExpScope> given,
                                                   uint32_t terminator) {
    std::shared_ptr<TExpScope> current = given ? given : NewBlock();
    std::shared_ptr<TExpScope> previous = block;
    block = current;
    struct tRestore {
        TExpContext& c;
        std::shared_ptr<TExpScope> p;
        ~tRestore() { c.block = p; }
    } restore{*this, previous};

    for (;;) {
        if (error != 0) return nullptr;
        TExpToken t = tokenizer.NextToken();
        switch (t.kind) {
        case kTokEnd: atEnd_ = true; return current;
        case kTokLineEnd:
            if (terminator == kTokLineEnd) return current;
            continue;
        case kTokComment:
        case kKwSkipped: continue;
        case kTokWord:
        case '!':
        case kKwInstruction:
        case kKwBranch:
        case kKwByte:
        case kKwWord:
        case kKwDbyte:
        case kKwAlign: {
            tokenizer.PushBack(t);
            TNode statement = ParseExpression(kTokLineEnd, 0, 0, true);
            if (statement) current->AddChild(statement);
            continue;
        }
        case kTokMulAssign:
        case kKwOrigin: {
            tokenizer.PushBack(t);
            if (current->codeCounter != 0) {
                originBreak_ = true;
                return current;
            }
            TNode statement = ParseExpression(kTokLineEnd, 0, 0, true);
            if (statement) current->AddChild(statement);
            continue;
        }
        case kKwInclude: {
            std::shared_ptr<TExpScope> after = ParseInclude(current);
            if (!after) return nullptr;
            current = after;
            block = current;
            continue;
        }
        case kKwIncbin: {
            TNode bytes = ParseIncbin();
            if (!bytes) return nullptr;
            current->AddChild(bytes);
            // Its bytes are code of this block: a later origin opens a new block.
            ++current->codeCounter;
            continue;
        }
        default:
            if (t.kind == terminator) return current;
            Fail(kAsmSyntax, t.position);
            return nullptr;
        }
    }
}

TNode TExpContext::ParseExpression(uint32_t terminator, int depth, int bound, bool required) {
    struct tNesting {
        int& n;
        explicit tNesting(int& v) : n(v) { ++n; }
        ~tNesting() { --n; }
    } nesting(nesting_);
    TNode left;
    if (nesting_ > kMaxNesting) {
        TExpToken t = tokenizer.NextToken();
        Fail(kAsmTooDeep, t.position);
        return nullptr;
    }
    for (;;) {
        TExpToken t;
        if (error == 0) t = tokenizer.NextToken();
        if (error != 0 || t.kind == kTokEnd) {
            if (error == 0 && required && depth > 0 && !left)
                Fail(kAsmMissingExpression, t.position);
            lastEnd_ = kTokEnd;
            return error ? nullptr : left;
        }
        if (bound != 0 && t.precedence != 0 && left &&
            (bound > t.precedence || (bound > 3 && bound == t.precedence))) {
            tokenizer.PushBack(t);
            return left;
        }
        const bool isTerminator =
            t.kind == terminator ||
            (terminator == kListMarker && (t.kind == ',' || IsStatementEnd(t.kind))) ||
            (terminator == kTokLineEnd && t.kind == kTokStatementEnd);
        if (isTerminator) {
            if (depth == 0) {
                lastEnd_ = t.kind;
                lastEndPosition_ = t.position;
                return left;
            }
            tokenizer.PushBack(t);
            if (required && !left) {
                Fail(kAsmMissingExpression, t.position);
                return nullptr;
            }
            return left;
        }
        switch (t.kind) {
        case kTokWord: {
            if (left) {
                Fail(kAsmMissingOperator, t.position);
                return nullptr;
            }
            bool isLabel = false;
            TNode n = ParseIdentifier(t, terminator, depth, isLabel);
            if (!n) return nullptr;
            if (isLabel) return n;
            left = n;
            continue;
        }
        case kTokValue: {
            if (left) {
                Fail(kAsmMissingOperator, t.position);
                return nullptr;
            }
            auto v = std::make_shared<TExpValue>(t.position);
            v->SetFromToken(t.value);
            left = v;
            continue;
        }
        case kTokComment:
        case '!': continue;
        case '#':
        case '<':
        case '>': {
            if (left) {
                Fail(kAsmMissingOperator, t.position);
                return nullptr;
            }
            TNode operand = ParseExpression(terminator, depth + 1, t.precedence, true);
            if (!operand) return nullptr;
            left = Finish(std::make_shared<TExpOperator1>(t.position, t.kind, operand));
            if (!left) return nullptr;
            continue;
        }
        case '(': {
            if (left) {
                Fail(kAsmLeftBracket, t.position);
                return nullptr;
            }
            TNode inner = ParseExpression(')', 0, 0, true);
            if (error) return nullptr;
            if (!inner) {
                // An empty pair: reported where the ")" stood.
                Fail(kAsmMissingExpression, lastEnd_ == ')' ? lastEndPosition_ : t.position);
                return nullptr;
            }
            if (lastEnd_ != ')') {
                Fail(kAsmSyntax, t.position);
                return nullptr;
            }
            left = Finish(std::make_shared<TExpOperator1>(t.position, '(', inner));
            if (!left) return nullptr;
            continue;
        }
        case '*':
            if (!left) {
                left = std::make_shared<TExpVariable>(t.position, TString(u"*"));
                continue;
            }
            [[fallthrough]];
        case '+':
        case '-':
        case '/':
        case ',': {
            if (!left) {
                Fail(kAsmMissingLeft, t.position);
                return nullptr;
            }
            TNode right = ParseExpression(terminator, depth + 1, t.precedence, true);
            if (!right) return nullptr;
            left = Finish(std::make_shared<TExpOperator2>(t.position, t.kind, left, right));
            if (!left) return nullptr;
            continue;
        }
        case '=': {
            if (!left) {
                Fail(kAsmMissingLeft, t.position);
                return nullptr;
            }
            TNode right = ParseExpression(terminator, depth + 1, 2, true);
            if (!right) return nullptr;
            left = Finish(std::make_shared<TExpAssign>(t.position, left, right));
            if (!left) return nullptr;
            continue;
        }
        case kTokMulAssign:
        case kKwOrigin:
            if (depth == 0 && !left) {
                TNode value = ParseExpression(terminator, 1, t.precedence, true);
                if (!value) return nullptr;
                left = Finish(std::make_shared<TExpStart>(t.position, value));
                if (!left) return nullptr;
                continue;
            }
            [[fallthrough]];
        case kTokAddAssign:
        case kTokSubAssign:
        case kTokDivAssign: {
            if (!left) {
                Fail(kAsmMissingLeft, t.position);
                return nullptr;
            }
            TNode right = ParseExpression(terminator, depth + 1, 0, true);
            if (!right) return nullptr;
            const uint32_t op = t.kind == kKwOrigin ? kTokMulAssign : t.kind;
            TNode combined = Finish(std::make_shared<TExpOperator2>(t.position, op, left, right));
            if (!combined) return nullptr;
            left = Finish(std::make_shared<TExpAssign>(t.position, left, combined));
            if (!left) return nullptr;
            continue;
        }
        case kKwInstruction:
        case kKwBranch: {
            if (left) {
                Fail(kAsmSyntax, t.position);
                return nullptr;
            }
            if (block) ++block->codeCounter;
            TNode operand = ParseExpression(terminator, depth + 1, t.precedence, false);
            if (error) return nullptr;
            left = Finish(std::make_shared<TExpCommand>(t.position, t.kind, t.text, operand));
            if (!left) return nullptr;
            continue;
        }
        case kKwByte:
        case kKwWord:
        case kKwDbyte:
            if (left) {
                Fail(kAsmMissingOperator, t.position);
                return nullptr;
            }
            return ParseDataDirective(t.kind, t);
        case kKwRegX:
        case kKwRegY:
            if (left) {
                Fail(kAsmMissingOperator, t.position);
                return nullptr;
            }
            left = std::make_shared<TExpOperatorSymbol>(t.position, t.kind);
            continue;
        case kKwAlign: {
            if (left) {
                Fail(kAsmSyntax, t.position);
                return nullptr;
            }
            TNode operand = ParseExpression(terminator, depth + 1, t.precedence, false);
            if (error) return nullptr;
            if (!operand) {
                Fail(kAsmMissingExpression, t.position);
                return nullptr;
            }
            if (block) ++block->codeCounter; // fill bytes are code of the block
            left = Finish(std::make_shared<TExpAlign>(t.position, operand));
            if (!left) return nullptr;
            continue;
        }
        default: Fail(kAsmSyntax, t.position); return nullptr;
        }
    }
}

TNode TExpContext::ParseIdentifier(const TExpToken& word, uint32_t terminator, int depth,
                                   bool& isLabel) {
    isLabel = false;
    const TExpToken next = tokenizer.NextToken();
    tokenizer.PushBack(next);
    const uint32_t k = next.kind;
    const bool definition = terminator == kTokLineEnd && depth == 0 &&
                            (k == '!' || k == kTokComment || k == kTokLineEnd ||
                             k == kTokStatementEnd || k == kTokEnd || k == kKwInstruction ||
                             k == kKwBranch || k == kKwByte || k == kKwWord || k == kKwDbyte);
    TString name = word.text;
    if (name.GetLength() > 0 && name.c_str()[name.GetLength() - 1] == u':')
        name = name.Mid(0, name.GetLength() - 1);
    if (name.GetLength() > 0 && name.c_str()[0] == u'@') {
        const std::u16string key = FoldName(name);
        auto it = localLabels.find(key);
        if (definition) {
            TString internal = name;
            if (it != localLabels.end()) {
                ++localCounter;
                internal = name;
                internal.Append(u"_asm_");
                internal.AppendString(TString::FromInt(localCounter));
            }
            localLabels[key] = internal;
            name = internal;
        } else if (it != localLabels.end()) {
            name = it->second;
        }
    }
    if (definition) {
        if (name.IsEmpty() || !block) {
            Fail(kAsmSyntax, word.position);
            return nullptr;
        }
        if (TExpScope::FindOrAddVariable(block->labels, TNamedValue(Placeholder(), name), false) <
            0) {
            Fail(kAsmLabelDefined, word.position);
            return nullptr;
        }
        isLabel = true;
        return std::make_shared<TExpLabel>(word.position, name);
    }
    return std::make_shared<TExpVariable>(word.position, name);
}

} // namespace Ombrel
