#pragma once

// TNamedValue and TNamedValueList: the array container of script values and the entry
// type of the assembler's variable and label tables. A list keeps an order array of
// pointers into a record storage; the first ten records and pointers sit inside the list
// itself. Records are moved bitwise when the storage grows, so a pointer to an element is
// valid only until the next element is added or removed.

#include "assembler/values/value.h"

class TNamedValue {
public:
    TValue value;
    TString name;

    explicit TNamedValue(const TValue& v) : value(v) {}
    TNamedValue(const TValue& v, const TString& n) : value(v), name(n) {}
    TNamedValue(const TNamedValue& other) = default;
    TNamedValue& operator=(const TNamedValue& other) {
        value = other.value;
        name = other.name;
        return *this;
    }
    ~TNamedValue() = default;
};

class TNamedValueList {
public:
    static constexpr uint32_t kFirstRoom = 10;

    static TNamedValueList* Create(const TNamedValueList* source);
    void AddRef() { ++useCount_; }
    // A null list pointer is ignored.
    static void Release(TNamedValueList* list);

    void Append(const TNamedValue& entry);
    void InsertAt(int position, const TNamedValue& entry);
    int SetByName(const TNamedValue& entry);
    int FindInsertPos(int last, const TNamedValue& key, int& found) const;
    int FindByName(int last, const TNamedValue& key) const;
    int FindByName(const TString& name) const;
    void RemoveAt(int position);
    void RemoveRange(int first, int end);
    void DestroyElements();
    void Reset();
    // Back to the inline storage; the elements must be destroyed already.
    void ReleaseStorage();
    void Reserve(int n);
    // A free record of the storage; the caller constructs the element in it.
    TNamedValue* AllocSlot();
    void CopyFrom(const TNamedValueList& source);

    int Count() const { return static_cast<int>(count_); }
    TNamedValue& At(int i) { return *order_[i]; }
    const TNamedValue& At(int i) const { return *order_[i]; }
    uint32_t Room() const { return capacity_ ? capacity_ : kFirstRoom; }
    int UseCount() const { return useCount_; }
    bool HasFreeSlots() const { return hasFreeSlots_ != 0; }
    // Record number of element i in the storage (for tests of the storage rules).
    int RecordOf(int i) const { return static_cast<int>(order_[i] - Storage()); }

private:
    TNamedValueList();
    ~TNamedValueList();
    TNamedValue* Storage() const { return storage_; }
    TNamedValue* FirstStorage() {
        return std::launder(reinterpret_cast<TNamedValue*>(firstStorage_));
    }
    void Grow(uint32_t room);

    uint32_t count_ = 0;
    alignas(TNamedValue) unsigned char firstStorage_[kFirstRoom * sizeof(TNamedValue)];
    TNamedValue* firstOrder_[kFirstRoom];
    TNamedValue** order_;
    TNamedValue* storage_;
    uint32_t capacity_ = 0;
    uint8_t hasFreeSlots_ = 0;
    int32_t useCount_ = 0;
};
