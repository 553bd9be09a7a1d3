/*
 * Supplies the operations of an array value: element access, conversion to scalars, text and
 * packed bytes, strict assignment, and the stored binary form. Functions that may change the list
 * get it through OwnList, which first gives the value a list of its own; plain lookups read the
 * list as it stands and treat a null list as empty. The text, packed and binary writers recurse
 * into nested arrays under one depth bound and treat a list that holds itself as empty. After the
 * element count changes, UpdateArrayError brings the value's error flag in line with it.
 */
#include "assembler/values/value_kinds.h"

// The array kind: a shared TNamedValueList, copied on the first change.

namespace values {
namespace {

// Returns a list that no other value counts, so the caller may change it. UnshareArray swaps a
// shared list for a copy, and a missing list becomes an empty one whose AddRef is the reference v
// holds. Take element references after this call, since earlier ones may belong to the list that v
// has just given up.
TNamedValueList* OwnList(TValue& v) {
    v.UnshareArray();
    if (!v.PList()) {
        v.PList() = TNamedValueList::Create(nullptr);
        v.PList()->AddRef();
    }
    return v.PList();
}

// The scalar getters go through here, so an array acts as a scalar just when it has exactly one
// element: [7] reads as 7, while [7, 8] and an empty array read as 0.
const TValue* Single(const TValue& v) {
    const TNamedValueList* list = v.PList();
    return list && list->Count() == 1 ? &list->At(0).value : nullptr;
}

// Walks that follow nested lists stop at this depth: a list that holds itself (which
// the assignments refuse) or a pathological nesting never recurses without end.
constexpr int kMaxDepth = 64;

// Compares list pointers, not contents, and follows references as well as nested arrays, each step
// costing one level. Running past the bound answers true, so that callers refuse a value too deep
// to check instead of accepting it.
bool ContainsList(const TValue& v, const TNamedValueList* list, int depth) {
    if (depth > kMaxDepth) return true;
    if (v.RawType() == TValue::kReference)
        return v.PTarget() && ContainsList(*v.PTarget(), list, depth + 1);
    if (v.RawType() != TValue::kArray || !v.PList()) return false;
    if (v.PList() == list) return true;
    const TNamedValueList* l = v.PList();
    for (int i = 0; i < l->Count(); ++i)
        if (ContainsList(l->At(i).value, list, depth + 1)) return true;
    return false;
}

// True when an element of the value's list holds that list again, or the nesting is
// deeper than the walks go: such a value has no text, packed or binary form.
bool HoldsCycle(const TValue& v) {
    const TNamedValueList* list = v.PList();
    if (!list) return false;
    for (int i = 0; i < list->Count(); ++i)
        if (ContainsList(list->At(i).value, list, 1)) return true;
    return false;
}

// Joins the elements with commas, writes a name before its value with a colon, and puts nested
// arrays in parentheses. The elements 1, a named 2 and the array [3, 4] give "1,a:2,(3,4)".
void TextForm(const TValue& v, TString& out, int depth) {
    TString result;
    const TNamedValueList* list = v.PList();
    // The search covers the whole tree, so it runs once at the outermost level. A cyclic value
    // gives an empty text.
    if (depth == 0 && HoldsCycle(v)) list = nullptr;
    if (list && depth <= kMaxDepth) {
        for (int i = 0; i < list->Count(); ++i) {
            const TNamedValue& e = list->At(i);
            if (!result.IsEmpty()) result.Append(u",");
            if (!e.name.IsEmpty()) {
                result.AppendString(e.name);
                result.Append(u":");
            }
            if (e.value.GetType() == TValue::kArray) {
                const TValue* inner = &e.value;
                // GetType() can report an array for a reference, but the recursion reads PList()
                // straight from the value it gets, so the references have to be resolved first.
                while (inner->RawType() == TValue::kReference)
                    inner = inner->PTarget();
                TString nested;
                TextForm(*inner, nested, depth + 1);
                result.Append(u"(");
                result.AppendString(nested);
                result.Append(u")");
            } else {
                TString text;
                e.value.GetString(text);
                result.AppendString(text);
            }
        }
    }
    out = result;
}

// Puts the raw bytes of the elements one after another, with no count, names or type marks, so the
// reader must know the layout. The elements true and 258 give the bytes 01 00 00 01 02.
void PackedForm(const TValue& v, TBuffer& out, int depth) {
    TBuffer result;
    const TNamedValueList* list = v.PList();
    if (depth == 0 && HoldsCycle(v)) list = nullptr;
    if (list && depth <= kMaxDepth) {
        // Four bytes per element is an estimate for int elements, not a limit. The size goes back
        // to zero so that the appends start at the front.
        result.Reserve(4 * static_cast<uint32_t>(list->Count()));
        result.SetSize(0);
        for (int i = 0; i < list->Count(); ++i) {
            const TValue& e = list->At(i).value;
            switch (e.GetType()) {
            case TValue::kBool: result.AppendByte(e.GetBool() ? 1 : 0); break;
            case TValue::kInt:
            case TValue::kUInt: AppendBE32(result, e.GetUInt()); break;
            case TValue::kInt64: AppendBE64(result, static_cast<uint64_t>(e.GetInt64())); break;
            case TValue::kFloat: AppendDouble(result, e.GetFloat()); break;
            case TValue::kDate: {
                TDateTime t;
                e.GetDateTime(t);
                AppendDate(result, t);
                break;
            }
            case TValue::kArray: {
                const TValue* inner = &e;
                while (inner->RawType() == TValue::kReference)
                    inner = inner->PTarget();
                TBuffer nested;
                PackedForm(*inner, nested, depth + 1);
                result.Append(nested);
                break;
            }
            // Strings, buffers and the remaining types add the bytes their own GetBuffer gives,
            // without a length, so two neighbouring strings can't be told apart afterwards.
            default: {
                TBuffer bytes;
                e.GetBuffer(bytes);
                result.Append(bytes);
                break;
            }
            }
        }
    }
    out = result;
}

// Writes the type byte, a four-byte count, then a name and a value for each element, the name as a
// full string record even when it is empty. A null, cyclic or too deep list is written with count
// 0, which keeps the record readable. ArrayReadBinary reads this layout from the count onwards.
void WriteForm(const TValue& v, TBuffer& out, int depth) {
    out.AppendByte(TValue::kArray);
    const TNamedValueList* list = v.PList();
    if (depth == 0 && HoldsCycle(v)) list = nullptr;
    const int n = list && depth <= kMaxDepth ? list->Count() : 0;
    AppendLE32(out, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        const TNamedValue& e = list->At(i);
        TValue name;
        name.SetStringValue(e.name);
        name.WriteBinary(out);
        const TValue* inner = &e.value;
        // References are stored as the value they lead to. One with a null target stops the loop
        // and is written by its own WriteBinary.
        while (inner->RawType() == TValue::kReference && inner->PTarget())
            inner = inner->PTarget();
        if (inner->RawType() == TValue::kArray)
            WriteForm(*inner, out, depth + 1);
        else
            inner->WriteBinary(out);
    }
}

} // namespace

// Refuses to store into list a value that holds list itself (directly or nested).
bool WouldCycle(const TValue& v, const TNamedValueList* list) {
    // A null list can't be held by anything. A value nested beyond the depth bound is reported as
    // a cycle too.
    return list && ContainsList(v, list, 0);
}

// Writable access can grow the list by one: with two elements, index 2 appends an undefined
// element and returns it, while index 3 or -1 gives the shared Null(). The list is made private
// even for a plain lookup, because the caller may write through the result.
TValue& ArrayItemAt(TValue& v, int index) {
    TNamedValueList* list = OwnList(v);
    if (index >= 0 && index < list->Count()) return list->At(index).value;
    if (index == list->Count()) {
        list->Append(TNamedValue(TValue()));
        TValue::UpdateArrayError(v);
        return list->At(index).value;
    }
    return TValue::Null();
}

const TValue& ArrayFindAt(const TValue& v, int index) {
    const TNamedValueList* list = v.PList();
    if (!list || index < 0 || index >= list->Count()) return TValue::Null();
    return list->At(index).value;
}

// The key's type picks the lookup: a string finds or adds a named element, an array is a path of
// keys, and everything else is read as an index that may append at the end like ArrayItemAt.
TValue& ArrayItem(TValue& v, const TValue& key) {
    TNamedValueList* list = OwnList(v);
    const int p = key.GetInt();
    const int keyType = key.GetType();
    if (keyType == TValue::kString) {
        TString name;
        key.GetString(name);
        const int found = list->FindByName(name);
        if (found >= 0) return list->At(found).value;
        const int at = list->SetByName(TNamedValue(TValue(), name));
        TValue::UpdateArrayError(v);
        return list->At(at).value;
    }
    if (keyType == TValue::kArray) {
        // The key [1, "a"] means element 1, then its element "a"; an empty key returns v itself.
        // Each step may add an element, but a new one is undefined and BaseItem adds nothing to
        // it, so a path that goes on past it ends in Null().
        TValue* current = &v;
        const int n = key.Count();
        for (int i = 0; i < n; ++i)
            current = &current->Item(key.FindAt(i));
        return *current;
    }
    if (p >= 0 && p < list->Count()) return list->At(p).value;
    if (p == list->Count()) {
        list->Append(TNamedValue(TValue()));
        TValue::UpdateArrayError(v);
        return list->At(p).value;
    }
    return TValue::Null();
}

// The reading twin of ArrayItem: it neither adds elements nor makes the list private, and a
// missing name or index gives Null(). A path that fails early keeps yielding Null() for its
// remaining keys.
const TValue& ArrayFind(const TValue& v, const TValue& key) {
    const TNamedValueList* list = v.PList();
    const int p = key.GetInt();
    const int keyType = key.GetType();
    if (list && keyType == TValue::kString) {
        TString name;
        key.GetString(name);
        const int found = list->FindByName(name);
        return found >= 0 ? list->At(found).value : TValue::Null();
    }
    if (keyType == TValue::kArray) {
        const TValue* current = &v;
        const int n = key.Count();
        for (int i = 0; i < n; ++i)
            current = &current->Find(key.Find(TValue(i)));
        return *current;
    }
    if (list && keyType != TValue::kString && p >= 0 && p < list->Count()) return list->At(p).value;
    return TValue::Null();
}

int ArrayCount(const TValue& v) {
    return v.PList() ? v.PList()->Count() : 0;
}

bool ArrayGetBool(const TValue& v) {
    const TValue* e = Single(v);
    return e ? e->GetBool() : false;
}
int32_t ArrayGetInt(const TValue& v) {
    const TValue* e = Single(v);
    return e ? e->GetInt() : 0;
}
uint32_t ArrayGetUInt(const TValue& v) {
    const TValue* e = Single(v);
    return e ? e->GetUInt() : 0;
}
double ArrayGetFloat(const TValue& v) {
    const TValue* e = Single(v);
    return e ? e->GetFloat() : 0.0;
}
int64_t ArrayGetInt64(const TValue& v) {
    const TValue* e = Single(v);
    return e ? e->GetInt64() : 0;
}
// Without a single element the result is date 0 with no time, marked local, the same fallback that
// BufferGetDateTime uses.
void ArrayGetDateTime(const TValue& v, TDateTime& out) {
    const TValue* e = Single(v);
    if (e)
        e->GetDateTime(out);
    else
        out = TDateTime(0, TDateTime::kNoTime, TDateTime::kLocal);
}
void ArrayGetObject(const TValue& v, IScriptObject*& out) {
    const TValue* e = Single(v);
    out = nullptr;
    if (e) e->GetObject(out);
}

void ArrayGetString(const TValue& v, TString& out) {
    TextForm(v, out, 0);
}

void ArrayGetBuffer(const TValue& v, TBuffer& out) {
    // The packing holds the list while it reads it; reading needs no private copy.
    TNamedValueList* list = v.PList();
    if (list) list->AddRef();
    PackedForm(v, out, 0);
    TNamedValueList::Release(list);
}

// Hands out v's own list with a reference that the caller must release. Even though v is const, a
// missing list is created and a shared one is copied first. The count is then two, so the next
// change through v works on a copy and leaves the caller's list alone.
void ArrayGetArray(const TValue& v, TNamedValueList*& out) {
    TValue& self = const_cast<TValue&>(v);
    TNamedValueList* list = OwnList(self);
    list->AddRef();
    out = list;
}

// Setters such as SetInt leave a strict array and its error flag as they are; new content comes in
// through Assign.
TValue& StrictIgnoreSet(TValue& v, const tSetArg&) {
    return v;
}

// Stores any source while v stays an array: an array source is shared by reference count, and
// another value becomes the single element.
TValue& StrictArrayAssign(TValue& v, const TValue& source) {
    if (&v == &source) return v;
    // Taken before src is converted or resolved, so the error flag reflects the source as it was
    // given.
    const bool valid = source.IsValid();
    // The source may be an element of v's own list. The copy keeps it alive when that list is
    // released below.
    TValue src(source);
    // An object is first asked for an array form. If the query gives something else, that result
    // continues as a scalar.
    if (src.GetType() == TValue::kObject && src.HasObject()) {
        TValue converted;
        TValue::QueryValue(TValue::kArray, src, converted);
        src = converted;
    }
    while (src.RawType() == TValue::kReference && src.PTarget()) {
        TValue target(*src.PTarget());
        src = target;
    }
    if (src.RawType() == TValue::kArray) {
        if (src.PList() != v.PList()) {
            TNamedValueList* list = src.PList();
            // The new list is counted before the old one is released. No elements are copied here;
            // the first change on either side separates the two through OwnList.
            if (list) list->AddRef();
            TNamedValueList::Release(v.PList());
            v.PList() = list;
        }
        v.SetError(!valid);
        return v;
    }
    // A scalar becomes the only element; a value holding this very list is refused.
    TNamedValueList* list = OwnList(v);
    if (WouldCycle(src, list)) {
        v.SetError(true);
        return v;
    }
    if (list->Count() > 0) {
        // The first element is overwritten in place and the others are dropped, so [1, 2, 3]
        // assigned 9 becomes [9].
        list->At(0) = TNamedValue(src);
        list->RemoveRange(1, list->Count());
    } else {
        list->Append(TNamedValue(src));
    }
    TValue::UpdateArrayError(v);
    return v;
}

void ArrayWriteBinary(const TValue& v, TBuffer& out) {
    WriteForm(v, out, 0);
}

// Expects position just after the type byte and returns the bytes consumed from there, or -1. An
// empty array is four zero bytes and returns 4. After a failure v keeps the elements read up to
// that point.
int ArrayReadBinary(TValue& v, const TBuffer& in, int position) {
    // Nesting in stored data is bounded like the walks: deeper input is refused.
    thread_local int depth = 0;
    // The recursion passes through TValue::ReadBinary, which has no depth argument, so the level
    // lives in a per-thread counter. The guard lowers it again on each return path; 64 nested
    // levels are accepted and the 65th gives -1.
    struct tDepth {
        tDepth() { ++depth; }
        ~tDepth() { --depth; }
    } guard;
    TNamedValueList* list = OwnList(v);
    // The old elements go before the input is checked, so they are lost even when the read fails.
    list->DestroyElements();
    if (depth > kMaxDepth || !Fits(in, position, 4)) return -1;
    const uint32_t n = ReadLE32(in.PtrAt(static_cast<uint32_t>(position)));
    int at = position + 4;
    for (uint32_t i = 0; i < n; ++i) {
        // Each element takes at least two bytes: a count beyond the input fails early.
        if (!Fits(in, at, 2)) return -1;
        // Both start undefined, so their ReadBinary begins at a type byte and takes on the stored
        // type. A nested array comes back into this function that way.
        TValue name, value;
        const int rn = name.ReadBinary(in, at);
        if (rn < 0) return -1;
        at += rn;
        const int rv = value.ReadBinary(in, at);
        if (rv < 0) return -1;
        at += rv;
        TString text;
        name.GetString(text);
        list->Append(TNamedValue(value, text));
    }
    TValue::UpdateArrayError(v);
    return at - position;
}

} // namespace values
