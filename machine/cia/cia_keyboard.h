#pragma once

// The keyboard matrix that CIA 1 scans, and the default map from PC keys to it.
//
// A program drives row lines low on port A ($DC00) and reads the column lines on port B
// ($DC01); a pressed key joins its row and column, so the column reads 0. The matrix is
// kept both ways (row bytes and column bytes) so that a scan in either direction is one
// OR per driven line.

#include "platform/virtual_keys.h"

#include <cstdint>

namespace CPU {

// The virtual-key codes by name (platform::kVkReturn and its kin).
using namespace platform::virtual_keys;

// 64 virtual keys in matrix order, entry 8 x row + column. Row r is the port A bit a
// program drives low, column c the port B bit it reads. The C64 keys are noted beside
// the PC keys that stand in for them (layout of the C64 keyboard schematic).
inline constexpr uint32_t kDefaultKeyMap[64] = {
    // row 0: INST/DEL, RETURN, CRSR right, F7, F1, F3, F5, CRSR down
    0x08,
    0x0D,
    0x27,
    0x76,
    0x70,
    0x72,
    0x74,
    0x28,
    // row 1: 3, W, A, 4, Z, S, E, left SHIFT
    0x33,
    0x57,
    0x41,
    0x34,
    0x5A,
    0x53,
    0x45,
    0xA0,
    // row 2: 5, R, D, 6, C, F, T, X
    0x35,
    0x52,
    0x44,
    0x36,
    0x43,
    0x46,
    0x54,
    0x58,
    // row 3: 7, Y, G, 8, B, H, U, V
    0x37,
    0x59,
    0x47,
    0x38,
    0x42,
    0x48,
    0x55,
    0x56,
    // row 4: 9, I, J, 0, M, K, O, N
    0x39,
    0x49,
    0x4A,
    0x30,
    0x4D,
    0x4B,
    0x4F,
    0x4E,
    // row 5: +, P, L, -, ., :, @, ,
    0xDB,
    0x50,
    0x4C,
    0xDD,
    0xBE,
    0xC0,
    0xBA,
    0xBC,
    // row 6: pound, *, ;, CLR/HOME, right SHIFT, =, up arrow, /
    0x23,
    0xBB,
    0xDE,
    0x24,
    0xA1,
    0xBF,
    0xE2,
    0xBD,
    // row 7: 1, left arrow, CTRL, 2, SPACE, Commodore, Q, RUN/STOP
    0x31,
    0xDC,
    0x09,
    0x32,
    0x20,
    0xA2,
    0x51,
    0x1B,
};

class CiaKeyMatrix {
public:
    void Clear() {
        for (int i = 0; i < 8; ++i)
            rows_[i] = cols_[i] = 0;
    }
    // Rows or columns of 8 and more are no key: false, nothing changes.
    bool Set(uint32_t row, uint32_t column, bool down) {
        if (row >= 8 || column >= 8) return false;
        if (down) {
            rows_[row] |= uint8_t(1u << column);
            cols_[column] |= uint8_t(1u << row);
        } else {
            rows_[row] &= uint8_t(~(1u << column));
            cols_[column] &= uint8_t(~(1u << row));
        }
        return true;
    }
    bool IsDown(uint32_t row, uint32_t column) const {
        return row < 8 && column < 8 && (rows_[row] >> column & 1) != 0;
    }
    // The column lines (active low) while the rows in rowsLow are driven low.
    uint8_t ColumnsFor(uint8_t rowsLow) const {
        uint8_t any = 0;
        for (int r = 0; r < 8; ++r)
            if (rowsLow >> r & 1) any |= rows_[r];
        return uint8_t(~any);
    }
    // The row lines (active low) while the columns in columnsLow are driven low.
    uint8_t RowsFor(uint8_t columnsLow) const {
        uint8_t any = 0;
        for (int c = 0; c < 8; ++c)
            if (columnsLow >> c & 1) any |= cols_[c];
        return uint8_t(~any);
    }

private:
    uint8_t rows_[8] = {}; // bit c of row r: key (r, c) down
    uint8_t cols_[8] = {}; // bit r of column c: the same key
};

} // namespace CPU
