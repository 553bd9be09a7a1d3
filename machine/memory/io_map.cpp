/*
 * Fills and searches two tables of address-range records that treat overlaps differently. TIoMap
 * copies a record into every 16-byte entry it touches, replacing what was there. TIoRangeMap keeps
 * each range in one of two lists, and a dispatch offers the access to the ranges holding the
 * address until a handler returns false. A mirror that declines the mode sends its folded address
 * through a new dispatch instead.
 */
#include "machine/memory/io_map.h"

#include <cstring>

namespace {

bool IsValidRange(const TIoRange& r) {
    if (r.size == 0 || r.End() > 0x10000) return false;
    if (r.mirrorBase && r.mirrorStep == 0) return false;
    // A null handler passes only with mask 0, so the mode test before each handler call also
    // guards the pointer.
    return r.handler != nullptr || r.mask == 0;
}

} // namespace

// ---- TIoMap ---------------------------------------------------------------------------

bool TIoMap::Register(const TIoRange& range) {
    if (!IsValidRange(range) || range.base < kBase) return false;
    TIoRange record = range;
    if (record.mirrorBase) {
        if (record.mirrorBase < kBase) return false;
        // The mirror gets copies. If its window is not registered yet, it copies mask 0 and
        // declines every access; later changes to the window do not reach it.
        const TIoRange& window = entries_[Index(record.mirrorBase)];
        record.mask = window.mask;
        record.object = window.object;
        record.handler = window.handler;
    }
    const uint32_t first = Index(range.base);
    // Taken from the last address, not End(), so a range that stops on a 16-byte boundary leaves
    // the next entry alone: $D400 with size $20 fills entries $40 and $41.
    const uint32_t last = Index(uint16_t(range.End() - 1));
    for (uint32_t i = first; i <= last; ++i)
        entries_[i] = record;
    return true;
}

void TIoMap::Unregister(const TIoRange& range) {
    if (range.size == 0 || range.base < kBase || range.End() > 0x10000) return;
    const uint32_t first = Index(range.base);
    const uint32_t last = Index(uint16_t(range.End() - 1));
    for (uint32_t i = first; i <= last; ++i)
        entries_[i] = TIoRange();
}

// ---- TIoRangeMap ----------------------------------------------------------------------

TIoRangeMap::TIoRangeMap(uint32_t indexBase) : indexBase_(indexBase) {
    std::memset(index_, -1, sizeof index_);
}

bool TIoRangeMap::Register(const TIoRange& range) {
    if (!IsValidRange(range)) return false;
    if (InIndexWindow(range.base) && range.End() <= indexBase_ + kIndexSize) {
        if (indexedCount_ == kMaxRanges) return false;
        const int8_t n = int8_t(indexedCount_);
        indexed_[indexedCount_++] = range;
        for (uint32_t a = range.base; a < range.End(); ++a)
            index_[a - indexBase_] = n;
        return true;
    }
    if (sortedCount_ == kMaxRanges) return false;
    uint32_t i = sortedCount_++;
    sorted_[i] = range;
    // Sinks the new range to its place by base, then size. DispatchAt's bisection needs the base
    // order; an exact duplicate stays behind the earlier one.
    while (i > 0 &&
           (sorted_[i].base < sorted_[i - 1].base ||
            (sorted_[i].base == sorted_[i - 1].base && sorted_[i].size < sorted_[i - 1].size))) {
        const TIoRange t = sorted_[i];
        sorted_[i] = sorted_[i - 1];
        sorted_[i - 1] = t;
        --i;
    }
    return true;
}

void TIoRangeMap::RebuildIndex() {
    // Later registrations win where ranges overlap, as when they were added one by one;
    // rebuilding from all survivors keeps the addresses that a removed range shared with
    // another one.
    std::memset(index_, -1, sizeof index_);
    for (uint32_t n = 0; n < indexedCount_; ++n)
        for (uint32_t a = indexed_[n].base; a < indexed_[n].End(); ++a)
            index_[a - indexBase_] = int8_t(n);
}

bool TIoRangeMap::Unregister(const TIoRange& range) {
    const bool indexed = InIndexWindow(range.base) && range.End() <= indexBase_ + kIndexSize;
    TIoRange* list = indexed ? indexed_ : sorted_;
    uint32_t& count = indexed ? indexedCount_ : sortedCount_;
    for (uint32_t i = 0; i < count; ++i) {
        // Handler and object are not compared, so of two ranges with equal base and size the one
        // nearer the front goes.
        if (list[i].base != range.base || list[i].size != range.size) continue;
        // Closing the gap keeps the list's order but renumbers the ranges behind it, so the index
        // has to be rebuilt afterwards.
        for (uint32_t j = i + 1; j < count; ++j)
            list[j - 1] = list[j];
        --count;
        list[count] = TIoRange();
        if (indexed) RebuildIndex();
        return true;
    }
    return false;
}

bool TIoRangeMap::Offer(const TIoRange& r, CPU::tAddress* a, uint8_t* value, uint32_t mode,
                        uint32_t flags, bool* refold) {
    *refold = false;
    if (r.mirrorBase) {
        // With base $DE20, mirror base $DE00 and step 16, address $DE35 has offset $15 and folds
        // to $DE05.
        const uint16_t folded = uint16_t(r.mirrorBase + (a->address - r.base) % r.mirrorStep);
        // An address that folds onto itself must not ask for another dispatch, which would only
        // meet the same range again.
        const bool moved = folded != a->address;
        a->address = folded;
        a->bank = CPU::tAddress::kCurrentBank;
        if (!(r.mask & mode)) {
            *refold = moved;
            return true;
        }
    } else if (!(r.mask & mode)) {
        return true;
    }
    return r.handler(r.object, a->address, value, mode, flags);
}

bool TIoRangeMap::DispatchAt(CPU::tAddress* a, uint8_t* value, uint32_t mode, uint32_t flags,
                             int depth) const {
    // Offer may rewrite the record, so each range is offered this saved address.
    const uint16_t address = a->address;
    bool refold = false;
    if (InIndexWindow(address)) {
        const int n = index_[address - indexBase_];
        if (n < 0) return true;
        // The slot names the latest range over the address; older ones that also hold it
        // are asked after it.
        for (int i = n; i >= 0; --i) {
            const TIoRange& r = indexed_[i];
            if (i != n && !r.Contains(address)) continue;
            a->address = address;
            if (!Offer(r, a, value, mode, flags, &refold)) return false;
            if (refold) break;
        }
    } else {
        // Bisection to the first range whose base lies above the address; every range
        // before it may hold the address (ranges overlap), so all of those are scanned.
        uint32_t low = 0, high = sortedCount_;
        while (low < high) {
            const uint32_t mid = low + (high - low) / 2;
            // Equality moves low up, so a range starting exactly at the address is scanned too:
            // bases $0400, $D000, $FF00 and address $D000 give low = 2.
            if (sorted_[mid].base <= address)
                low = mid + 1;
            else
                high = mid;
        }
        for (uint32_t i = 0; i < low; ++i) {
            const TIoRange& r = sorted_[i];
            if (!r.Contains(address)) continue;
            a->address = address;
            if (!Offer(r, a, value, mode, flags, &refold)) return false;
            if (refold) break;
        }
    }
    // A mirror that does not take the mode hands the folded address to whoever holds it.
    if (refold && depth < 4) return DispatchAt(a, value, mode, flags, depth + 1);
    // A declined access goes back with the address this pass began with. After a refold that is
    // the folded one, so the caller keeps seeing the fold.
    if (!refold) a->address = address;
    return true;
}

bool TIoRangeMap::Dispatch(CPU::tAddress* a, uint8_t* value, uint32_t mode, uint32_t flags) const {
    if (IsEmpty()) return true;
    return DispatchAt(a, value, mode, flags, 0);
}

bool TIoRangeMap::CoversPage(uint16_t pageAddress) const {
    // 32 bits wide, so that page $F000 ends at $10000 instead of wrapping to 0.
    const uint32_t first = pageAddress, end = uint32_t(pageAddress) + 0x1000;
    for (uint32_t i = 0; i < sortedCount_; ++i)
        if (sorted_[i].base < end && sorted_[i].End() > first) return true;
    if (indexedCount_ == 0) return false;
    // Clips the page to the index window: index base $DE00 and page $D000 leave $DE00-$DFFF.
    // Without overlap, from is not below to and the loop does not run.
    const uint32_t from = first > indexBase_ ? first : indexBase_;
    const uint32_t to = end < indexBase_ + kIndexSize ? end : indexBase_ + kIndexSize;
    for (uint32_t a = from; a < to; ++a)
        if (index_[a - indexBase_] >= 0) return true;
    return false;
}
