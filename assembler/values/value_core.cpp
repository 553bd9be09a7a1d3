/*
 * Keeps a value as a type number, a strictness flag, an error flag and a small block of raw
 * storage, and sends its interface calls through a table of functions picked by type and
 * strictness. A change of type follows a fixed order: release the old payload, switch type and
 * table with SetClass, then build or copy the new payload. Typed setters pack their argument into
 * a tSetArg and pass it to the table's set, while ConvertTo reads through a getter before it
 * stores. The base functions at the end serve undefined values and fill the slots that a kind
 * leaves alone.
 */
#include "assembler/values/value_kinds.h"

// The value record, its 24 operation tables and the undefined base class.

using namespace values;

namespace {

// Slots every kind inherits from the base unless it answers itself.
constexpr TValueOps MakeBase(const char* name) {
    // The entries are positional and must follow the field order of TValueOps. Neighbours such as
    // hasObject and isShared have the same signature, so swapping them would still compile.
    return TValueOps{
        name,           BaseGetType,     BaseClear,         BaseIsEmpty,     BaseIsNull,
        BaseIsValid,    BaseGetTypeName, BaseFalse,         BaseFalse,       BaseSetReference,
        BaseReferTo,    BaseDetach,      BaseWriteBinary,   BaseReadBinary,  BaseSet,
        BaseAssign,     BaseItemAt,      BaseFindAt,        BaseItem,        BaseFind,
        BaseCount,      ScalarGetBool,   ScalarGetInt,      ScalarGetUInt,   ScalarGetString,
        ScalarGetFloat, ScalarGetInt64,  ScalarGetDateTime, ScalarGetBuffer, BaseGetObject,
        BaseGetArray};
}

// Strictness replaces just set and assign, here and in the other builders; reading is the same in
// both rows. Strings also get getArray, which splits their text.
constexpr TValueOps MakeScalar(const char* name, bool strict, bool isString) {
    TValueOps ops = MakeBase(name);
    ops.clear = ScalarClear;
    ops.isEmpty = ScalarIsEmpty;
    ops.writeBinary = ScalarWriteBinary;
    ops.readBinary = ScalarReadBinary;
    if (strict) {
        ops.set = StrictScalarSet;
        ops.assign = StrictScalarAssign;
    }
    if (isString) ops.getArray = StringGetArray;
    return ops;
}

constexpr TValueOps MakeObject(const char* name, bool strict) {
    TValueOps ops = MakeBase(name);
    ops.clear = ObjectClear;
    ops.isEmpty = ObjectIsEmpty;
    ops.getTypeName = ObjectGetTypeName;
    ops.hasObject = ObjectHasObject;
    ops.isShared = ObjectIsShared;
    ops.detach = ObjectDetach;
    ops.writeBinary = ObjectWriteBinary;
    ops.readBinary = ObjectReadBinary;
    if (strict) {
        ops.set = StrictObjectSet;
        ops.assign = StrictObjectAssign;
    }
    ops.findAt = ObjectFindAt;
    ops.find = ObjectFind;
    ops.count = ObjectCount;
    ops.getBool = ObjectGetBool;
    ops.getInt = ObjectGetInt;
    ops.getUInt = ObjectGetUInt;
    ops.getString = ObjectGetString;
    ops.getFloat = ObjectGetFloat;
    ops.getInt64 = ObjectGetInt64;
    ops.getDateTime = ObjectGetDateTime;
    ops.getBuffer = ObjectGetBuffer;
    ops.getObject = ObjectGetObject;
    ops.getArray = ObjectGetArray;
    return ops;
}

// A plain reference keeps BaseSet and BaseAssign, so writing to it replaces the reference itself
// and not its target. The strict row has its own pair, which is why BaseSetReference asks for
// strict.
constexpr TValueOps MakeRef(const char* name, bool strict) {
    TValueOps ops = MakeBase(name);
    ops.getType = RefGetType;
    ops.clear = RefClear;
    ops.isEmpty = RefIsEmpty;
    ops.isNull = RefIsNull;
    ops.isValid = RefIsValid;
    ops.isShared = RefTrue;
    ops.detach = RefDetach;
    ops.writeBinary = RefWriteBinary;
    ops.readBinary = RefReadBinary;
    if (strict) {
        ops.set = StrictRefSet;
        ops.assign = StrictRefAssign;
    }
    ops.itemAt = RefItemAt;
    ops.findAt = RefFindAt;
    ops.item = RefItem;
    ops.find = RefFind;
    ops.count = RefCount;
    ops.getBool = RefGetBool;
    ops.getInt = RefGetInt;
    ops.getUInt = RefGetUInt;
    ops.getString = RefGetString;
    ops.getFloat = RefGetFloat;
    ops.getInt64 = RefGetInt64;
    ops.getDateTime = RefGetDateTime;
    ops.getBuffer = RefGetBuffer;
    ops.getObject = RefGetObject;
    ops.getArray = RefGetArray;
    return ops;
}

constexpr TValueOps MakeArray(const char* name, bool strict) {
    TValueOps ops = MakeBase(name);
    ops.writeBinary = ArrayWriteBinary;
    ops.readBinary = ArrayReadBinary;
    if (strict) {
        ops.set = StrictIgnoreSet;
        ops.assign = StrictArrayAssign;
    }
    ops.itemAt = ArrayItemAt;
    ops.findAt = ArrayFindAt;
    ops.item = ArrayItem;
    ops.find = ArrayFind;
    ops.count = ArrayCount;
    ops.getBool = ArrayGetBool;
    ops.getInt = ArrayGetInt;
    ops.getUInt = ArrayGetUInt;
    ops.getString = ArrayGetString;
    ops.getFloat = ArrayGetFloat;
    ops.getInt64 = ArrayGetInt64;
    ops.getDateTime = ArrayGetDateTime;
    ops.getBuffer = ArrayGetBuffer;
    ops.getObject = ArrayGetObject;
    ops.getArray = ArrayGetArray;
    return ops;
}

constexpr TValueOps MakeBuffer(const char* name, bool strict) {
    TValueOps ops = MakeBase(name);
    ops.clear = BufferClear;
    ops.isEmpty = BufferIsEmpty;
    ops.writeBinary = BufferWriteBinary;
    ops.readBinary = BufferReadBinary;
    if (strict) {
        ops.set = StrictBufferSet;
        ops.assign = StrictBufferAssign;
    }
    ops.getBool = BufferGetBool;
    ops.getInt = BufferGetInt;
    ops.getUInt = BufferGetUInt;
    ops.getString = BufferGetString;
    ops.getFloat = BufferGetFloat;
    ops.getInt64 = BufferGetInt64;
    ops.getDateTime = BufferGetDateTime;
    ops.getBuffer = BufferGetBuffer;
    ops.getArray = BufferGetArray;
    return ops;
}

// [type][strict]: type 0 has no twin.
constexpr TValueOps kOps[TValue::kTypeCount][2] = {
    {MakeBase("TValue"), MakeBase("TValue")},
    {MakeScalar("TValueBool", false, false), MakeScalar("TValueBoolStrict", true, false)},
    {MakeScalar("TValueLong", false, false), MakeScalar("TValueLongStrict", true, false)},
    {MakeScalar("TValueUnsignedLong", false, false),
     MakeScalar("TValueUnsignedLongStrict", true, false)},
    {MakeScalar("TValueLong64", false, false), MakeScalar("TValueLong64Strict", true, false)},
    {MakeScalar("TValueFloat", false, false), MakeScalar("TValueFloatStrict", true, false)},
    {MakeScalar("TValueString", false, true), MakeScalar("TValueStringStrict", true, true)},
    {MakeScalar("TValueDateTime", false, false), MakeScalar("TValueDateTimeStrict", true, false)},
    {MakeObject("TValueObject", false), MakeObject("TValueObjectStrict", true)},
    {MakeRef("TValueRef", false), MakeRef("TValueRefStrict", true)},
    {MakeArray("TValueArray", false), MakeArray("TValueArrayStrict", true)},
    {MakeBuffer("TValueBuffer", false), MakeBuffer("TValueBufferStrict", true)},
};

// The index is the type number, so reference is 9, array 10 and buffer 11. Those numbers are also
// the type bytes in stored data, so the order can't change without breaking it.
constexpr const char* kTypeNames[TValue::kTypeCount] = {"undef",  "bool",      "int",    "uint",
                                                        "int64",  "float",     "string", "date",
                                                        "object", "reference", "array",  "buffer"};

// The caller fills the one member that belongs to the type, and BaseSet reads no other.
TValue::tSetArg Arg(int type) {
    TValue::tSetArg a;
    a.type = type;
    return a;
}

} // namespace

const char* ValueTypeName(int type) {
    return type >= 0 && type < TValue::kTypeCount ? kTypeNames[type] : "";
}

// ---------------------------------------------------------------------------------------
// Record and payload.

TValue::TValue() : ops_(&kOps[0][0]) {
    // The other constructors start from this undefined, zeroed state and then call a setter, which
    // reaches BaseSet and takes on the right type.
    std::memset(p_.raw, 0, sizeof p_.raw);
}
TValue::TValue(const TBuffer& bytes) : TValue() {
    SetBuffer(bytes);
}
TValue::TValue(const TString& text) : TValue() {
    SetStringValue(text);
}
TValue::TValue(int32_t value) : TValue() {
    SetInt(value);
}
TValue::TValue(uint32_t value) : TValue() {
    SetUInt(value);
}
TValue::TValue(double value) : TValue() {
    SetFloat(value);
}
TValue::TValue(int64_t value) : TValue() {
    SetInt64(value);
}
TValue::TValue(const TDateTime& value) : TValue() {
    SetDateTime(value);
}
TValue::TValue(IScriptObject* object, const TString& typeName) : TValue() {
    // Must come first: it builds the payload whose typeName is assigned below. A given type name
    // wins over the object's own.
    BecomeType(kObject);
    if (object) {
        object->AddRef();
        PObject().object = object;
        PObject().typeName = typeName.IsEmpty() ? TString(object->TypeName()) : typeName;
    } else {
        PObject().typeName = typeName;
    }
}
TValue::TValue(TNamedValueList* list, bool strict) : TValue() {
    // Set before BecomeType, which picks the table row from this flag.
    strict_ = strict ? 1 : 0;
    BecomeType(kArray);
    if (list) list->AddRef();
    PList() = list;
}
TValue TValue::WithCount(int n) {
    TValue v;
    v.BecomeType(kArray);
    v.error_ = n <= 0 ? 1 : 0;
    return v;
}

TValue::TValue(const TValue& other)
    : ops_(other.ops_), type_(other.type_), strict_(other.strict_), error_(other.error_) {
    std::memset(p_.raw, 0, sizeof p_.raw);
    CopyPayloadFrom(other);
}

TValue& TValue::operator=(const TValue& other) {
    if (this == &other) return *this;
    // Hold the source's payload first: it may live inside our own (a list element).
    TValue hold(other);
    // ReleasePayload chooses what to destroy by type_, so it has to run before type_ is
    // overwritten.
    ReleasePayload();
    ops_ = hold.ops_;
    type_ = hold.type_;
    strict_ = hold.strict_;
    error_ = hold.error_;
    CopyPayloadFrom(hold);
    return *this;
}

TValue::~TValue() {
    ReleasePayload();
    ops_ = &kOps[0][0];
}

// One shared object stands for "no such element". It is recognised by its address in BaseIsNull,
// so a copy of it is merely undefined.
TValue& TValue::Null() {
    static TValue null;
    return null;
}

TValue& TValue::SharedResult() {
    static TValue result;
    return result;
}

const char* TValue::ClassName() const {
    return ops_->name;
}

// Switches the type and the table together and nothing else: strict_ and the payload are the
// caller's business. With a live string or list still in place, its reference would be lost.
void TValue::SetClass(int type, bool strict) {
    type_ = static_cast<int16_t>(type);
    ops_ = &kOps[type][strict ? 1 : 0];
}

// Leaves zeroed storage under the old type_. Until the caller sets a class and payload, a string,
// buffer or object value must not be used, because no object is constructed there.
void TValue::ReleasePayload() {
    switch (type_) {
    case kString: PString().~TString(); break;
    case kBuffer: PBuffer().~TBuffer(); break;
    case kObject: {
        // The shared result may hold the same object, so it is cleared before this reference goes.
        // The address test keeps the shared result from calling itself without end.
        if (this != &SharedResult() && PObject().object) SharedResult().SetUndefined();
        IScriptObject* object = PObject().object;
        // The pointer is cleared before Release, so code that runs while the object is being
        // destroyed doesn't find it here.
        PObject().object = nullptr;
        PObject().typeName.~TString();
        if (object) object->Release();
        break;
    }
    case kArray: {
        TNamedValueList* list = PList();
        PList() = nullptr;
        TNamedValueList::Release(list);
        break;
    }
    default: break;
    }
    std::memset(p_.raw, 0, sizeof p_.raw);
}

// Builds an empty payload in storage that must already be released, since the old content is
// overwritten without a destructor call. Numbers, references and arrays start as zero bytes, which
// for an array means a null list.
void TValue::ClearPayload(int type) {
    std::memset(p_.raw, 0, sizeof p_.raw);
    switch (type) {
    case kString: new (p_.raw) TString(); break;
    case kBuffer: new (p_.raw) TBuffer(); break;
    case kObject: new (p_.raw) tObjectPayload{nullptr, TString()}; break;
    default: break;
    }
}

// Goes by the source's type, so type_ may be set before or after. Strings and buffers are copied,
// and objects and lists gain a reference. A reference value copies just the pointer and doesn't
// keep its target alive.
void TValue::CopyPayloadFrom(const TValue& other) {
    switch (other.type_) {
    case kString: new (p_.raw) TString(other.PString()); break;
    case kBuffer: new (p_.raw) TBuffer(other.PBuffer()); break;
    case kObject:
        new (p_.raw) tObjectPayload{other.PObject().object, other.PObject().typeName};
        if (PObject().object) PObject().object->AddRef();
        break;
    case kArray:
        p_.list = other.p_.list;
        if (p_.list) p_.list->AddRef();
        break;
    default: std::memcpy(p_.raw, other.p_.raw, sizeof p_.raw); break;
    }
}

// When the type already matches, the payload stays and the setter assigns over it; otherwise v
// gets an empty payload of the new type. Strictness is kept either way.
void TValue::BecomeType(int type) {
    if (type_ != type) {
        ReleasePayload();
        SetClass(type, strict_ != 0);
        ClearPayload(type);
    }
    error_ = 0;
}

// strict_ is left as it is although the plain table row is chosen. A strict int made undefined and
// then set to a string therefore becomes a strict string.
void TValue::SetUndefined() {
    ReleasePayload();
    SetClass(kUndefined, false);
    error_ = 0;
}

// Changes the type without converting: the old content is dropped and the new payload starts
// empty, unlike ConvertTo. A null strict pointer keeps the present strictness, and an unknown type
// changes nothing.
void TValue::SetType(int type, const uint8_t* strict) {
    if (type < 0 || type >= kTypeCount) return;
    const bool typeChanges = type != type_;
    const uint8_t newStrict = strict ? (*strict ? 1 : 0) : strict_;
    const bool strictChanges = newStrict != strict_;
    if (!typeChanges && !strictChanges) {
        error_ = 0;
        return;
    }
    if (typeChanges) {
        ReleasePayload();
        SetClass(type, newStrict != 0);
        ClearPayload(type);
        error_ = 0;
        strict_ = newStrict;
        return;
    }
    // Strictness alone: the payload and the error flag stay.
    strict_ = newStrict;
    SetClass(type, newStrict != 0);
}

// ---------------------------------------------------------------------------------------
// Interface dispatch.

int TValue::GetType() const {
    // References have their own entry here, so the answer can differ from RawType(), which gives
    // the type actually stored.
    return ops_->getType(*this);
}
void TValue::Clear() {
    ops_->clear(*this);
}
bool TValue::IsEmpty() const {
    return ops_->isEmpty(*this);
}
bool TValue::IsNull() const {
    return ops_->isNull(*this);
}
bool TValue::IsValid() const {
    return ops_->isValid(*this);
}
void TValue::GetTypeName(TString& out) const {
    ops_->getTypeName(*this, out);
}
bool TValue::HasObject() const {
    return ops_->hasObject(*this);
}
bool TValue::IsShared() const {
    return ops_->isShared(*this);
}
void TValue::SetReference(TValue& target) {
    ops_->setReference(*this, target);
}
void TValue::ReferTo(TValue* target) {
    ops_->referTo(*this, target);
}
void TValue::Detach() {
    ops_->detach(*this);
}
void TValue::WriteBinary(TBuffer& out) const {
    ops_->writeBinary(*this, out);
}
// What must stand at position depends on the current type: an undefined value expects the type
// byte, while a buffer or an array expects the data just after it.
int TValue::ReadBinary(const TBuffer& in, int position) {
    return ops_->readBinary(*this, in, position);
}
TValue& TValue::Set(const tSetArg& arg) {
    return ops_->set(*this, arg);
}
TValue& TValue::SetBuffer(const TBuffer& bytes) {
    tSetArg a = Arg(kBuffer);
    a.buffer = &bytes;
    return Set(a);
}
TValue& TValue::SetObject(IScriptObject* object) {
    tSetArg a = Arg(kObject);
    a.object = object;
    return Set(a);
}
TValue& TValue::SetDateTime(const TDateTime& value) {
    tSetArg a = Arg(kDate);
    a.t = value;
    return Set(a);
}
TValue& TValue::SetInt64(int64_t value) {
    tSetArg a = Arg(kInt64);
    a.n = value;
    return Set(a);
}
TValue& TValue::SetFloat(double value) {
    tSetArg a = Arg(kFloat);
    a.d = value;
    return Set(a);
}
TValue& TValue::SetUInt(uint32_t value) {
    tSetArg a = Arg(kUInt);
    a.u = value;
    return Set(a);
}
TValue& TValue::SetInt(int32_t value) {
    // The assembler's hot setter: a plain int value skips the table.
    if (ops_ == &kOps[kInt][0]) {
        // Comparing table addresses tests type and strictness at once, so a strict int still takes
        // the route through its own set.
        p_.i = value;
        error_ = 0;
        return *this;
    }
    tSetArg a = Arg(kInt);
    a.i = value;
    return Set(a);
}
TValue& TValue::SetBoolByte(uint8_t value) {
    tSetArg a = Arg(kBool);
    a.b = value;
    return Set(a);
}
TValue& TValue::SetStringValue(const TString& text) {
    tSetArg a = Arg(kString);
    a.s = &text;
    return Set(a);
}
TValue& TValue::SetString(const char16_t* text) {
    const TString s(text);
    return SetStringValue(s);
}
// Differs from operator= in that the target's table decides: BaseAssign keeps v's strictness,
// whereas operator= copies the source's.
TValue& TValue::Assign(const TValue& source) {
    return ops_->assign(*this, source);
}
TValue& TValue::ItemAt(int index) {
    return ops_->itemAt(*this, index);
}
const TValue& TValue::FindAt(int index) const {
    return ops_->findAt(*this, index);
}
TValue& TValue::Item(const TValue& key) {
    return ops_->item(*this, key);
}
const TValue& TValue::Find(const TValue& key) const {
    return ops_->find(*this, key);
}
int TValue::Count() const {
    return ops_->count(*this);
}
bool TValue::GetBool() const {
    return ops_->getBool(*this);
}
int32_t TValue::GetInt() const {
    return ops_->getInt(*this);
}
uint32_t TValue::GetUInt() const {
    return ops_->getUInt(*this);
}
void TValue::GetString(TString& out) const {
    ops_->getString(*this, out);
}
double TValue::GetFloat() const {
    return ops_->getFloat(*this);
}
int64_t TValue::GetInt64() const {
    return ops_->getInt64(*this);
}
void TValue::GetDateTime(TDateTime& out) const {
    ops_->getDateTime(*this, out);
}
void TValue::GetBuffer(TBuffer& out) const {
    ops_->getBuffer(*this, out);
}
void TValue::GetObject(IScriptObject*& out) const {
    ops_->getObject(*this, out);
}
void TValue::GetArray(TNamedValueList*& out) const {
    ops_->getArray(*this, out);
}

// The new form is read completely before anything is stored. Storing goes through the setters, so
// a strict value can refuse: a strict array converted to int stays an array, because its set
// ignores the argument.
void TValue::ConvertTo(int type) {
    switch (type) {
    case kUndefined: SetUndefined(); break;
    case kBool: SetBool(GetBool()); break;
    case kInt: SetInt(GetInt()); break;
    case kUInt: SetUInt(GetUInt()); break;
    case kInt64: SetInt64(GetInt64()); break;
    case kFloat: SetFloat(GetFloat()); break;
    case kString: {
        TString s;
        GetString(s);
        SetStringValue(s);
        break;
    }
    case kDate: {
        TDateTime t;
        GetDateTime(t);
        SetDateTime(t);
        break;
    }
    case kObject: {
        IScriptObject* object = nullptr;
        GetObject(object);
        SetObject(object);
        // GetObject hands out a reference and SetObject takes its own, so the local one is given
        // back.
        if (object) object->Release();
        break;
    }
    case kArray: {
        TNamedValueList* list = nullptr;
        // The list is fetched before the old payload goes, because it may be built from that
        // payload or be the payload itself. There is no setter for arrays, so the type is switched
        // by hand, for strict values too.
        GetArray(list);
        const bool strict = strict_ != 0;
        ReleasePayload();
        SetClass(kArray, strict);
        PList() = list; // the reference GetArray handed out is kept
        // An undefined value has no list to give, so it becomes an array with a null list and the
        // error flag set. OwnList creates the list on the first change.
        error_ = list ? 0 : 1;
        break;
    }
    case kBuffer: {
        TBuffer b;
        GetBuffer(b);
        SetBuffer(b);
        break;
    }
    default: break;
    }
}

// Copy on write: a list with a count of one belongs to v alone and stays. With a count of two, the
// copy is made while the old list is still held, the old count drops to one, and v holds the copy
// with a count of one.
void TValue::UnshareArray() {
    if (type_ != kArray) return;
    TNamedValueList* list = PList();
    if (!list || list->UseCount() <= 1) return;
    TNamedValueList* copy = TNamedValueList::Create(list);
    TNamedValueList::Release(list);
    copy->AddRef();
    PList() = copy;
}

// Follows references to the final value, then flags an array as an error when it is empty and
// clears the flag when it isn't. Other types are returned unchanged. A null target, or a chain
// still unresolved after 64 hops, gives a null pointer.
TValue* TValue::UpdateArrayError(TValue& value) {
    TValue* v = &value;
    // A chain of references is bounded by construction (references never point at
    // references), but a loop made by hand must not hang.
    for (int hops = 0; v && v->type_ == kReference && hops < 64; ++hops)
        v = v->PTarget();
    if (!v || v->type_ == kReference) return nullptr;
    if (v->type_ == kArray) v->error_ = (!v->PList() || v->PList()->Count() == 0) ? 1 : 0;
    return v;
}

// ---------------------------------------------------------------------------------------
// The undefined base.

namespace values {

int BaseGetType(const TValue& v) {
    return v.RawType();
}
void BaseClear(TValue&) {}
bool BaseIsEmpty(const TValue&) {
    return true;
}
bool BaseIsNull(const TValue& v) {
    return &v == &TValue::Null();
}
// An undefined value is not valid even with a clear error flag.
bool BaseIsValid(const TValue& v) {
    return v.RawType() != 0 && !v.Error();
}
void BaseGetTypeName(const TValue&, TString& out) {
    out = TString();
}
bool BaseFalse(const TValue&) {
    return false;
}

// Makes v refer to target, except that an object is shared by reference count instead of by
// address. A target that is itself a reference is replaced by what it points to, which keeps
// chains from growing.
void BaseSetReference(TValue& v, TValue& target) {
    if (&v == &target) return;
    if (target.RawType() == TValue::kObject) {
        IScriptObject* object = nullptr;
        // Fetched before BecomeType, which may free the list that target lives in.
        target.GetObject(object);
        v.BecomeType(TValue::kObject);
        TValue::tObjectPayload& p = v.PObject();
        IScriptObject* old = p.object;
        p.object = object; // the reference GetObject took is the one kept
        p.typeName = object ? TString(object->TypeName()) : TString();
        if (old) old->Release();
        return;
    }
    TValue* final = target.RawType() == TValue::kReference ? target.PTarget() : &target;
    // Without this test, pointing v at a reference to v would make it refer to itself.
    if (final == &v) return;
    // The type has to change first, since that clears the storage the pointer is written to.
    v.SetType(TValue::kReference, true);
    v.PTarget() = final;
    v.SetError(false);
}

// Stores the pointer as given, null included, without resolving references or treating objects
// apart. The target isn't counted, so it must outlive v's use of it.
void BaseReferTo(TValue& v, TValue* target) {
    if (target == &v) return;
    v.SetType(TValue::kReference, true);
    v.PTarget() = target;
    v.SetError(false);
}

void BaseDetach(TValue&) {}

void BaseWriteBinary(const TValue& v, TBuffer& out) {
    out.AppendByte(static_cast<uint8_t>(v.RawType()));
}

// Finds the type byte, turns v into that type and lets the type's own reader take the rest. The
// result counts skipped bytes and the type byte: 09 0B 01 00 00 00 41 skips one, reads 5 as a
// buffer holding one byte, and returns 7.
int BaseReadBinary(TValue& v, const TBuffer& in, int position) {
    int skipped = 0;
    for (;;) {
        // The sum is made in 64 bits so that the largest int position can't overflow.
        if (position < 0 || static_cast<int64_t>(position) + 1 > in.Size()) return -1;
        // Read as signed, so bytes from 80 hex upwards are negative and count as unknown types.
        const auto type = static_cast<int8_t>(in[static_cast<uint32_t>(position)]);
        if (type == 0) return skipped + 1;
        if (type >= 1 && type <= 11 && type != TValue::kReference) {
            // The conversion also switches the table, so the next call reaches the new type's
            // reader and not this function again.
            v.ConvertTo(type);
            const int r = v.ReadBinary(in, position + 1);
            return r < 0 ? -1 : skipped + r + 1;
        }
        // A reference mark or an unknown type byte: skipped, the next byte is the type.
        ++skipped;
        ++position;
    }
}

TValue& BaseSet(TValue& v, const tSetArg& arg) {
    // Afterwards the storage holds a constructed payload of the argument's type, which the
    // assignments below rely on.
    v.BecomeType(arg.type);
    switch (arg.type) {
    case TValue::kBool: v.PBool() = arg.b; break;
    case TValue::kInt: v.PInt() = arg.i; break;
    case TValue::kUInt: v.PUInt() = arg.u; break;
    case TValue::kInt64: v.PInt64() = arg.n; break;
    case TValue::kFloat: v.PFloat() = arg.d; break;
    case TValue::kDate: v.SetPDate(arg.t); break;
    // A null pointer for text or bytes gives an empty value, not an undefined one.
    case TValue::kString: v.PString() = arg.s ? *arg.s : TString(); break;
    case TValue::kBuffer: v.PBuffer() = arg.buffer ? *arg.buffer : TBuffer(); break;
    case TValue::kObject: {
        TValue::tObjectPayload& p = v.PObject();
        IScriptObject* old = p.object;
        // The new object is counted before the old one is released, so setting the object that v
        // already holds can't destroy it.
        if (arg.object) arg.object->AddRef();
        p.object = arg.object;
        p.typeName = arg.object ? TString(arg.object->TypeName()) : TString();
        if (old) {
            // The same order as in ReleasePayload: the shared result lets go before the old object
            // is released.
            if (&v != &TValue::SharedResult()) TValue::SharedResult().SetUndefined();
            old->Release();
        }
        break;
    }
    default: break;
    }
    return v;
}

// Takes over the source's type, content and error flag but keeps v's strictness. Assigning a
// reference makes v refer to the same target.
TValue& BaseAssign(TValue& v, const TValue& source) {
    if (&v == &source) return v;
    // The source may live inside v's own list, which the next line can free.
    TValue hold(source);
    v.ReleasePayload();
    v.SetClass(hold.RawType(), v.Strict());
    v.CopyPayloadFrom(hold);
    v.SetError(hold.Error());
    return v;
}

// A value without elements answers lookups with the shared Null() and creates nothing, even for
// writable access.
TValue& BaseItemAt(TValue&, int) {
    return TValue::Null();
}
const TValue& BaseFindAt(const TValue&, int) {
    return TValue::Null();
}
TValue& BaseItem(TValue&, const TValue&) {
    return TValue::Null();
}
const TValue& BaseFind(const TValue&, const TValue&) {
    return TValue::Null();
}
int BaseCount(const TValue&) {
    return 0;
}
// The output is set to null so that callers can test it before they release anything.
void BaseGetObject(const TValue&, IScriptObject*& out) {
    out = nullptr;
}
void BaseGetArray(const TValue&, TNamedValueList*& out) {
    out = nullptr;
}

} // namespace values
