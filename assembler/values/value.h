#pragma once

// TValue: the dynamically typed value the assembler computes with. A value is a small
// fixed-size record that lives inside its owner and is copied by value; only its payload
// (string, buffer, object, list) is shared by reference count. Each value points at the
// operation table of its class, chosen by (type, strict); a change of type swaps that
// pointer in place, never the object. Values belong to one thread: counts are plain.

#include "base/buffer.h"
#include "base/string.h"
// A deliberate edge into the machine: a script's date values are the date type of the
// machine's utilities, rather than a second date type of the assembler's own.
#include "machine/util/date_time.h"

#include <cstdint>
#include <cstring>
#include <new>

class TValue;
class TNamedValueList;
struct TValueOps;

// The interface of an outside object that an object value wraps. The value family holds
// one counted reference (AddRef when stored, Release when dropped).
class IScriptObject {
public:
    // Request codes.
    static constexpr uint32_t kConvert = 0x6361;
    static constexpr uint32_t kMember = 0x6172;
    static constexpr uint32_t kAssign = 0x3D;
    static constexpr uint32_t kEquals = 0x3D3D;

    virtual void DefaultValue(TValue& out) = 0;
    virtual const char16_t* TypeName() = 0;
    virtual void SetValue(const TValue& value) = 0;
    virtual bool Request(uint32_t code, const TValue& in, TValue& out) = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual int UseCount() = 0;
    // A new object of the same content; the caller adds its own reference.
    virtual IScriptObject* Clone() = 0;

protected:
    ~IScriptObject() = default;
};

class TValue {
public:
    enum : int16_t {
        kUndefined = 0,
        kBool = 1,
        kInt = 2,
        kUInt = 3,
        kInt64 = 4,
        kFloat = 5,
        kString = 6,
        kDate = 7,
        kObject = 8,
        kReference = 9,
        kArray = 10,
        kBuffer = 11,
        kTypeCount = 12,
    };

    TValue();
    explicit TValue(const TBuffer& bytes);
    explicit TValue(const TString& text);
    explicit TValue(int32_t value);
    explicit TValue(uint32_t value);
    explicit TValue(double value);
    explicit TValue(int64_t value);
    explicit TValue(const TDateTime& value);
    TValue(IScriptObject* object, const TString& typeName);
    TValue(TNamedValueList* list, bool strict);
    // An array value without a list; its error flag marks a count of 0 or less.
    static TValue WithCount(int n);

    TValue(const TValue& other);
    TValue& operator=(const TValue& other);
    ~TValue();

    // The two process-wide values: the undefined answer of failed element access, and
    // the object kind's member-read result.
    static TValue& Null();
    static TValue& SharedResult();

    // Interface operations.
    int GetType() const;
    void Clear();
    bool IsEmpty() const;
    bool IsNull() const;
    bool IsValid() const;
    void GetTypeName(TString& out) const;
    bool HasObject() const;
    bool IsShared() const;
    void SetReference(TValue& target);
    void ReferTo(TValue* target);
    void Detach();
    void WriteBinary(TBuffer& out) const;
    int ReadBinary(const TBuffer& in, int position);

    TValue& SetBuffer(const TBuffer& bytes);
    TValue& SetObject(IScriptObject* object);
    TValue& SetDateTime(const TDateTime& value);
    TValue& SetInt64(int64_t value);
    TValue& SetFloat(double value);
    TValue& SetULong(uint32_t value) { return SetUInt(value); }
    TValue& SetLong(int32_t value) { return SetInt(value); }
    TValue& SetUInt(uint32_t value);
    TValue& SetInt(int32_t value);
    TValue& SetBool(bool value) { return SetBoolByte(value ? 1 : 0); }
    TValue& SetBoolByte(uint8_t value);
    TValue& SetStringValue(const TString& text);
    TValue& SetString(const char16_t* text);
    TValue& Assign(const TValue& source);

    bool Equals(const TValue& other) const;
    bool Less(const TValue& other) const;

    TValue& ItemAt(int index);
    const TValue& FindAt(int index) const;
    TValue& Item(const TValue& key);
    const TValue& Find(const TValue& key) const;
    int Count() const;

    bool GetBool() const;
    int32_t GetInt() const;
    uint32_t GetUInt() const;
    int32_t GetLong() const { return GetInt(); }
    uint32_t GetULong() const { return GetUInt(); }
    void GetString(TString& out) const;
    double GetFloat() const;
    int64_t GetInt64() const;
    void GetDateTime(TDateTime& out) const;
    void GetBuffer(TBuffer& out) const;
    // Both hand out a reference that the caller releases.
    void GetObject(IScriptObject*& out) const;
    void GetArray(TNamedValueList*& out) const;

    // Convenience forms of the getters.
    TString String() const {
        TString s;
        GetString(s);
        return s;
    }
    TBuffer Bytes() const {
        TBuffer b;
        GetBuffer(b);
        return b;
    }

    // Operators; the result is new and never strict.
    static TValue Add(const TValue& left, const TValue& right);
    static TValue Subtract(const TValue& left, const TValue& right);
    static TValue Multiply(const TValue& left, const TValue& right);
    static TValue Divide(const TValue& left, const TValue& right);

    // Members outside the interface.
    void SetUndefined();
    void SetType(int type, const uint8_t* strict);
    void SetType(int type, bool strict) {
        const uint8_t s = strict ? 1 : 0;
        SetType(type, &s);
    }
    void ConvertTo(int type);
    void UnshareArray();
    static TValue* UpdateArrayError(TValue& value);
    // The object kind's conversion step behind its getters.
    static void QueryValue(int type, const TValue& value, TValue& out);

    bool Strict() const { return strict_ != 0; }
    bool Error() const { return error_ != 0; }
    void SetError(bool error) { error_ = error ? 1 : 0; }
    // The own type code, without following a reference.
    int RawType() const { return type_; }
    const char* ClassName() const;
    const TValueOps* Ops() const { return ops_; }

    // Payload access for the kinds; only valid for the matching type.
    struct tObjectPayload {
        IScriptObject* object;
        TString typeName;
    };
    uint8_t& PBool() { return p_.b; }
    uint8_t PBool() const { return p_.b; }
    int32_t& PInt() { return p_.i; }
    int32_t PInt() const { return p_.i; }
    uint32_t& PUInt() { return p_.u; }
    uint32_t PUInt() const { return p_.u; }
    int64_t& PInt64() { return p_.n; }
    int64_t PInt64() const { return p_.n; }
    double& PFloat() { return p_.d; }
    double PFloat() const { return p_.d; }
    TDateTime PDate() const { return TDateTime(p_.date.day, p_.date.time, p_.date.kind); }
    void SetPDate(const TDateTime& t) {
        p_.date.day = t.day;
        p_.date.time = t.time;
        p_.date.kind = t.kind;
    }
    TString& PString() { return *std::launder(reinterpret_cast<TString*>(p_.raw)); }
    const TString& PString() const {
        return *std::launder(reinterpret_cast<const TString*>(p_.raw));
    }
    TBuffer& PBuffer() { return *std::launder(reinterpret_cast<TBuffer*>(p_.raw)); }
    const TBuffer& PBuffer() const {
        return *std::launder(reinterpret_cast<const TBuffer*>(p_.raw));
    }
    tObjectPayload& PObject() { return *std::launder(reinterpret_cast<tObjectPayload*>(p_.raw)); }
    const tObjectPayload& PObject() const {
        return *std::launder(reinterpret_cast<const tObjectPayload*>(p_.raw));
    }
    TValue*& PTarget() { return p_.target; }
    TValue* PTarget() const { return p_.target; }
    TNamedValueList*& PList() { return p_.list; }
    TNamedValueList* PList() const { return p_.list; }

    // Release and add-reference by type, and the zeroed payload of a type.
    void ReleasePayload();
    void ClearPayload(int type);
    void CopyPayloadFrom(const TValue& other);
    void SetClass(int type, bool strict);
    // Base setter steps 1 to 3: switch to type keeping the strict flag, clear the error.
    void BecomeType(int type);

    // The argument of one of the twelve setters, in its own type.
    struct tSetArg {
        int type;
        uint8_t b = 0;
        int32_t i = 0;
        uint32_t u = 0;
        int64_t n = 0;
        double d = 0;
        const TString* s = nullptr;
        const TBuffer* buffer = nullptr;
        IScriptObject* object = nullptr;
        TDateTime t{};
    };
    TValue& Set(const tSetArg& arg);
    TValue& BaseSet(const tSetArg& arg);

private:
    friend struct TValueOps;
    const TValueOps* ops_;
    int16_t type_ = 0;
    uint8_t strict_ = 0;
    uint8_t error_ = 0;
    union {
        uint8_t b;
        int32_t i;
        uint32_t u;
        int64_t n;
        double d;
        struct {
            uint32_t day;
            uint32_t time;
            int8_t kind;
        } date;
        TValue* target;
        TNamedValueList* list;
        alignas(8) unsigned char raw[16];
    } p_;
};

// The operation table of one class. Setters arrive as one slot with a typed argument.
struct TValueOps {
    const char* name;
    int (*getType)(const TValue&);
    void (*clear)(TValue&);
    bool (*isEmpty)(const TValue&);
    bool (*isNull)(const TValue&);
    bool (*isValid)(const TValue&);
    void (*getTypeName)(const TValue&, TString&);
    bool (*hasObject)(const TValue&);
    bool (*isShared)(const TValue&);
    void (*setReference)(TValue&, TValue&);
    void (*referTo)(TValue&, TValue*);
    void (*detach)(TValue&);
    void (*writeBinary)(const TValue&, TBuffer&);
    int (*readBinary)(TValue&, const TBuffer&, int);
    TValue& (*set)(TValue&, const TValue::tSetArg&);
    TValue& (*assign)(TValue&, const TValue&);
    TValue& (*itemAt)(TValue&, int);
    const TValue& (*findAt)(const TValue&, int);
    TValue& (*item)(TValue&, const TValue&);
    const TValue& (*find)(const TValue&, const TValue&);
    int (*count)(const TValue&);
    bool (*getBool)(const TValue&);
    int32_t (*getInt)(const TValue&);
    uint32_t (*getUInt)(const TValue&);
    void (*getString)(const TValue&, TString&);
    double (*getFloat)(const TValue&);
    int64_t (*getInt64)(const TValue&);
    void (*getDateTime)(const TValue&, TDateTime&);
    void (*getBuffer)(const TValue&, TBuffer&);
    void (*getObject)(const TValue&, IScriptObject*&);
    void (*getArray)(const TValue&, TNamedValueList*&);
};

// The program's type-name table ("undef", "bool", ...).
const char* ValueTypeName(int type);

// Text forms of numbers (Part of the scalar conversions).
TString UIntToText(uint32_t value);
TString Int64ToText(int64_t value);
TString FloatToText(double value);
// The "C" runtime conversions with explicit 32-bit clamping.
int32_t TextToInt(const TString& text);
uint32_t TextToUInt(const TString& text);
int64_t TextToInt64(const TString& text);
double TextToFloat(const TString& text);
TDateTime TextToDate(const TString& text);
TString DateToText(const TDateTime& value);
// Text of a byte sequence by its byte-order mark (FF FE, EF BB BF, else ANSI).
TString BytesToText(const uint8_t* bytes, uint32_t size);
// FF FE and the UTF-16LE units of the text.
TBuffer TextToBytes(const TString& text);
// Name order of the list: A-Z folded to a-z, empty names first.
int CompareNames(const TString& a, const TString& b);
// Text order of TValue::Less: A-Z folded, empty first.
int CompareTextFolded(const TString& a, const TString& b);

#include "assembler/values/named_value.h"
