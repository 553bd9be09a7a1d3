#pragma once

// The thumbnailer's one class, and the factory a caller makes its objects with.

#include "thumbnails/com.h"

#include <atomic>

// Ombrel's own class id for its snapshot thumbnails, in the text form callers compare.
inline constexpr char kThumbnailClassText[] = "{CB591FB8-9ABE-49D8-8709-F3F532A6AEDC}";
inline constexpr CLSID CLSID_OmbrelThumbnails = {
    0xCB591FB8, 0x9ABE, 0x49D8, {0x87, 0x09, 0xF3, 0xF5, 0x32, 0xA6, 0xAE, 0xDC}};

// Made for whichever class id it was asked for; only Ombrel's makes objects. A living
// factory holds a module lock.
class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(const CLSID& clsid);

    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override;
    // Raises the module lock count with true, lowers it with false.
    HRESULT LockServer(bool lock) override;

private:
    ~CClassFactory();

    std::atomic<uint32_t> refs_{1};
    CLSID clsid_;
};
