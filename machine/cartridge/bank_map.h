#pragma once

// The chip list of a cartridge image: one record per (load address, chip size) with the
// highest bank seen for it, sorted by the key load address << 16 | chip size. Cartridge
// classes count their banks with it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct CartridgeBankMapEntry {
    uint16_t load = 0;
    uint16_t size = 0;
    uint16_t bank = 0; // the highest bank of this load address and size

    uint32_t Key() const { return uint32_t(load) << 16 | size; }
};

class CartridgeBankMap {
public:
    static uint32_t KeyOf(uint16_t load, uint16_t size) { return uint32_t(load) << 16 | size; }

    // Bisection over records [0, last]: -1 with *found set when a record has the key,
    // else the position of the first record with a greater key (or the count).
    int FindInsertPos(uint32_t key, int last, int* found) const;
    // The index of the record with the key among [0, last], or -1.
    int Find(uint32_t key, int last) const;
    int Find(uint32_t key) const { return Find(key, int(entries_.size()) - 1); }
    // Replaces the record with the same key, or inserts it in order.
    void Insert(const CartridgeBankMapEntry& entry);
    // A record with that key keeps the larger bank; otherwise a new record.
    void AddChip(uint16_t load, uint16_t size, uint16_t bank);
    // Highest bank + 1 of the chips of that size at $8000, or 0.
    uint32_t BankCount(uint16_t chipSize) const;

    size_t Count() const { return entries_.size(); }
    const CartridgeBankMapEntry& operator[](size_t i) const { return entries_[i]; }
    void Clear() { entries_.clear(); }

private:
    std::vector<CartridgeBankMapEntry> entries_;
};
