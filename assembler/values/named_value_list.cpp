#include "assembler/values/named_value.h"

#include "base/memory_pool.h"

#include <cstdlib>

// The array container: records in a storage that grows ten at a time, an order array of
// pointers that defines the positions, and name search by bisection.

TNamedValueList::TNamedValueList() : order_(firstOrder_), storage_(FirstStorage()) {}

TNamedValueList::~TNamedValueList() {
    Reset();
}

TNamedValueList* TNamedValueList::Create(const TNamedValueList* source) {
    size_t size = sizeof(TNamedValueList);
    void* memory = TMemoryPool::Instance().Alloc(size);
    auto* list = new (memory) TNamedValueList();
    if (source) list->CopyFrom(*source);
    list->useCount_ = 0;
    list->hasFreeSlots_ = 0;
    return list;
}

void TNamedValueList::Release(TNamedValueList* list) {
    if (!list) return;
    if (list->useCount_ <= 1) {
        list->useCount_ = -1;
        list->~TNamedValueList();
        TMemoryPool::Instance().Free(list);
    } else {
        --list->useCount_;
    }
}

void TNamedValueList::Grow(uint32_t room) {
    auto* storage = static_cast<TNamedValue*>(std::malloc(room * sizeof(TNamedValue)));
    auto** order = static_cast<TNamedValue**>(std::malloc(room * sizeof(TNamedValue*)));
    if (!storage || !order) {
        std::free(storage);
        std::free(order);
        throw std::bad_alloc();
    }
    // Records move bitwise: a value and a name are plain pointers and counts.
    std::memcpy(static_cast<void*>(storage), static_cast<const void*>(storage_),
                Room() * sizeof(TNamedValue));
    for (uint32_t i = 0; i < count_; ++i)
        order[i] = storage + (order_[i] - storage_);
    if (capacity_) {
        std::free(static_cast<void*>(storage_));
        std::free(order_);
    }
    storage_ = storage;
    order_ = order;
    capacity_ = room;
}

namespace {

// The room after a full storage: ten more records, and past a hundred half as much
// again (still a multiple of ten), so that a table of many thousand labels does not
// move its storage every ten entries.
uint32_t NextRoom(uint32_t count) {
    if (count < 100) return (count / 10 + 1) * 10;
    return (count + count / 2 + 9) / 10 * 10;
}

} // namespace

TNamedValue* TNamedValueList::AllocSlot() {
    const uint32_t room = Room();
    if (hasFreeSlots_) {
        for (uint32_t r = 0; r < room; ++r) {
            bool used = false;
            for (uint32_t i = 0; i < count_ && !used; ++i)
                used = order_[i] == storage_ + r;
            if (!used) return storage_ + r;
        }
        Grow(NextRoom(count_));
        return storage_ + (Room() - 1);
    }
    if (count_ < room) return storage_ + count_;
    Grow(NextRoom(count_));
    return storage_ + count_;
}

void TNamedValueList::Reserve(int n) {
    if (n <= static_cast<int>(Room())) return;
    Grow(static_cast<uint32_t>((n + 9) / 10 * 10));
}

void TNamedValueList::Append(const TNamedValue& entry) {
    // Copy first: the entry may be an element of this list, which the growth moves.
    TNamedValue copy(entry);
    TNamedValue* slot = AllocSlot();
    new (slot) TNamedValue(copy);
    order_[count_++] = slot;
}

void TNamedValueList::InsertAt(int position, const TNamedValue& entry) {
    if (position < 0 || position > static_cast<int>(count_)) return;
    TNamedValue copy(entry);
    TNamedValue* slot = AllocSlot();
    new (slot) TNamedValue(copy);
    for (int i = static_cast<int>(count_); i > position; --i)
        order_[i] = order_[i - 1];
    order_[position] = slot;
    ++count_;
}

int TNamedValueList::FindInsertPos(int last, const TNamedValue& key, int& found) const {
    found = -1;
    int lo = 0, hi = last, insert = last + 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        const TNamedValue& e = *order_[mid];
        const int c = CompareNames(key.name, e.name);
        if (c == 0) {
            found = mid;
            return -1;
        }
        if (c < 0) {
            insert = mid;
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return insert < 0 ? 0 : insert;
}

int TNamedValueList::FindByName(int last, const TNamedValue& key) const {
    if (last < 0) return -1;
    int found;
    FindInsertPos(last, key, found);
    return found;
}

int TNamedValueList::FindByName(const TString& name) const {
    const TNamedValue key(TValue(), name);
    return FindByName(static_cast<int>(count_) - 1, key);
}

int TNamedValueList::SetByName(const TNamedValue& entry) {
    int found;
    const int insert = FindInsertPos(static_cast<int>(count_) - 1, entry, found);
    if (found >= 0) {
        *order_[found] = entry;
        return found;
    }
    InsertAt(insert, entry);
    return insert;
}

void TNamedValueList::RemoveAt(int position) {
    if (position < 0 || position >= static_cast<int>(count_)) return;
    order_[position]->~TNamedValue();
    for (uint32_t i = static_cast<uint32_t>(position) + 1; i < count_; ++i)
        order_[i - 1] = order_[i];
    --count_;
    hasFreeSlots_ = 1;
}

void TNamedValueList::RemoveRange(int first, int end) {
    if (first == 0 && end == static_cast<int>(count_)) {
        DestroyElements();
        return;
    }
    for (int i = end - 1; i >= first; --i)
        RemoveAt(i);
}

void TNamedValueList::DestroyElements() {
    // Destroying an element may release nested lists, never this one: it is held.
    const uint32_t n = count_;
    count_ = 0;
    for (uint32_t i = 0; i < n; ++i)
        order_[i]->~TNamedValue();
    hasFreeSlots_ = 0;
}

void TNamedValueList::ReleaseStorage() {
    if (capacity_) {
        std::free(static_cast<void*>(storage_));
        std::free(order_);
    }
    storage_ = FirstStorage();
    order_ = firstOrder_;
    capacity_ = 0;
}

void TNamedValueList::Reset() {
    DestroyElements();
    ReleaseStorage();
}

void TNamedValueList::CopyFrom(const TNamedValueList& source) {
    if (&source == this) return;
    DestroyElements();
    if (capacity_ < source.capacity_) {
        ReleaseStorage();
        Grow(source.capacity_);
    }
    for (uint32_t i = 0; i < source.count_; ++i) {
        new (storage_ + i) TNamedValue(*source.order_[i]);
        order_[i] = storage_ + i;
        count_ = i + 1;
    }
}
