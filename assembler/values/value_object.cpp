/*
 * Implements values that wrap a script object and values that stand for another value. A typed
 * getter such as ObjectGetInt goes through QueryValue, which asks the object for the wanted kind
 * or else takes its default value, and then reads that temporary answer. Object lookups leave
 * their answer in TValue::SharedResult, a single value shared between calls, which is reset before
 * an object is cleared, detached or replaced. A reference calls the same operation on its target;
 * without one, reads use TValue::Null, while Clear, Set and Assign do nothing.
 */
#include "assembler/values/value_kinds.h"

// The object kind, which asks its IScriptObject, and the reference kind, which passes
// nearly everything to its target.

void TValue::QueryValue(int type, const TValue& value, TValue& out) {
    // RawType looks at the value itself, so a reference to an object also ends here with an
    // undefined result, as does an object value that holds no object.
    if (value.RawType() != kObject || !value.PObject().object) {
        out.SetUndefined();
        return;
    }
    // Asking an object for its object form would lead nowhere, so the request becomes one for its
    // plain value with no particular kind.
    if (type == kObject) type = kUndefined;
    TValue request;
    // The wanted kind travels as the type of the request value, which carries no data of its own.
    request.SetType(type, nullptr);
    request.SetError(true);
    TValue result;
    IScriptObject* object = value.PObject().object;
    // Held until the end because Request runs the object's own code and out may be the same
    // variable as value; either could otherwise drop the last reference while the object is still
    // in use.
    object->AddRef();
    if (object->Request(IScriptObject::kConvert, request, result)) {
        out = result;
    } else {
        // The default need not be of the wanted kind, which is why the getters below still call a
        // typed getter on what Query returns.
        TValue fallback;
        object->DefaultValue(fallback);
        out = fallback;
    }
    object->Release();
}

namespace values {
namespace {

TValue Query(const TValue& v, int type) {
    TValue out;
    TValue::QueryValue(type, v, out);
    return out;
}

// Lets reads on an unbound reference answer as the null value does. RefClear, RefReadBinary,
// StrictRefSet and StrictRefAssign test PTarget themselves, so they do not write to that shared
// null.
TValue& Target(TValue& v) {
    return v.PTarget() ? *v.PTarget() : TValue::Null();
}
const TValue& Target(const TValue& v) {
    return v.PTarget() ? *v.PTarget() : TValue::Null();
}

// The payload is emptied before Release, since that call may destroy the object and run code that
// looks at v again.
void DropObject(TValue& v) {
    TValue::tObjectPayload& p = v.PObject();
    IScriptObject* object = p.object;
    p.object = nullptr;
    p.typeName = TString();
    if (object) object->Release();
}

} // namespace

void ObjectClear(TValue& v) {
    // An earlier lookup may have left something of this object in the shared result. When v is the
    // shared result itself the reset is skipped, because it would change v's kind before
    // DropObject reads its object payload.
    if (&v != &TValue::SharedResult()) TValue::SharedResult().SetUndefined();
    DropObject(v);
}
bool ObjectIsEmpty(const TValue& v) {
    if (!v.PObject().object) return true;
    // An object counts as empty when its plain value is empty, not only when the pointer is null.
    return Query(v, TValue::kUndefined).IsEmpty();
}
void ObjectGetTypeName(const TValue& v, TString& out) {
    out = v.PObject().typeName;
}
bool ObjectHasObject(const TValue& v) {
    return v.PObject().object != nullptr;
}
bool ObjectIsShared(const TValue& v) {
    return v.PObject().object && v.PObject().object->UseCount() > 1;
}
void ObjectDetach(TValue& v) {
    IScriptObject* object = v.PObject().object;
    // A sole holder keeps its object: with a use count of 1 nothing is copied, with 2 the object
    // is cloned.
    if (!object || object->UseCount() <= 1) return;
    // Cloned while v still holds the original. If Clone returns null, v ends up with neither
    // object nor type name.
    IScriptObject* clone = object->Clone();
    if (&v != &TValue::SharedResult()) TValue::SharedResult().SetUndefined();
    DropObject(v);
    if (clone) {
        // This is v's own reference to the clone, the one DropObject later gives back.
        clone->AddRef();
        v.PObject().object = clone;
        v.PObject().typeName = TString(clone->TypeName());
    }
}
void ObjectWriteBinary(const TValue& v, TBuffer& out) {
    // Only the kind byte and the type name are stored, not the object's state. A name of 3 bytes
    // takes 1 + 4 + 3 = 8 bytes, an empty one 5.
    out.AppendByte(TValue::kObject);
    const TString& name = v.PObject().typeName;
    if (name.IsEmpty()) {
        AppendLE32(out, 0);
        return;
    }
    const TBuffer bytes = TextToBytes(name);
    AppendLE32(out, bytes.Size());
    out.Append(bytes);
}
int ObjectReadBinary(TValue& v, const TBuffer& in, int position) {
    IScriptObject* object = v.PObject().object;
    // Reading back restores just the name, so the object is let go first, even if the payload then
    // proves unreadable.
    v.PObject().object = nullptr;
    if (object) object->Release();
    TString name;
    const int r = ReadTextPayload(in, position, name);
    if (r >= 0) v.PObject().typeName = name;
    return r;
}

TValue& StrictObjectSet(TValue& v, const tSetArg& arg) {
    // An object argument replaces the held object; other kinds are handed to the held object as
    // its new value, and are dropped if there is none.
    if (arg.type == TValue::kObject) return BaseSet(v, arg);
    IScriptObject* object = v.PObject().object;
    if (!object) return v;
    TValue passed;
    BaseSet(passed, arg);
    object->AddRef();
    object->SetValue(passed);
    object->Release();
    return v;
}

TValue& StrictObjectAssign(TValue& v, const TValue& source) {
    if (&v == &source) return v;
    // Set before the object is consulted, so the flag follows the source even when the object
    // takes the assignment itself.
    v.SetError(!source.IsValid());
    IScriptObject* object = v.PObject().object;
    if (object) {
        TValue scratch;
        object->AddRef();
        const bool taken = object->Request(IScriptObject::kAssign, source, scratch);
        object->Release();
        if (taken) return v;
    }
    if (source.GetType() == TValue::kObject) {
        IScriptObject* other = nullptr;
        // This reference is counted and passes straight to v below, hence no further AddRef there.
        source.GetObject(other);
        TString name;
        source.GetTypeName(name);
        if (name.IsEmpty() && other) name = TString(other->TypeName());
        // Object and name are already in locals at this point, because source may be the shared
        // result or live inside the object about to be dropped.
        if (&v != &TValue::SharedResult()) TValue::SharedResult().SetUndefined();
        DropObject(v);
        v.PObject().object = other;
        v.PObject().typeName = name;
        return v;
    }
    if (object) {
        object->AddRef();
        object->SetValue(source);
        object->Release();
    }
    return v;
}

const TValue& ObjectFindAt(const TValue& v, int index) {
    // The index becomes an integer key, so positions and names reach the object through the same
    // kMember request.
    return ObjectFind(v, TValue(static_cast<int32_t>(index)));
}

const TValue& ObjectFind(const TValue& v, const TValue& key) {
    TValue& result = TValue::SharedResult();
    IScriptObject* object = nullptr;
    v.GetObject(object);
    if (object) {
        TValue answer;
        const bool taken = object->Request(IScriptObject::kMember, key, answer);
        object->Release();
        if (taken) {
            result = answer;
            return result;
        }
    }
    // The array form is fetched into a local first, since v may itself be the shared result. The
    // search then runs on the shared copy, so the element returned does not die with the local.
    TValue arrayForm = Query(v, TValue::kArray);
    result = arrayForm;
    return result.Find(key);
}

int ObjectCount(const TValue& v) {
    return Query(v, TValue::kArray).Count();
}
bool ObjectGetBool(const TValue& v) {
    return Query(v, TValue::kBool).GetBool();
}
int32_t ObjectGetInt(const TValue& v) {
    return Query(v, TValue::kInt).GetInt();
}
uint32_t ObjectGetUInt(const TValue& v) {
    return Query(v, TValue::kUInt).GetUInt();
}
void ObjectGetString(const TValue& v, TString& out) {
    Query(v, TValue::kString).GetString(out);
}
double ObjectGetFloat(const TValue& v) {
    return Query(v, TValue::kFloat).GetFloat();
}
int64_t ObjectGetInt64(const TValue& v) {
    return Query(v, TValue::kInt64).GetInt64();
}
void ObjectGetDateTime(const TValue& v, TDateTime& out) {
    Query(v, TValue::kDate).GetDateTime(out);
}
void ObjectGetBuffer(const TValue& v, TBuffer& out) {
    Query(v, TValue::kBuffer).GetBuffer(out);
}
void ObjectGetObject(const TValue& v, IScriptObject*& out) {
    out = v.PObject().object;
    if (out) out->AddRef();
}
void ObjectGetArray(const TValue& v, TNamedValueList*& out) {
    // The queried value is gone after this statement, so the caller lives on the reference handed
    // out with the list and gives it back through TNamedValueList::Release.
    Query(v, TValue::kArray).GetArray(out);
}

// ---------------------------------------------------------------------------------------
// References.

int RefGetType(const TValue& v) {
    return Target(v).GetType();
}
void RefClear(TValue& v) {
    if (v.PTarget()) v.PTarget()->Clear();
}
bool RefIsEmpty(const TValue& v) {
    return Target(v).IsEmpty();
}
bool RefIsNull(const TValue& v) {
    return Target(v).IsNull();
}
bool RefIsValid(const TValue& v) {
    return Target(v).IsValid();
}
// Answers yes for an unbound reference as well, without looking at the target.
bool RefTrue(const TValue&) {
    return true;
}
void RefDetach(TValue& v) {
    TValue* target = v.PTarget();
    if (!target) return;
    // Copied before the link is cut, because afterwards the target can no longer be reached
    // through v. With the link gone, the assignment below meets a plain value and leaves the
    // target alone.
    TValue copy(*target);
    v.SetUndefined();
    v = copy;
}
void RefWriteBinary(const TValue& v, TBuffer& out) {
    // The output holds the target's form and no sign of the reference, so reading it back yields
    // the target's kind.
    Target(v).WriteBinary(out);
}
int RefReadBinary(TValue& v, const TBuffer& in, int position) {
    return v.PTarget() ? v.PTarget()->ReadBinary(in, position) : -1;
}
TValue& StrictRefSet(TValue& v, const tSetArg& arg) {
    return v.PTarget() ? v.PTarget()->Set(arg) : v;
}
TValue& StrictRefAssign(TValue& v, const TValue& source) {
    return v.PTarget() ? v.PTarget()->Assign(source) : v;
}
TValue& RefItemAt(TValue& v, int index) {
    return Target(v).ItemAt(index);
}
const TValue& RefFindAt(const TValue& v, int index) {
    return Target(v).FindAt(index);
}
TValue& RefItem(TValue& v, const TValue& key) {
    return Target(v).Item(key);
}
const TValue& RefFind(const TValue& v, const TValue& key) {
    return Target(v).Find(key);
}
int RefCount(const TValue& v) {
    return Target(v).Count();
}
bool RefGetBool(const TValue& v) {
    return Target(v).GetBool();
}
int32_t RefGetInt(const TValue& v) {
    return Target(v).GetInt();
}
uint32_t RefGetUInt(const TValue& v) {
    return Target(v).GetUInt();
}
void RefGetString(const TValue& v, TString& out) {
    Target(v).GetString(out);
}
double RefGetFloat(const TValue& v) {
    return Target(v).GetFloat();
}
int64_t RefGetInt64(const TValue& v) {
    return Target(v).GetInt64();
}
void RefGetDateTime(const TValue& v, TDateTime& out) {
    Target(v).GetDateTime(out);
}
void RefGetBuffer(const TValue& v, TBuffer& out) {
    Target(v).GetBuffer(out);
}
void RefGetObject(const TValue& v, IScriptObject*& out) {
    Target(v).GetObject(out);
}
void RefGetArray(const TValue& v, TNamedValueList*& out) {
    Target(v).GetArray(out);
}

} // namespace values
