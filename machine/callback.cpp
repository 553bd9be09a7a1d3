#include "machine/callback.h"

#include <algorithm>

bool TCallbackList::Remove(const TCallback& callback) {
    auto it = std::find(entries_.begin(), entries_.end(), callback);
    if (it == entries_.end()) return false;
    size_t index = static_cast<size_t>(it - entries_.begin());
    entries_.erase(it);
    // A pass that has already called the removed entry now finds its next entry one
    // place earlier; a pass that has not reached it is unaffected. Stepping back by the
    // size change alone would call the current entry again when a later one goes.
    for (tPass* pass = passes_; pass != nullptr; pass = pass->outer) {
        if (index < pass->next) --pass->next;
    }
    return true;
}

void TCallbackList::Clear() {
    entries_.clear();
    for (tPass* pass = passes_; pass != nullptr; pass = pass->outer)
        pass->next = 0;
}

size_t TCallbackList::Fire(intptr_t argument) {
    tPass pass{0, passes_};
    passes_ = &pass;
    // Unlinks the pass however the loop ends (an allocation in a callee may throw).
    struct tUnlink {
        tPass*& head;
        tPass* outer;
        ~tUnlink() { head = outer; }
    } unlink{passes_, pass.outer};
    size_t calls = 0;
    while (pass.next < entries_.size()) {
        // Copy: the call may grow the vector and move its storage.
        TCallback entry = entries_[pass.next++];
        ++calls;
        entry(argument);
    }
    return calls;
}
