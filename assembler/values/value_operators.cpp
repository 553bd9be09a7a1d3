/*
 * Computes +, -, * and / on values and answers whether two are equal or one is less. Apply,
 * EqualsAt and Less first run ObjectStep, which either returns the left object's own answer or
 * leaves two converted operands, and then pick a rule from the operand types. Numbers share one
 * ranking of calculation types across arithmetic and comparison. Apply and ElementWise call each
 * other for nested arrays, passing a depth that stops the recursion. Pairs without a rule give a
 * default TValue in arithmetic and false in comparisons.
 */
#include "assembler/values/value_kinds.h"

#include <cmath>

// The four arithmetic operators of assembler expressions and the two comparisons.
// Each asks a left object first, then converts object operands, then dispatches on the
// two types.

namespace {

// Apply uses the enumerator as an index into kOpCodes, so both lists must keep the same order;
// Multiply is index 2 and sends 0x2A.
enum class TOp { Add, Subtract, Multiply, Divide };

constexpr uint32_t kOpCodes[] = {0x2B, 0x2D, 0x2A, 0x2F};

// Relies on the numeric kinds lying together from kBool to kFloat. Bool is included, so two bools
// are calculated as UInt.
bool IsNumber(int t) {
    return t >= TValue::kBool && t <= TValue::kFloat;
}

// Calculation kinds of the number rule.
enum class TCalc { Float, Int64, Int, UInt };

// The strongest type present wins: Float, then Int64, then Int. A single int therefore makes an
// int and uint pair signed, and UInt remains for bools and uints among themselves.
TCalc CalcOf(int a, int b) {
    if (a == TValue::kFloat || b == TValue::kFloat) return TCalc::Float;
    if (a == TValue::kInt64 || b == TValue::kInt64) return TCalc::Int64;
    if (a == TValue::kInt || b == TValue::kInt) return TCalc::Int;
    return TCalc::UInt;
}

// Steps 1 and 2: a left object answers, or both object operands are converted. Returns
// true when the object answered into `result`.
bool ObjectStep(uint32_t code, const TValue& left, const TValue& right, TValue& l, TValue& r,
                TValue& result) {
    // The left object sees the right operand unconverted and may settle the whole operation. A
    // right object is not offered the operator, only asked to convert, so 5 - object asks it for
    // an int.
    if (left.HasObject()) {
        IScriptObject* object = nullptr;
        left.GetObject(object);
        TValue answer;
        const bool taken = object && object->Request(code, right, answer);
        if (object) object->Release();
        if (taken) {
            result = answer;
            return true;
        }
        TValue converted;
        // The left side is asked for the kind the right side has; when both are objects there is
        // no such kind yet and 0 is passed.
        TValue::QueryValue(right.HasObject() ? 0 : right.GetType(), left, converted);
        l = converted;
    } else {
        l = left;
    }
    if (right.HasObject()) {
        TValue converted;
        // Uses the type l has now, which is why the left side must be settled first.
        TValue::QueryValue(l.GetType(), right, converted);
        r = converted;
    } else {
        r = right;
    }
    return false;
}

TValue Numbers(TOp op, const TValue& l, const TValue& r) {
    const TCalc calc = CalcOf(l.GetType(), r.GetType());
    switch (calc) {
    case TCalc::Float: {
        const double a = l.GetFloat(), b = r.GetFloat();
        switch (op) {
        case TOp::Add: return TValue(a + b);
        case TOp::Subtract: return TValue(a - b);
        case TOp::Multiply: return TValue(a * b);
        case TOp::Divide: return TValue(a / b);
        }
        break;
    }
    case TCalc::Int64: {
        // Signed overflow is undefined in C++, so the sums and products are done on unsigned
        // values and wrap.
        const auto a = static_cast<uint64_t>(l.GetInt64()), b = static_cast<uint64_t>(r.GetInt64());
        switch (op) {
        case TOp::Add: return TValue(static_cast<int64_t>(a + b));
        case TOp::Subtract: return TValue(static_cast<int64_t>(a - b));
        case TOp::Multiply: return TValue(static_cast<int64_t>(a * b));
        case TOp::Divide: {
            const auto x = static_cast<int64_t>(a), y = static_cast<int64_t>(b);
            const double f = static_cast<double>(x) / r.GetFloat();
            // The one quotient that does not fit the signed type, and integer division would
            // overflow on it, so it is returned as a float.
            if (y == -1 && x == INT64_MIN) return TValue(f);
            const int64_t q = y == 0 ? 0 : x / y;
            return static_cast<double>(q) == f ? TValue(q) : TValue(f);
        }
        }
        break;
    }
    case TCalc::Int: {
        // Unsigned for the same reason as in the Int64 case: 2147483647 + 1 wraps to -2147483648.
        const auto a = static_cast<uint32_t>(l.GetInt()), b = static_cast<uint32_t>(r.GetInt());
        switch (op) {
        case TOp::Add: return TValue(static_cast<int32_t>(a + b));
        case TOp::Subtract: return TValue(static_cast<int32_t>(a - b));
        case TOp::Multiply: return TValue(static_cast<int32_t>(a * b));
        case TOp::Divide: {
            const auto x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
            const double f = static_cast<double>(x) / r.GetFloat();
            if (y == -1 && x == INT32_MIN) return TValue(f);
            // The quotient stays an integer only when it is exact: 6 / 2 gives q = 3 and f = 3.0,
            // so int 3, while 7 / 2 gives q = 3 and f = 3.5, so float 3.5. A zero divisor skips
            // the integer division; 5 / 0 compares 0 with infinity and returns infinity, and 0 / 0
            // returns NaN.
            const int32_t q = y == 0 ? 0 : x / y;
            return static_cast<double>(q) == f ? TValue(q) : TValue(f);
        }
        }
        break;
    }
    case TCalc::UInt: {
        // Results wrap within 32 bits and stay unsigned, so 3 - 5 gives 4294967294.
        const uint32_t a = l.GetUInt(), b = r.GetUInt();
        switch (op) {
        case TOp::Add: return TValue(a + b);
        case TOp::Subtract: return TValue(a - b);
        case TOp::Multiply: return TValue(a * b);
        case TOp::Divide: {
            const double f = static_cast<double>(a) / r.GetFloat();
            const uint32_t q = b == 0 ? 0 : a / b;
            return static_cast<double>(q) == f ? TValue(q) : TValue(f);
        }
        }
        break;
    }
    }
    return TValue();
}

// Declared ahead because ElementWise calls it for each element and it calls ElementWise for
// arrays.
TValue Apply(TOp op, const TValue& left, const TValue& right, int depth);

// The array on the left combines element by element; nesting is bounded.
TValue ElementWise(TOp op, const TValue& l, const TValue& r, int depth) {
    const int n = l.Count();
    // A right operand that is not an array leaves m at 0, so each element meets it whole: [1, 2] *
    // 3 gives [3, 6]. With two arrays, positions pair up, the result keeps the left count and
    // surplus right elements are ignored.
    const int m = r.GetType() == TValue::kArray ? r.Count() : 0;
    TValue result = TValue::WithCount(n);
    if (n <= 0) return result;
    TNamedValueList* list = nullptr;
    result.GetArray(list);
    list->Reserve(n);
    // GetArray handed out a counted reference, needed just for the Reserve call.
    TNamedValueList::Release(list);
    for (int i = 0; i < n; ++i) {
        const TValue e = i < m ? Apply(op, l.FindAt(i), r.FindAt(i), depth + 1)
                               : Apply(op, l.FindAt(i), r, depth + 1);
        result.ItemAt(i) = e;
    }
    TValue::UpdateArrayError(result);
    return result;
}

TValue Apply(TOp op, const TValue& left, const TValue& right, int depth) {
    TValue l, r, answer;
    if (ObjectStep(kOpCodes[static_cast<int>(op)], left, right, l, r, answer)) return answer;
    const int a = l.GetType(), b = r.GetType();
    if (IsNumber(a) && IsNumber(b)) return Numbers(op, l, r);
    const bool number = [&] {
        // Picks the operand facing the date. The range starts at kInt, so a bool does not count as
        // seconds.
        const int other = a == TValue::kDate ? b : a;
        return other >= TValue::kInt && other <= TValue::kFloat;
    }();
    if ((op == TOp::Add || op == TOp::Subtract) &&
        ((a == TValue::kDate && number) || (b == TValue::kDate && number))) {
        TDateTime t;
        (a == TValue::kDate ? l : r).GetDateTime(t);
        // Read through GetInt, so fractions of a second are lost, then widened to 64 bits so that
        // negating the smallest int cannot overflow. Operand order does not matter: 60 - date also
        // gives the date less 60 seconds.
        const int64_t seconds = (a == TValue::kDate ? r : l).GetInt();
        return TValue(TDateTime::AddSeconds(t, op == TOp::Add ? seconds : -seconds));
    }
    // Tested before the string rule, so ["a", "b"] + "x" gives ["ax", "bx"]. Only an array on the
    // left spreads the operator over its elements.
    if (a == TValue::kArray) {
        // The outermost array has depth 0, so 65 nested levels are combined and an array below
        // them becomes a default TValue.
        if (depth > 64) return TValue();
        return ElementWise(op, l, r, depth);
    }
    if (op == TOp::Add) {
        if (a == TValue::kBuffer && b == TValue::kBuffer) {
            TBuffer x, y;
            l.GetBuffer(x);
            r.GetBuffer(y);
            return TValue(TBuffer::Concat(x, y));
        }
        // One string is enough to turn addition into joining, so 1 + "2" gives "12". The other
        // operators have no string rule and fall through to the default value.
        if (a == TValue::kString || b == TValue::kString) {
            TString x, y;
            l.GetString(x);
            r.GetString(y);
            TString sum(x);
            sum.AppendString(y);
            return TValue(sum);
        }
    }
    return TValue();
}

} // namespace

TValue TValue::Add(const TValue& left, const TValue& right) {
    return Apply(TOp::Add, left, right, 0);
}
TValue TValue::Subtract(const TValue& left, const TValue& right) {
    return Apply(TOp::Subtract, left, right, 0);
}
TValue TValue::Multiply(const TValue& left, const TValue& right) {
    return Apply(TOp::Multiply, left, right, 0);
}
TValue TValue::Divide(const TValue& left, const TValue& right) {
    return Apply(TOp::Divide, left, right, 0);
}

namespace {

bool EqualsAt(const TValue& left, const TValue& right, int depth) {
    TValue l, r, answer;
    // The object's answer may be of another kind, so it is read as a bool.
    if (ObjectStep(IScriptObject::kEquals, left, right, l, r, answer)) return answer.GetBool();
    const int a = l.GetType(), b = r.GetType();
    if (IsNumber(a) && IsNumber(b)) {
        // Comparing in the shared calculation type makes int 1 equal to float 1.0.
        switch (CalcOf(a, b)) {
        case TCalc::Float: return l.GetFloat() == r.GetFloat();
        case TCalc::Int64: return l.GetInt64() == r.GetInt64();
        case TCalc::Int: return l.GetInt() == r.GetInt();
        case TCalc::UInt: return l.GetUInt() == r.GetUInt();
        }
    }
    if (a == TValue::kDate && b == TValue::kDate) {
        TDateTime x, y;
        l.GetDateTime(x);
        r.GetDateTime(y);
        return TDateTime::Equals(x, y);
    }
    if (a == TValue::kArray && b == TValue::kArray) {
        const int n = l.Count();
        if (n != r.Count()) return false;
        // Past the depth limit arrays count as unequal, even an array compared with itself.
        if (depth > 64) return false;
        for (int i = 0; i < n; ++i)
            if (!EqualsAt(l.FindAt(i), r.FindAt(i), depth + 1)) return false;
        return true;
    }
    if (a == TValue::kBuffer && b == TValue::kBuffer) {
        TBuffer x, y;
        l.GetBuffer(x);
        r.GetBuffer(y);
        return x.Equals(y);
    }
    if (a == TValue::kString || b == TValue::kString) {
        TString x, y;
        l.GetString(x);
        r.GetString(y);
        // Empty text equals nothing, not even other empty text, so a false result does not prove
        // that two strings differ.
        if (x.IsEmpty() || y.IsEmpty()) return false;
        return x.EqualsNoCase(y);
    }
    // Two undefined values also arrive here and are not equal.
    return false;
}

} // namespace

// Swapping the operands can change the result when objects are involved, because only the left one
// is asked to decide.
bool TValue::Equals(const TValue& other) const {
    return EqualsAt(*this, other, 0);
}

bool TValue::Less(const TValue& other) const {
    TValue l, r, answer;
    if (ObjectStep(0x3C, *this, other, l, r, answer)) return answer.GetBool();
    const int a = l.GetType(), b = r.GetType();
    if (IsNumber(a) && IsNumber(b)) {
        switch (CalcOf(a, b)) {
        case TCalc::Float: return l.GetFloat() < r.GetFloat();
        case TCalc::Int64: return l.GetInt64() < r.GetInt64();
        case TCalc::Int: return l.GetInt() < r.GetInt();
        case TCalc::UInt: return l.GetUInt() < r.GetUInt();
        }
    }
    if (a == TValue::kDate && b == TValue::kDate) {
        TDateTime x, y;
        l.GetDateTime(x);
        r.GetDateTime(y);
        return TDateTime::Compare(x, y);
    }
    if (a == TValue::kBuffer && b == TValue::kBuffer) {
        // Byte order, shorter first on a common prefix.
        TBuffer x, y;
        l.GetBuffer(x);
        r.GetBuffer(y);
        const uint32_t n = x.Size() < y.Size() ? x.Size() : y.Size();
        // The length check keeps memcmp away from the data pointers of an empty buffer. On a tie
        // the sizes decide: {1, 2} is less than {1, 2, 0}, while {2} is not less than {1, 9}.
        const int c = n ? std::memcmp(x.ConstData(), y.ConstData(), n) : 0;
        return c < 0 || (c == 0 && x.Size() < y.Size());
    }
    if (a == TValue::kString || b == TValue::kString) {
        TString x, y;
        l.GetString(x);
        r.GetString(y);
        // Empty strings take part in the ordering here, although EqualsAt refuses to match them.
        return CompareTextFolded(x, y) < 0;
    }
    // Arrays have no order, so neither of two arrays is less than the other; a false result must
    // not be read as greater or equal.
    return false;
}
