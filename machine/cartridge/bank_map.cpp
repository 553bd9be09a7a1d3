#include "machine/cartridge/bank_map.h"

int CartridgeBankMap::FindInsertPos(uint32_t key, int last, int* found) const {
    if (last >= int(entries_.size())) last = int(entries_.size()) - 1;
    int low = 0, high = last, position = last + 1;
    while (low <= high) {
        const int mid = low + (high - low + 1) / 2;
        const uint32_t k = entries_[size_t(mid)].Key();
        if (key > k) {
            low = mid + 1;
        } else if (key < k) {
            high = mid - 1;
            position = mid;
        } else {
            if (found) *found = mid;
            return -1;
        }
    }
    return position;
}

int CartridgeBankMap::Find(uint32_t key, int last) const {
    int found = -1;
    return FindInsertPos(key, last, &found) < 0 ? found : -1;
}

void CartridgeBankMap::Insert(const CartridgeBankMapEntry& entry) {
    int found = -1;
    const int position = FindInsertPos(entry.Key(), int(entries_.size()) - 1, &found);
    if (position < 0)
        entries_[size_t(found)] = entry;
    else
        entries_.insert(entries_.begin() + position, entry);
}

void CartridgeBankMap::AddChip(uint16_t load, uint16_t size, uint16_t bank) {
    const int i = Find(KeyOf(load, size));
    if (i >= 0) {
        CartridgeBankMapEntry& e = entries_[size_t(i)];
        if (bank > e.bank) e.bank = bank;
        return;
    }
    Insert(CartridgeBankMapEntry{load, size, bank});
}

uint32_t CartridgeBankMap::BankCount(uint16_t chipSize) const {
    const int i = Find(KeyOf(0x8000, chipSize));
    return i < 0 ? 0 : uint32_t(entries_[size_t(i)].bank) + 1;
}
