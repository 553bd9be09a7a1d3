#pragma once

// Bytes as two-digit hex numbers with a blank after each, for failure messages.

#include <cstdio>
#include <string>

inline std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}
