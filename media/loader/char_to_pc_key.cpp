#include "media/loader/char_to_pc_key.h"

namespace CPU {

uint32_t CharToPcKey(char character, bool& shift) {
    // The punctuation sits where the key map puts the C64's keys on a US keyboard's
    // OEM keys (VK_OEM_COMMA 0xBC, VK_OEM_4 0xDB, ...).
    switch (character) {
    case '$': shift = true; return '4';
    case ',': return 0xBC;
    case '\n': return kVkReturn;
    case '+': return 0xDB;
    case '*': return 0xBB;
    case '-': return 0xDD;
    case '/': return 0xBD;
    case '.': return 0xBE;
    case ';': return 0xDE;
    case ':': return 0xC0;
    default: return static_cast<uint8_t>(character);
    }
}

} // namespace CPU
