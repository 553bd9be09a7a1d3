#include "machine/cpu/cycle_timers.h"

#include <algorithm>

namespace CPU {

int32_t TCycleTimers::Find(const tEvent* table, uint32_t count, const TCallback& client) {
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].client == client) return int32_t(i);
    return -1;
}

void TCycleTimers::RemoveAt(tEvent* table, uint32_t& count, uint32_t i) {
    std::copy(table + i + 1, table + count, table + i);
    --count;
    table[count] = tEvent();
}

void TCycleTimers::Recount() {
    uint32_t nearest = 0;
    for (uint32_t i = 0; i < count_; ++i)
        if (nearest == 0 || events_[i].remaining < nearest) nearest = events_[i].remaining;
    due_ = span_ = nearest;
}

void TCycleTimers::Settle() {
    // Every event is at least as far as the nearest one was, so none goes below 0.
    const uint32_t elapsed = span_ - due_;
    for (uint32_t i = 0; i < count_; ++i)
        events_[i].remaining -= elapsed;
    Recount();
}

uint32_t TCycleTimers::Remaining(const TCallback& client) const {
    const int32_t i = Find(events_, count_, client);
    return i < 0 ? 0 : events_[i].remaining - (span_ - due_);
}

bool TCycleTimers::Arm(const TCallback& client, uint32_t cycles) {
    if (!client.IsBound()) return false;
    Settle();
    // An event of this client that came due and waits for its call is replaced too.
    if (const int32_t f = Find(firing_, firingCount_, client); f >= 0)
        RemoveAt(firing_, firingCount_, uint32_t(f));
    if (const int32_t i = Find(events_, count_, client); i >= 0)
        RemoveAt(events_, count_, uint32_t(i));
    if (count_ == kMaxClients) {
        Recount();
        return false;
    }
    events_[count_++] = {client, std::max<uint32_t>(cycles, 1)};
    Recount();
    return true;
}

bool TCycleTimers::Cancel(const TCallback& client) {
    bool found = false;
    if (const int32_t f = Find(firing_, firingCount_, client); f >= 0) {
        RemoveAt(firing_, firingCount_, uint32_t(f));
        found = true;
    }
    if (const int32_t i = Find(events_, count_, client); i >= 0) {
        Settle();
        RemoveAt(events_, count_, uint32_t(i));
        Recount();
        found = true;
    }
    return found;
}

void TCycleTimers::CancelAll(const void* object) {
    for (uint32_t i = firingCount_; i-- > 0;)
        if (firing_[i].client.Object() == object) RemoveAt(firing_, firingCount_, i);
    Settle();
    for (uint32_t i = count_; i-- > 0;)
        if (events_[i].client.Object() == object) RemoveAt(events_, count_, i);
    Recount();
}

void TCycleTimers::Fire(uint32_t cycles) {
    if (count_ == 0) return;
    const uint32_t elapsed = (span_ - due_) + cycles;
    // The events that came due go to the firing list, nearest first; among equals the
    // one armed first.
    const uint32_t firstNew = firingCount_;
    for (uint32_t i = 0; i < count_;) {
        if (events_[i].remaining <= elapsed) {
            firing_[firingCount_++] = events_[i];
            RemoveAt(events_, count_, i);
        } else {
            events_[i].remaining -= elapsed;
            ++i;
        }
    }
    std::stable_sort(firing_ + firstNew, firing_ + firingCount_,
                     [](const tEvent& a, const tEvent& b) { return a.remaining < b.remaining; });
    Recount();
    // Each call may arm or cancel, this client's event and others' alike.
    while (firingCount_ > 0) {
        const TCallback client = firing_[0].client;
        RemoveAt(firing_, firingCount_, 0);
        client(0);
    }
}

} // namespace CPU
