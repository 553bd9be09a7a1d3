#pragma once

// The assembler's inside: tokens and tokenizer, the program tree of reference-counted
// nodes, the pass context of the two code-generation passes, and the compile context of
// one call.

#include "assembler/assembler.h"
#include "assembler/values/value.h"
// A deliberate edge into the machine: the assembler encodes with the processor's own
// instruction table, so that what it emits is what the processor decodes.
#include "machine/cpu/instruction.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ombrel {

// Token kinds besides the one-character operators (whose kind is their character code).
enum : uint32_t {
    kTokEnd = 0,
    kTokWord = 1,
    kTokValue = 2,
    kTokComment = 3,
    kTokLineEnd = 4,
    kTokStatementEnd = 5, // treated as a line end; the tokenizer makes none
    kTokAddAssign = 0x2B3D,
    kTokSubAssign = 0x2D3D,
    kTokMulAssign = 0x2A3D,
    kTokDivAssign = 0x2F3D,
    kListMarker = 0x2F3E, // terminator: a comma or a line end
    kKwInstruction = 0x10000,
    kKwBranch = 0x10001,
    kKwByte = 0x10002,
    kKwWord = 0x10003,
    kKwDbyte = 0x10004,
    kKwRegX = 0x10005,
    kKwRegY = 0x10006,
    kKwSkipped = 0x10007,
    kKwInclude = 0x10008,
    kKwOrigin = 0x10009,
    kKwAlign = 0x1000A,
    kKwIncbin = 0x1000B,
};

struct TExpToken {
    uint32_t kind = kTokEnd;
    TString text;
    TValue value;
    int32_t precedence = 0;
    TExpPosition position;
};

class TExpTokenizer {
public:
    TExpTokenizer() = default;
    TExpTokenizer(const TString& text, int file) : text_(text), file_(file) {}

    TExpToken NextToken();
    void PushBack(const TExpToken& token) { queue_.push_back(token); }
    int File() const { return file_; }

    static int FindOperator(uint32_t character);
    static int FindKeyword(const TString& text);
    static char16_t UnescapeChar(char16_t c);
    // A word's number reading; false when the whole text is not a number.
    static bool ParseNumber(const TString& text, TValue& value);

private:
    void Reset();
    // Ends the token being collected; true when that completed a token.
    bool EndToken();
    void PushOperator(uint32_t kind);
    void OnEquals();
    void LookupKeyword();
    // A line comment (quote 3) ends at the cursor with the collected text.
    void EndComment(const TString& collected);

    TExpToken current_;
    TString text_;
    int file_ = -1;
    int cursor_ = 0;
    int start_ = 0;
    int line_ = 0;
    int lineAtStart_ = 0;
    bool complete_ = false;
    uint32_t pending_ = 0;
    int quote_ = 0;
    int compound_ = 0;
    bool escape_ = false;
    bool collected_ = false; // the text was collected character by character (quotes)
    std::deque<TExpToken> queue_;
};

class TExpScope;
class TExpObject;

// State of one pass over one block.
struct TExpPassContext {
    TBuffer work;
    TValue value;
    std::string pattern;
    int32_t size = 0;
    int32_t counter = 0;
    TExpPosition errorPosition;
    int32_t error = 0;
    uint8_t assign = 0;
    TExpScope* block = nullptr;
    TExpObject* program = nullptr;
    const CPU::TInstructionTable* table = nullptr;
    bool second = false;      // the writing pass
    int32_t instruction = -1; // offset of the instruction whose operand is evaluated

    void Fail(int32_t code, const TExpPosition& at) {
        if (error == 0) {
            error = code;
            errorPosition = at;
        }
    }
    // A context for a sub-evaluation that shares only block, program and table.
    TExpPassContext Fresh() const {
        TExpPassContext c;
        c.block = block;
        c.program = program;
        c.table = table;
        c.second = second;
        c.counter = counter;
        c.work = work;
        return c;
    }
};

class IExpression {
public:
    explicit IExpression(const TExpPosition& at) : position(at) {}
    virtual ~IExpression() = default;
    virtual bool Compile(TExpPassContext& ctx) = 0;
    virtual bool Emit(TExpPassContext& ctx) = 0;

    TExpPosition position;
    int32_t depth = 1; // height of the subtree, bounded by the parser
};
using TNode = std::shared_ptr<IExpression>;

class IExpTerm : public IExpression {
public:
    using IExpression::IExpression;
    virtual TValue Evaluate(TExpPassContext& ctx) = 0;
    virtual bool IsAssignable() const { return false; }
    bool Emit(TExpPassContext& ctx) override; // evaluate and write
    void SetChildren(TNode l, TNode r);

    TNode left;
    TNode right;
};
using TTerm = std::shared_ptr<IExpTerm>;

inline IExpTerm* Term(const TNode& n) {
    return static_cast<IExpTerm*>(n.get());
}

class TExpScope : public IExpression {
public:
    TExpScope();
    ~TExpScope() override;
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext& ctx) override;
    void AddChild(const TNode& node) { statements.push_back(node); }
    uint16_t GetOrigin() const;
    // Bisection in a sorted table with insertion; -1 for an existing name without replace.
    static int FindOrAddVariable(TNamedValueList* table, const TNamedValue& entry, bool replace);
    // The value a name stands for, or null; *unplaced is set for a label not yet placed.
    static const TValue* Resolve(TExpObject* program, TExpPassContext& ctx, const TString& name,
                                 bool absolute, bool* unplaced);

    std::vector<TNode> statements;
    TNamedValueList* variables;
    TNamedValueList* labels;
    int32_t codeCounter = 0;
};

class TExpObject : public IExpression {
public:
    TExpObject();
    ~TExpObject() override;
    bool Compile(TExpPassContext&) override { return false; }
    bool Emit(TExpPassContext&) override { return false; }
    void AddChild(const std::shared_ptr<TExpScope>& block) { blocks.push_back(block); }

    std::vector<std::shared_ptr<TExpScope>> blocks;
    TValue scratch;
    // The latest value of every variable in the running pass, in source order.
    TNamedValueList* latest;
};

class TExpValue : public IExpTerm {
public:
    explicit TExpValue(const TExpPosition& at) : IExpTerm(at) {}
    static std::shared_ptr<TExpValue> FromRecord(const TValue& value, uint32_t dataClass);
    void SetFromToken(const TValue& value);
    bool Compile(TExpPassContext& ctx) override;
    TValue Evaluate(TExpPassContext& ctx) override;

    TValue value;
    uint32_t dataClass = 0;
    bool statement = false;
};

class TExpVariable : public IExpTerm {
public:
    TExpVariable(const TExpPosition& at, const TString& n) : IExpTerm(at), name(n) {}
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext&) override { return false; }
    TValue Evaluate(TExpPassContext& ctx) override;
    bool IsAssignable() const override { return true; }

    TString name;
};

class TExpOperator2 : public IExpTerm {
public:
    TExpOperator2(const TExpPosition& at, uint32_t k, TNode l, TNode r) : IExpTerm(at), kind(k) {
        SetChildren(std::move(l), std::move(r));
    }
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext&) override { return false; }
    TValue Evaluate(TExpPassContext& ctx) override;

    uint32_t kind;
    int32_t resultSize = 0;
};

class TExpOperator1 : public IExpTerm {
public:
    TExpOperator1(const TExpPosition& at, uint32_t k, TNode operand) : IExpTerm(at), kind(k) {
        SetChildren(nullptr, std::move(operand));
    }
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext&) override { return false; }
    TValue Evaluate(TExpPassContext& ctx) override;

    uint32_t kind;
};

class TExpOperatorSymbol : public IExpTerm {
public:
    TExpOperatorSymbol(const TExpPosition& at, uint32_t r) : IExpTerm(at), reg(r) {}
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext&) override { return false; }
    TValue Evaluate(TExpPassContext&) override { return TValue(); }

    uint32_t reg;
};

class TExpAssign : public IExpTerm {
public:
    TExpAssign(const TExpPosition& at, TNode target, TNode value) : IExpTerm(at) {
        SetChildren(std::move(target), std::move(value));
    }
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext& ctx) override;
    TValue Evaluate(TExpPassContext& ctx) override;
};

class TExpStart : public IExpTerm {
public:
    TExpStart(const TExpPosition& at, TNode value) : IExpTerm(at) {
        SetChildren(nullptr, std::move(value));
    }
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext&) override { return true; }
    TValue Evaluate(TExpPassContext& ctx) override;
};

class TExpAlign : public IExpTerm {
public:
    TExpAlign(const TExpPosition& at, TNode operand) : IExpTerm(at) {
        SetChildren(nullptr, std::move(operand));
    }
    bool Compile(TExpPassContext& ctx) override;
    TValue Evaluate(TExpPassContext&) override { return TValue(fill); }

    TBuffer fill;
};

class TExpLabel : public IExpTerm {
public:
    TExpLabel(const TExpPosition& at, const TString& n) : IExpTerm(at), name(n) {}
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext&) override { return true; }
    TValue Evaluate(TExpPassContext&) override { return TValue(); }

    TString name;
};

class TExpArray : public IExpTerm {
public:
    TExpArray(const TExpPosition& at, uint32_t c) : IExpTerm(at), dataClass(c) {}
    bool Compile(TExpPassContext& ctx) override;
    TValue Evaluate(TExpPassContext& ctx) override;

    std::vector<TNode> elements;
    uint32_t dataClass;
};

class TExpCommand : public IExpTerm {
public:
    TExpCommand(const TExpPosition& at, uint32_t c, const TString& m, TNode operand)
        : IExpTerm(at), mnemonic(m), commandClass(c) {
        SetChildren(nullptr, std::move(operand));
    }
    bool Compile(TExpPassContext& ctx) override;
    bool Emit(TExpPassContext& ctx) override;
    TValue Evaluate(TExpPassContext&) override { return TValue(); }

    TString mnemonic;
    uint32_t commandClass;
    const CPU::TInstruction* instruction = nullptr;
    int32_t mode = -1;
    bool branch = false;
};

// Runs both passes into data (see AssembleFile for the placement rules).
int32_t GenerateCode(TExpObject* program, uint8_t* data, uint32_t* size,
                     TExpPosition* errorPosition, uint16_t* start);

// One call's compile context.
class TExpContext {
public:
    // Bounds of the parser: nesting of expressions, height of a tree, include chain.
    static constexpr int kMaxNesting = 200;
    static constexpr int kMaxTreeDepth = 400;
    static constexpr int kMaxIncludes = 16;
    // Files one call reads in all: every read stays in memory for the messages.
    static constexpr size_t kMaxFiles = 4096;

    explicit TExpContext(const TString& text) : tokenizer(text, -1) {}

    bool LoadAndParse(const TString& path);
    std::shared_ptr<TExpObject> ParseProgram();
    std::shared_ptr<TExpScope> ParseBlock(std::shared_ptr<TExpScope> block, uint32_t terminator);
    TNode ParseExpression(uint32_t terminator, int depth, int bound, bool required);
    TNode ParseIdentifier(const TExpToken& word, uint32_t terminator, int depth, bool& isLabel);
    TNode ParseDataDirective(uint32_t dataClass, const TExpToken& keyword);
    TNode ParseIncbin();
    std::shared_ptr<TExpScope> ParseInclude(std::shared_ptr<TExpScope> block);
    TString ResolveSourcePath(const TString& name) const;
    TString GetFileName(const TExpPosition& position) const;
    TString FormatError(int32_t code, const TExpPosition& position, bool fullPath) const;

    void Fail(int32_t code, const TExpPosition& at) {
        if (error == 0) {
            error = code;
            errorPosition = at;
        }
    }

    TExpTokenizer tokenizer;
    TString sourceName;
    TExpPosition errorPosition;
    int32_t error = 0;
    std::shared_ptr<TExpScope> block;
    std::shared_ptr<TExpObject> program;
    std::map<std::u16string, TString> localLabels; // folded name -> internal name
    int32_t localCounter = 0;
    std::vector<TString> files;
    std::vector<TString> texts; // the loaded text of each file, for quoting tokens

private:
    std::shared_ptr<TExpScope> NewBlock();
    TNode Finish(TNode node); // applies the tree-depth bound

    int nesting_ = 0;
    bool originBreak_ = false;
    bool atEnd_ = false;
    uint32_t lastEnd_ = 0; // the terminator that ended the last expression at depth 0
    TExpPosition lastEndPosition_;
    std::vector<TString> includeChain_;
};

} // namespace Ombrel
