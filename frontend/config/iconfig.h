#pragma once

// CPU::IConfig: what a configuration menu entry talks to. An entry keeps no value of its
// own: it asks for the value of its id and reports every change, and the page stores it
// in the settings record and acts on it.

#include <cstdint>

namespace CPU {

class IConfig {
public:
    virtual ~IConfig() = default;
    // The value of a configuration entry id.
    virtual int32_t Value(int32_t id) = 0;
    // Stores the value and acts on the id. data: the 64 key-map codes of the key map
    // editor's report, null otherwise.
    virtual bool OnValueChanged(int32_t id, int32_t value, const uint32_t* data) = 0;
    // Applies everything and leaves the page.
    virtual void Close() = 0;
};

} // namespace CPU
