#include "platform/resources.h"

#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::string FoldType(const char* type) {
    std::string folded = type ? type : "";
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

bool SameType(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

struct Registry {
    std::mutex lock;
    // Every copy ever registered: pointers handed out never dangle.
    std::list<std::vector<uint8_t>> store;
    std::map<std::pair<std::string, uint32_t>, const std::vector<uint8_t>*> live;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // lives to the very end: pointers outlive exit order
    return *registry;
}

constexpr tRomDescription kRoms[] = {
    {"BASIC", "basic-901226-01.bin", 8192},
    {"character generator", "chargen-901225-01.bin", 4096},
    {"KERNAL", "kernal-901227-03.bin", 8192},
    {"1541 DOS", "dos1541-325302-01+901229-05.bin", 16384},
};

} // namespace

bool FindResource(const char* type, uint32_t id, tResource* out) {
    if (!type || !out) return false;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        const auto it = r.live.find({FoldType(type), id});
        if (it != r.live.end()) {
            out->data = it->second->data();
            out->size = it->second->size();
            return true;
        }
    }
    for (size_t i = 0; i < detail::kBuiltinResourceCount; ++i) {
        const detail::tBuiltinResource& b = detail::kBuiltinResources[i];
        if (b.id == id && SameType(b.type, type)) {
            out->data = b.data;
            out->size = b.size;
            return true;
        }
    }
    return false;
}

void RegisterResource(const char* type, uint32_t id, const void* data, size_t size) {
    if (!type) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    r.store.emplace_back(bytes, bytes + (data ? size : 0));
    r.live[{FoldType(type), id}] = &r.store.back();
}

bool UnregisterResource(const char* type, uint32_t id) {
    if (!type) return false;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.live.erase({FoldType(type), id}) > 0;
}

const tRomDescription* RomDescription(uint32_t id) {
    switch (id) {
    case kRomBasic: return &kRoms[0];
    case kRomCharacters: return &kRoms[1];
    case kRomKernal: return &kRoms[2];
    case kRomDos1541: return &kRoms[3];
    default: return nullptr;
    }
}

bool HasBuiltinRom(uint32_t id) {
    for (size_t i = 0; i < detail::kBuiltinResourceCount; ++i) {
        const detail::tBuiltinResource& b = detail::kBuiltinResources[i];
        if (b.id == id && SameType(b.type, "rom")) return true;
    }
    return false;
}

} // namespace platform
