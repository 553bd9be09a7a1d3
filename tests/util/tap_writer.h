#pragma once

// A TAP image of one program, written by a Python script of the tests from the published
// form of the KERNAL's tape format (not by the emulator, whose tape it then tests): a
// leader of short pulses, the header block and the data block, each written twice
// (countdown $89-$81, then $09-$01) with its XOR checksum, bytes as a long-medium marker
// and nine bit pulse pairs (the ninth for odd parity), an end marker and a trailer.

#include <string>

#include "tests/util/shell.h"

namespace test_util {

inline constexpr const char* kTapWriter = R"(import sys
prg = open(sys.argv[1], 'rb').read()
name = sys.argv[3].encode('ascii')[:16].ljust(16, b' ')
S, M, L = 0x30, 0x42, 0x56
pulses = bytearray()
def byte(b, first=False):
    pulses.extend((L, M))
    ones = 0
    for i in range(8):
        bit = (b >> i) & 1
        ones += bit
        pulses.extend((M, S) if bit else (S, M))
    pulses.extend((M, S) if ones % 2 == 0 else (S, M))
def block(data, leader):
    pulses.extend([S] * leader)
    for repeat in (0x80, 0x00):
        for count in range(9, 0, -1):
            byte(repeat | count)
        check = 0
        for b in data:
            byte(b)
            check ^= b
        byte(check)
        pulses.extend((L, S))
        pulses.extend([S] * (0x4F if repeat else 0x4E))
start = prg[0] | prg[1] << 8
end = start + len(prg) - 2
header = bytes((1, start & 255, start >> 8, end & 255, end >> 8)) + name
block(header.ljust(192, b' '), 0x6A00)
block(prg[2:], 0x1500)
out = b'C64-TAPE-RAW' + bytes((1, 0, 0, 0)) + len(pulses).to_bytes(4, 'little') + pulses
open(sys.argv[2], 'wb').write(out)
)";

// Writes the Python code to the script path and runs it with the (quoted) arguments; true
// when it ended with 0.
inline bool RunPython(const char* code, const std::string& script, const std::string& arguments) {
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return false;
    std::fputs(code, f);
    std::fclose(f);
    int status = -1;
    Run("python3 '" + script + "' " + arguments, status);
    return status == 0;
}

// Writes the program file (load address first) as a TAP image under the name; true when
// Python wrote it. The script goes into the script path.
inline bool WriteTap(const std::string& program, const std::string& tap, const std::string& name,
                     const std::string& script) {
    return RunPython(kTapWriter, script, "'" + program + "' '" + tap + "' '" + name + "'");
}

// A recording of a TAP image as a datasette's read head gives it: mono 44100 Hz PCM with
// 24-bit samples, one square period per pulse, each edge at its pulse's cycle rounded to
// the nearest sample.
inline constexpr const char* kWavWriter = R"(import sys
tap = open(sys.argv[1], 'rb').read()
rate, peak, width = 44100, 6000000, 3
pulses, i = [], 20
while i < len(tap):
    b = tap[i]
    i += 1
    if b:
        pulses.append(b * 8)
    else:
        pulses.append(int.from_bytes(tap[i:i + 3], 'little'))
        i += 3
out, t = bytearray(), 0
for c in pulses:
    start = (t * rate + 492624) // 985249
    t += c
    n = (t * rate + 492624) // 985249 - start
    for k in range(n):
        v = peak if k < n // 2 else -peak
        out += (v & 0xFFFFFF).to_bytes(width, 'little')
le = lambda v, n: v.to_bytes(n, 'little')
head = b'RIFF' + le(36 + len(out), 4) + b'WAVEfmt ' + le(16, 4) + le(1, 2) + le(1, 2)
head += le(rate, 4) + le(rate * width, 4) + le(width, 2) + le(8 * width, 2)
open(sys.argv[2], 'wb').write(head + b'data' + le(len(out), 4) + out)
)";

// Writes the TAP image as a 24-bit WAV recording; true when Python wrote it.
inline bool WriteWav(const std::string& tap, const std::string& wav, const std::string& script) {
    return RunPython(kWavWriter, script, "'" + tap + "' '" + wav + "'");
}

} // namespace test_util
