#pragma once

// The component-object shapes the thumbnailer is built on, written for Ombrel: result
// codes, 16-byte ids, and the interfaces as abstract classes whose virtual slots come in
// the published order, the three IUnknown slots first. The numbers (result codes,
// interface ids) are the public values of these interfaces, so an object answers the
// same ids a shell would ask it for.

#include <cstddef>
#include <cstdint>

class TBitmap;

// Result codes: negative values are failures.
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

inline constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

// A system error number as a result code: the codes a caller can tell apart (missing
// file, no permission, no memory, full disk) and E_FAIL for the rest. 0 is S_OK.
HRESULT HResultFromErrno(int error);

// A 16-byte class or interface id, laid out as its text form reads
// ({data1-data2-data3-data4[0..1]-data4[2..7]}).
struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;

// Reads the braced text form ("{35EBB610-A99F-40CB-9F08-44E5188E061A}", either case);
// false for anything else.
bool GuidFromString(const char* text, GUID* out);

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IExtractImage = {
    0xBB2E617C, 0x0920, 0x11D1, {0x9A, 0x0B, 0x00, 0xC0, 0x4F, 0xC2, 0xD6, 0xC1}};
inline constexpr IID IID_IThumbnailProvider = {
    0xE357FCCD, 0xA995, 0x4576, {0xB0, 0x1F, 0x23, 0x46, 0x30, 0x15, 0x4E, 0x96}};
inline constexpr IID IID_IInitializeWithStream = {
    0xB824B49D, 0x22AC, 0x4161, {0xAC, 0x8A, 0x99, 0x16, 0xE8, 0xFA, 0x3F, 0x7F}};
inline constexpr IID IID_IInitializeWithFile = {
    0xB7D14566, 0x0509, 0x4CCE, {0xA7, 0x1F, 0x0A, 0x55, 0x42, 0x33, 0xBD, 0x9B}};

// A width and height, and an inclusive rectangle.
struct tSize {
    int32_t cx;
    int32_t cy;
};
struct tRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    friend constexpr bool operator==(const tRect&, const tRect&) = default;
};

// The bitmap a thumbnail is handed over in; its receiver deletes it.
using HBITMAP = TBitmap*;

// How a thumbnail's fourth byte is to be read.
enum WTS_ALPHATYPE : uint32_t {
    WTSAT_UNKNOWN = 0,
    WTSAT_RGB = 1, // no alpha: the fourth byte means nothing
    WTSAT_ARGB = 2,
};

// Where a shell ranks a thumbnail request among its others.
inline constexpr uint32_t IEIT_PRIORITY_NORMAL = 0x10000000;

// Objects are freed by their last Release, never deleted through an interface: the
// destructors are protected and not virtual, so that they add no slot to the tables.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// A byte source. Only the first slot of the full stream interface, Read, is declared:
// the thumbnailer reads its files front to back and uses nothing else.
class IStream : public IUnknown {
public:
    // Reads up to `count` bytes; *done (when given) receives the bytes read. S_OK when all
    // came, S_FALSE at the end of the stream, a failure code on an error.
    virtual HRESULT Read(void* bytes, uint32_t count, uint32_t* done) = 0;

protected:
    ~IStream() = default;
};

class IPersist : public IUnknown {
public:
    virtual HRESULT GetClassID(CLSID* out) = 0;

protected:
    ~IPersist() = default;
};

class IPersistFile : public IPersist {
public:
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(const char16_t* path, uint32_t mode) = 0;
    virtual HRESULT Save(const char16_t* path, bool remember) = 0;
    virtual HRESULT SaveCompleted(const char16_t* path) = 0;
    virtual HRESULT GetCurFile(char16_t** path) = 0;

protected:
    ~IPersistFile() = default;
};

class IInitializeWithStream : public IUnknown {
public:
    virtual HRESULT Initialize(IStream* stream, uint32_t mode) = 0;

protected:
    ~IInitializeWithStream() = default;
};

class IInitializeWithFile : public IUnknown {
public:
    virtual HRESULT Initialize(const char16_t* path, uint32_t mode) = 0;

protected:
    ~IInitializeWithFile() = default;
};

class IExtractImage : public IUnknown {
public:
    // buffer receives the location text, at most `length` characters with its terminator.
    virtual HRESULT GetLocation(char16_t* buffer, uint32_t length, uint32_t* priority,
                                const tSize* size, uint32_t colourDepth, uint32_t* flags) = 0;
    virtual HRESULT Extract(HBITMAP* out) = 0;

protected:
    ~IExtractImage() = default;
};

class IThumbnailProvider : public IUnknown {
public:
    virtual HRESULT GetThumbnail(uint32_t cx, HBITMAP* out, WTS_ALPHATYPE* alpha) = 0;

protected:
    ~IThumbnailProvider() = default;
};

// The table-driven interface lookup: one row per interface id, each giving the object's
// face of that interface. A query for IUnknown is answered with the first row's face, so
// an object's identity is always the same pointer.
template <class T> struct tInterfaceRow {
    const IID* iid;
    void* (*face)(T* self);
};

// The face of `self` as interface I, for a table row.
template <class T, class I> void* InterfaceFace(T* self) {
    return static_cast<I*>(self);
}

template <class T, size_t N>
HRESULT QISearch(T* self, const tInterfaceRow<T> (&rows)[N], const IID& iid, void** out) {
    if (!out) return E_POINTER;
    for (const tInterfaceRow<T>& row : rows) {
        if (*row.iid == iid || (iid == IID_IUnknown && &row == &rows[0])) {
            *out = row.face(self);
            self->AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
