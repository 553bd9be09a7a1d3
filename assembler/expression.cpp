#include "assembler/expression.h"

#include <cstdio>

// The program tree: sizing and operand patterns in the first pass (Compile), values and
// bytes in the second (Evaluate, Emit), and the name resolution along the block chain.

namespace Ombrel {
namespace {

bool Marked(const TValue& v) {
    return v.Strict();
}

TValue MarkedInt(int32_t n) {
    TValue v(n);
    v.SetType(TValue::kInt, true);
    return v;
}

bool IsBytes(const TValue& v) {
    return v.GetType() == TValue::kBuffer;
}

// Statements that would carry the location counter past the address space can never be
// placed: stop there instead of growing without bound.
constexpr int32_t kMaxCounter = 0x10000;
// One past the last address: code may end at $FFFF, not run past it.
constexpr int64_t kAddressSpace = 0x10000;

bool IsNumber(const TValue& v) {
    const int type = v.GetType();
    return type >= TValue::kBool && type <= TValue::kFloat;
}

} // namespace

void IExpTerm::SetChildren(TNode l, TNode r) {
    left = std::move(l);
    right = std::move(r);
}

bool IExpTerm::Emit(TExpPassContext& ctx) {
    const TValue v = Evaluate(ctx);
    if (v.GetType() == TValue::kUndefined) return false;
    if (IsBytes(v)) {
        const TBuffer b = v.Bytes();
        ctx.work.Append(b);
        return true;
    }
    const int32_t n = v.GetLong();
    if (!Marked(v) && n < 256) {
        ctx.work.AppendByte(static_cast<uint8_t>(n));
    } else {
        ctx.work.AppendByte(static_cast<uint8_t>(n));
        ctx.work.AppendByte(static_cast<uint8_t>(n >> 8));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Blocks and the program.

TExpScope::TExpScope() : IExpression(TExpPosition{}) {
    variables = TNamedValueList::Create(nullptr);
    variables->AddRef();
    labels = TNamedValueList::Create(nullptr);
    labels->AddRef();
    variables->SetByName(TNamedValue(TValue(int32_t{49152}), TString(u"*")));
}

TExpScope::~TExpScope() {
    TNamedValueList::Release(variables);
    TNamedValueList::Release(labels);
}

bool TExpScope::Compile(TExpPassContext& ctx) {
    TExpScope* previous = ctx.block;
    ctx.block = this;
    bool ok = true;
    for (const TNode& s : statements) {
        if (!s->Compile(ctx)) {
            ok = false;
            break;
        }
        // Past $FFFF the code would wrap round to the zero page.
        if (int64_t{GetOrigin()} + ctx.counter > kAddressSpace) {
            ctx.Fail(kAsmPastEnd, s->position);
            ok = false;
            break;
        }
        if (ctx.counter > kMaxCounter) {
            ctx.Fail(kAsmBufferTooSmall, s->position);
            ok = false;
            break;
        }
    }
    ctx.block = previous;
    return ok;
}

bool TExpScope::Emit(TExpPassContext& ctx) {
    TExpScope* previous = ctx.block;
    ctx.block = this;
    bool ok = true;
    for (const TNode& s : statements) {
        if (!s->Emit(ctx)) {
            ok = false;
            break;
        }
        // The writing pass may choose longer forms than the first one sized.
        if (int64_t{GetOrigin()} + ctx.work.Size() > kAddressSpace) {
            ctx.Fail(kAsmPastEnd, s->position);
            ok = false;
            break;
        }
    }
    ctx.block = previous;
    return ok;
}

uint16_t TExpScope::GetOrigin() const {
    const int i = variables->FindByName(TString(u"*"));
    return i < 0 ? 0 : static_cast<uint16_t>(variables->At(i).value.GetLong());
}

int TExpScope::FindOrAddVariable(TNamedValueList* table, const TNamedValue& entry, bool replace) {
    int found;
    const int insert = table->FindInsertPos(table->Count() - 1, entry, found);
    if (found >= 0) {
        if (!replace) return -1;
        table->At(found).value = entry.value;
        return found;
    }
    table->InsertAt(insert, entry);
    return insert;
}

const TValue* TExpScope::Resolve(TExpObject* program, TExpPassContext& ctx, const TString& name,
                                 bool absolute, bool* unplaced) {
    if (unplaced) *unplaced = false;
    std::vector<TExpScope*> chain;
    if (ctx.block) chain.push_back(ctx.block);
    if (program)
        for (auto& b : program->blocks)
            chain.push_back(b.get());
    const bool star = name.GetLength() == 1 && name.c_str()[0] == u'*';
    for (TExpScope* b : chain) {
        const int v = b->variables->FindByName(name);
        if (v >= 0) {
            if (star) {
                if (!absolute) return &b->variables->At(v).value;
                // The address of the statement (of the instruction inside an operand).
                const int32_t offset =
                    ctx.instruction >= 0
                        ? ctx.instruction
                        : (ctx.second ? static_cast<int32_t>(ctx.work.Size()) : ctx.counter);
                program->scratch = MarkedInt(b->GetOrigin() + offset);
                return &program->scratch;
            }
            // The latest assignment in source order, when this pass made one.
            const int l = program ? program->latest->FindByName(name) : -1;
            if (l >= 0) return &program->latest->At(l).value;
            return &b->variables->At(v).value;
        }
        const int l = b->labels->FindByName(name);
        if (l >= 0) {
            const TValue& entry = b->labels->At(l).value;
            if (!absolute) return &entry;
            if (entry.Error()) {
                if (unplaced) *unplaced = true;
                return nullptr;
            }
            program->scratch = MarkedInt(entry.GetLong() + b->GetOrigin());
            return &program->scratch;
        }
    }
    return nullptr;
}

TExpObject::TExpObject() : IExpression(TExpPosition{}) {
    latest = TNamedValueList::Create(nullptr);
    latest->AddRef();
}

TExpObject::~TExpObject() {
    TNamedValueList::Release(latest);
}

// ---------------------------------------------------------------------------------------
// Constants.

std::shared_ptr<TExpValue> TExpValue::FromRecord(const TValue& value, uint32_t dataClass) {
    auto node = std::make_shared<TExpValue>(TExpPosition{});
    node->value = value;
    node->dataClass = dataClass;
    return node;
}

void TExpValue::SetFromToken(const TValue& v) {
    value = v;
    if (v.GetType() == TValue::kString) {
        const TString s = v.String();
        if (s.GetLength() == 1) value = TValue(static_cast<int32_t>(s.c_str()[0]));
    }
}

bool TExpValue::Compile(TExpPassContext& ctx) {
    if (statement) ctx.size = 0;
    if (value.GetType() == TValue::kUndefined) {
        ctx.Fail(kAsmNotFound, position);
        return false;
    }
    const int32_t n = value.GetLong();
    const bool bytes = IsBytes(value);
    const uint32_t c = bytes ? 0 : dataClass;
    if (c == kKwByte) {
        ctx.pattern += "$%02X";
        ctx.size += 1;
    } else if (c == kKwWord || c == kKwDbyte) {
        ctx.pattern += "$%04X";
        ctx.size += 2;
    } else if (bytes) {
        ctx.size += static_cast<int32_t>(value.Bytes().Size());
    } else if (!Marked(value) && n < 256) {
        ctx.pattern += n >= 0 ? "$%02X" : "%d";
        ctx.size += 1;
    } else {
        ctx.pattern += "$%04X";
        ctx.size += 2;
    }
    if (statement) ctx.counter += ctx.size;
    return true;
}

TValue TExpValue::Evaluate(TExpPassContext&) {
    if (value.GetType() == TValue::kUndefined || IsBytes(value) || dataClass == 0) return value;
    const int32_t n = value.GetLong();
    if (dataClass == kKwByte) return TValue(static_cast<int32_t>(n & 0xFF));
    if (dataClass == kKwWord) return MarkedInt(n & 0xFFFF);
    return MarkedInt(((n & 0xFF) << 8) | ((n >> 8) & 0xFF));
}

// ---------------------------------------------------------------------------------------
// Names.

namespace {

void EnterVariable(TExpPassContext& ctx, const TString& name, const TValue& value) {
    TExpScope::FindOrAddVariable(ctx.block->variables, TNamedValue(value, name), true);
    if (ctx.program)
        TExpScope::FindOrAddVariable(ctx.program->latest, TNamedValue(value, name), true);
}

} // namespace

bool TExpVariable::Compile(TExpPassContext& ctx) {
    if (!ctx.block) return false;
    if (ctx.assign) {
        ctx.assign = 0;
        EnterVariable(ctx, name, ctx.value);
        return true;
    }
    const TValue* found = TExpScope::Resolve(ctx.program, ctx, name, false, nullptr);
    if (!found) {
        ctx.Fail(kAsmNotFound, position);
        return false;
    }
    TExpValue temp(position);
    temp.value = *found;
    if (!temp.Compile(ctx)) {
        ctx.errorPosition = position;
        return false;
    }
    return true;
}

TValue TExpVariable::Evaluate(TExpPassContext& ctx) {
    if (!ctx.block) {
        ctx.assign = 0;
        return TValue();
    }
    if (ctx.assign) {
        ctx.assign = 0;
        EnterVariable(ctx, name, ctx.value);
        return ctx.value;
    }
    bool unplaced = false;
    const TValue* found = TExpScope::Resolve(ctx.program, ctx, name, true, &unplaced);
    if (!found) {
        ctx.Fail(unplaced ? kAsmLabelNotPlaced : kAsmNotFound, position);
        return TValue();
    }
    return *found;
}

// ---------------------------------------------------------------------------------------
// Operators.

bool TExpOperator2::Compile(TExpPassContext& ctx) {
    TExpPassContext l = ctx;
    l.pattern.clear();
    l.size = 0;
    if (!left->Compile(l)) {
        ctx.Fail(l.error ? l.error : kAsmCompile, l.error ? l.errorPosition : position);
        return false;
    }
    TExpPassContext r = ctx;
    r.pattern.clear();
    r.size = 0;
    if (!right->Compile(r)) {
        ctx.Fail(r.error ? r.error : kAsmCompile, r.error ? r.errorPosition : position);
        return false;
    }
    if (kind == ',') {
        ctx.pattern += l.pattern;
        ctx.pattern += ",";
        ctx.pattern += r.pattern;
        ctx.size += l.size;
    } else {
        const bool immediate = !ctx.pattern.empty() && ctx.pattern[0] == '#';
        const TExpPassContext* taken = &l;
        if (immediate) {
            if (r.size == 1)
                taken = &r;
            else if (l.size == 1)
                taken = &l;
        } else if (r.size > l.size) {
            taken = &r;
        }
        ctx.pattern += taken->pattern;
        ctx.size += taken->size;
    }
    resultSize = ctx.size;
    return true;
}

TValue TExpOperator2::Evaluate(TExpPassContext& ctx) {
    const TValue r = Term(right)->Evaluate(ctx);
    const TValue l = Term(left)->Evaluate(ctx);
    TValue result;
    switch (kind) {
    case '+':
    case kTokAddAssign: result = TValue::Add(l, r); break;
    case '-':
    case kTokSubAssign: result = TValue::Subtract(l, r); break;
    case '*':
    case kTokMulAssign: result = TValue::Multiply(l, r); break;
    case '/':
    case kTokDivAssign:
        // A quotient of zero or infinity would be assembled as if it were meant.
        if (IsNumber(r) && r.GetFloat() == 0.0) {
            ctx.Fail(kAsmDivisionByZero, position);
            return TValue();
        }
        result = TValue::Divide(l, r);
        break;
    case ',': result = l; break;
    default: break;
    }
    if (result.GetType() == TValue::kUndefined) return result;
    if (resultSize == 1) {
        if (result.GetLong() > 255) result = TValue(static_cast<int32_t>(result.GetLong() & 0xFF));
        result.SetType(result.GetType(), false);
    } else if (resultSize == 2) {
        result = MarkedInt(result.GetLong() & 0xFFFF);
    }
    return result;
}

bool TExpOperator1::Compile(TExpPassContext& ctx) {
    switch (kind) {
    case '#': ctx.pattern += "#"; return right->Compile(ctx);
    case '(':
        ctx.pattern += "(";
        if (!right->Compile(ctx)) return false;
        ctx.pattern += ")";
        return true;
    case ',': ctx.pattern += ","; return right->Compile(ctx);
    case '<':
    case '>': {
        if (!right->Compile(ctx)) return false;
        const size_t n = ctx.pattern.size();
        if (n >= 2 && ctx.pattern[n - 2] == '4') {
            ctx.pattern[n - 2] = '2';
            ctx.size -= 1;
        }
        return true;
    }
    default: return false;
    }
}

TValue TExpOperator1::Evaluate(TExpPassContext& ctx) {
    const TValue v = Term(right)->Evaluate(ctx);
    if (v.GetType() == TValue::kUndefined) return v;
    switch (kind) {
    case '#':
    case '(':
    case ',': return v;
    case '<': return TValue(static_cast<int32_t>(v.GetLong() & 0xFF));
    case '>': return TValue(static_cast<int32_t>((v.GetLong() >> 8) & 0xFF));
    default: return TValue();
    }
}

bool TExpOperatorSymbol::Compile(TExpPassContext& ctx) {
    ctx.pattern += reg == kKwRegX ? "X" : "Y";
    return true;
}

// ---------------------------------------------------------------------------------------
// Assignments, origins, alignment, labels and data lists.

bool TExpAssign::Compile(TExpPassContext& ctx) {
    const int32_t before = ctx.size;
    if (!right->Compile(ctx)) return false;
    if (!Term(left)->IsAssignable()) {
        ctx.Fail(kAsmNotAssignable, position);
        return false;
    }
    const int32_t d = ctx.size - before;
    // The value is known already when it rests on numbers, earlier assignments and
    // placed labels; origins and alignments that read the variable need it. Otherwise
    // a placeholder of the value's width stands in until the second pass.
    TExpPassContext sub = ctx.Fresh();
    TValue known = Term(right)->Evaluate(sub);
    const bool ok = sub.error == 0 && known.GetType() != TValue::kUndefined;
    if (d == 0) {
        ctx.value = ok ? known : TValue();
    } else if (d == 1) {
        ctx.value = ok ? known : TValue(int32_t{0});
        ctx.value.SetType(ctx.value.GetType(), false);
    } else if (d == 2) {
        ctx.value = ok ? known : MarkedInt(0);
        ctx.value.SetType(ctx.value.GetType(), true);
    } else if (ok) {
        ctx.value = known;
    }
    ctx.assign = 1;
    return left->Compile(ctx);
}

TValue TExpAssign::Evaluate(TExpPassContext& ctx) {
    ctx.value = Term(right)->Evaluate(ctx);
    if (ctx.error != 0) return TValue();
    if (!Term(left)->IsAssignable()) {
        ctx.Fail(kAsmNotAssignable, position);
        return TValue();
    }
    ctx.assign = 1;
    return Term(left)->Evaluate(ctx);
}

bool TExpAssign::Emit(TExpPassContext& ctx) {
    Evaluate(ctx);
    return ctx.error == 0;
}

namespace {

// Evaluates an origin's or alignment's operand in the first pass.
bool EvaluateNow(TExpPassContext& ctx, IExpTerm* operand, TValue& out) {
    TExpPassContext sub = ctx.Fresh();
    out = operand->Evaluate(sub);
    if (sub.error != 0) {
        ctx.Fail(sub.error, sub.errorPosition);
        return false;
    }
    if (out.GetType() == TValue::kUndefined) {
        ctx.Fail(kAsmNotFound, operand->position);
        return false;
    }
    return true;
}

} // namespace

bool TExpStart::Compile(TExpPassContext& ctx) {
    TExpPassContext sizing = ctx;
    if (!right->Compile(sizing)) {
        ctx.Fail(sizing.error ? sizing.error : kAsmCompile, sizing.errorPosition);
        return false;
    }
    TValue v;
    if (!EvaluateNow(ctx, Term(right), v)) return false;
    const int i = ctx.block->variables->FindByName(TString(u"*"));
    if (i >= 0) ctx.block->variables->At(i).value = v;
    return true;
}

TValue TExpStart::Evaluate(TExpPassContext& ctx) {
    ctx.value = Term(right)->Evaluate(ctx);
    return TValue();
}

bool TExpAlign::Compile(TExpPassContext& ctx) {
    const uint16_t o = ctx.block->GetOrigin();
    TValue v;
    if (!EvaluateNow(ctx, Term(right), v)) return false;
    const int64_t a = v.GetLong();
    const int64_t address = (o + ctx.counter) & 0xFFFF;
    int64_t pad = 0;
    // A negative or zero alignment adds nothing.
    if (a > 0 && address % a != 0) pad = (address / a + 1) * a - address;
    if (pad > kMaxCounter) {
        ctx.Fail(kAsmBufferTooSmall, position);
        return false;
    }
    fill = TBuffer();
    fill.Reserve(static_cast<uint32_t>(pad));
    fill.ZeroFill();
    ctx.size = static_cast<int32_t>(pad);
    ctx.counter += static_cast<int32_t>(pad);
    return true;
}

bool TExpLabel::Compile(TExpPassContext& ctx) {
    const int i = ctx.block ? ctx.block->labels->FindByName(name) : -1;
    if (i < 0) {
        ctx.Fail(kAsmCompile, position);
        return false;
    }
    TValue placed(static_cast<uint32_t>(ctx.counter));
    placed.SetType(TValue::kUInt, true);
    ctx.block->labels->At(i).value = placed;
    return true;
}

bool TExpArray::Compile(TExpPassContext& ctx) {
    ctx.size = 0;
    for (const TNode& e : elements) {
        const int32_t before = ctx.size;
        TExpPassContext sub = ctx;
        sub.pattern.clear();
        if (!e->Compile(sub)) {
            ctx.Fail(sub.error ? sub.error : kAsmCompile, sub.error ? sub.errorPosition : position);
            return false;
        }
        auto* constant = dynamic_cast<TExpValue*>(e.get());
        if (constant && IsBytes(constant->value))
            ctx.size = before + static_cast<int32_t>(constant->value.Bytes().Size());
        else
            ctx.size = before + (dataClass == kKwByte ? 1 : 2);
    }
    ctx.counter += ctx.size;
    return true;
}

TValue TExpArray::Evaluate(TExpPassContext& ctx) {
    TBuffer out;
    for (const TNode& e : elements) {
        const TValue v = Term(e)->Evaluate(ctx);
        if (v.GetType() == TValue::kUndefined) {
            if (ctx.error == 0) ctx.Fail(kAsmNotFound, e->position);
            return TValue();
        }
        if (IsBytes(v)) {
            out.Append(v.Bytes());
            continue;
        }
        const int32_t n = v.GetLong();
        if (dataClass == kKwByte) {
            out.AppendByte(static_cast<uint8_t>(n));
        } else if (dataClass == kKwWord) {
            out.AppendByte(static_cast<uint8_t>(n));
            out.AppendByte(static_cast<uint8_t>(n >> 8));
        } else {
            out.AppendByte(static_cast<uint8_t>(n >> 8));
            out.AppendByte(static_cast<uint8_t>(n));
        }
    }
    return TValue(out);
}

} // namespace Ombrel
