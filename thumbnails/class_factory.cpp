#include "thumbnails/class_factory.h"

#include "thumbnails/extract_image.h"
#include "thumbnails/module.h"

CClassFactory::CClassFactory(const CLSID& clsid) : clsid_(clsid) {
    LockModule();
}

CClassFactory::~CClassFactory() {
    UnlockModule();
}

HRESULT CClassFactory::QueryInterface(const IID& iid, void** out) {
    static const tInterfaceRow<CClassFactory> rows[] = {
        {&IID_IClassFactory, InterfaceFace<CClassFactory, IClassFactory>},
    };
    return QISearch(this, rows, iid, out);
}

uint32_t CClassFactory::AddRef() {
    return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CClassFactory::Release() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CLSID ours{};
    if (!GuidFromString(kThumbnailClassText, &ours) || !(clsid_ == ours))
        return CLASS_E_CLASSNOTAVAILABLE;
    return CreateExtractImageInstance(iid, out);
}

HRESULT CClassFactory::LockServer(bool lock) {
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}
