#pragma once

// CPU::TCycleTimers: the processor's timers in machine cycles, shared by every part that
// waits a number of cycles on the emulation thread (the media loader's autostart, the
// LOAD trap's post-load event, the key typer, the toolbar's held keys, the game list).
//
// Each client, named by its callback (object and function), holds at most one pending
// event: arming again replaces that client's event and no other. The executed
// instructions' cycles are taken off; an event whose cycles are used up is dropped and
// its callback called once with 0, after which it may arm again.
//
// The processor's step tests one word (Due) and counts it down; the table is looked at
// only when the nearest event comes due or a client arms or cancels.

#include <cstdint>

#include "machine/callback.h"

namespace CPU {

class TCycleTimers {
public:
    // More than the machine has clients; Arm refuses one more.
    static constexpr uint32_t kMaxClients = 8;

    TCycleTimers() = default;
    TCycleTimers(const TCycleTimers&) = delete;
    TCycleTimers& operator=(const TCycleTimers&) = delete;

    // The client's event in `cycles` cycles, replacing its pending one (0 counts as 1:
    // the end of the next instruction). False when the table is full or the callback is
    // unbound.
    bool Arm(const TCallback& client, uint32_t cycles);
    // Drops the client's pending event; false when it had none.
    bool Cancel(const TCallback& client);
    // Drops every event whose callback is bound to the object (for its destructor).
    void CancelAll(const void* object);

    bool IsArmed(const TCallback& client) const { return Remaining(client) != 0; }
    // Cycles left until the client's event, 0 when it has none.
    uint32_t Remaining(const TCallback& client) const;
    uint32_t Count() const { return count_; }

    // The step's path: cycles to the nearest event, 0 when none is pending.
    uint32_t Due() const { return due_; }
    // Takes an instruction's cycles off; calls the events that come due.
    void Elapse(uint32_t cycles) {
        if (cycles >= due_)
            Fire(cycles);
        else
            due_ -= cycles;
    }

private:
    struct tEvent {
        TCallback client;
        uint32_t remaining = 0;
    };

    // Brings every event's count up to date with the cycles taken off Due since the last
    // recount, then makes Due the nearest event again.
    void Settle();
    void Recount();
    void Fire(uint32_t cycles);
    // Removes entry i of a table, keeping the order of the rest.
    static void RemoveAt(tEvent* table, uint32_t& count, uint32_t i);
    static int32_t Find(const tEvent* table, uint32_t count, const TCallback& client);

    // Cycles to the nearest event, and what Due was at the last recount. First, beside
    // the processor's other per-step fields.
    uint32_t due_ = 0;
    uint32_t span_ = 0;
    uint32_t count_ = 0;
    uint32_t firingCount_ = 0;
    // Pending events in the order they were armed.
    tEvent events_[kMaxClients];
    // Events that came due in the current instruction and are still to be called; a
    // client that cancels or arms before its turn is taken off.
    tEvent firing_[kMaxClients];
};

} // namespace CPU
