#pragma once

// Bound member functions, and ordered lists of them, for the places where one part only
// needs to notify or ask another: the window's input events, the chips' interrupt and
// bus-stall lines, the CIA pair's key and light-pen hooks, the SID's paddle query and the
// event list that every serial-bus device carries.
//
// A binding is {object, function}: the function is a small trampoline that casts the
// object back to its class and calls the member, so a call costs one indirect jump and
// two bindings compare equal exactly when both parts do.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Signature> class TCallbackFor;

template <typename R, typename... Args> class TCallbackFor<R(Args...)> {
public:
    using TFunction = R (*)(void* object, Args... args);

    constexpr TCallbackFor() = default;
    constexpr TCallbackFor(void* object, TFunction function)
        : object_(object), function_(function) {}

    // Binds a member function: TCallback::Of<&CCia::OnKey>(cia).
    template <auto Method, typename T> static TCallbackFor Of(T* object) {
        return TCallbackFor(static_cast<void*>(object), &Trampoline<Method, T>);
    }

    bool IsBound() const { return object_ != nullptr || function_ != nullptr; }
    void* Object() const { return object_; }
    TFunction Function() const { return function_; }

    // An unbound callback answers with a value-initialised result and calls nothing.
    R operator()(Args... args) const {
        if (function_ == nullptr) return R();
        return function_(object_, args...);
    }

    bool operator==(const TCallbackFor& other) const = default;

private:
    template <auto Method, typename T> static R Trampoline(void* object, Args... args) {
        return (static_cast<T*>(object)->*Method)(args...);
    }

    void* object_ = nullptr;
    TFunction function_ = nullptr;
};

// The common form: one machine-word argument, a machine-word answer.
using TCallback = TCallbackFor<intptr_t(intptr_t)>;
// The video chip's bus-stall request: (count, first, second).
using TLineCallback = TCallbackFor<intptr_t(intptr_t, intptr_t, intptr_t)>;

// An ordered list of callbacks, fired in the order they were added (duplicates allowed).
// It owns its storage, not the objects it calls. Not thread-safe: one thread adds,
// removes and fires.
//
// Entries may add and remove entries (themselves included) while the list fires: an entry
// appended during a fire is called in the same pass, an entry removed before its turn is
// not called, and no entry is called twice in one pass, whichever entry is removed.
class TCallbackList {
public:
    TCallbackList() = default;
    TCallbackList(const TCallbackList&) = delete;
    TCallbackList& operator=(const TCallbackList&) = delete;

    void Add(const TCallback& callback) { entries_.push_back(callback); }
    // Removes the first entry whose object and function both match; false when none does.
    bool Remove(const TCallback& callback);
    void Clear();

    // Calls every entry in order with the argument; returns the number of calls made.
    size_t Fire(intptr_t argument);
    size_t FireByte(uint8_t argument) { return Fire(argument); }

    size_t Size() const { return entries_.size(); }
    bool IsEmpty() const { return entries_.empty(); }

private:
    // One pass of Fire in progress; passes nest when an entry fires the list again. Each
    // lives on its Fire's stack, so keeping the chain costs no allocation.
    struct tPass {
        size_t next; // index of the entry to call next
        tPass* outer;
    };

    std::vector<TCallback> entries_;
    tPass* passes_ = nullptr;
};
