#pragma once

// An environment variable set (or removed) for as long as the object lives, and put back
// as it was afterwards.

#include <cstdlib>
#include <optional>
#include <string>

class TEnvironment {
public:
    // Remembers the variable only; Set changes it.
    explicit TEnvironment(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
    }
    // value: the new value; none removes the variable.
    TEnvironment(const char* name, const std::optional<std::string>& value) : TEnvironment(name) {
        Set(value);
    }
    TEnvironment(const char* name, const char* value)
        : TEnvironment(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ~TEnvironment() { Set(old_); }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

    void Set(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    // The value before this object.
    const std::optional<std::string>& Old() const { return old_; }

private:
    const char* name_;
    std::optional<std::string> old_;
};
