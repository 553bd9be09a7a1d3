#include "media/loader/char_to_pc_key.h"

namespace CPU {

namespace {

struct tTypedKey {
    char character;
    uint8_t key;
    bool shift;
};

// The punctuation sits where the machine's key map puts the C64's keys on a US
// keyboard's OEM keys (VK_OEM_COMMA 0xBC, VK_OEM_4 0xDB, ...). Characters of the C64's
// shifted digit keys whose own codes are no key of the map ("!" 0x21 Page Up) or another
// one ("#" 0x23 End is the pound key) are typed with shift and the digit. The apostrophe
// and "(" keep their own codes, the cursor keys right and down (0x27, 0x28): typed texts
// use them to move the cursor (the disk commands of F3).
constexpr tTypedKey kTypedKeys[] = {
    {'$', '4', true},   {',', 0xBC, false}, {'\n', kVkReturn, false}, {'+', 0xDB, false},
    {'*', 0xBB, false}, {'-', 0xDD, false}, {'/', 0xBD, false},       {'.', 0xBE, false},
    {';', 0xDE, false}, {':', 0xC0, false}, {'!', '1', true},         {'#', '3', true},
    {'%', '5', true},   {'&', '6', true},   {')', '9', true},         {'=', 0xBF, false},
    {'@', 0xBA, false},
};

} // namespace

uint32_t CharToPcKey(char character, bool& shift) {
    for (const tTypedKey& k : kTypedKeys) {
        if (k.character != character) continue;
        if (k.shift) shift = true;
        return k.key;
    }
    // Capital letters, digits and the space bar are keys of their own code.
    return static_cast<uint8_t>(character);
}

} // namespace CPU
