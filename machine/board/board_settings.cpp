// Settings and queries by name, for the plugin host, the command line and the front
// end's configuration page. Keys compare without regard to the case of letters.

#include <cstring>

#include "base/ascii.h"
#include "machine/board/board.h"
#include "machine/interfaces/net.h"
#include "machine/interfaces/serial.h"
#include "machine/interfaces/tape.h"
#include "ombrel_version.h"

namespace CPU {

namespace {

bool KeyIs(const char* key, const char* name) {
    return AsciiEqualsNoCase(key, name);
}

bool HasPrefix(const char* key, const char* prefix) {
    return AsciiStartsWithNoCase(key, prefix);
}

void CopyText(char* out, const char* text) {
    if (!out) return;
    const size_t n = strnlen(text, CBoard::kMaxSettingText - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The identification text, kept scrambled in the binary (each byte XOR $5A).
constexpr uint8_t kAuthorKey = 0x5A;
constexpr uint8_t kAuthor[16] = {
    'O' ^ kAuthorKey, 'm' ^ kAuthorKey, 'b' ^ kAuthorKey, 'r' ^ kAuthorKey,
    'e' ^ kAuthorKey, 'l' ^ kAuthorKey, ' ' ^ kAuthorKey, 'E' ^ kAuthorKey,
    'm' ^ kAuthorKey, 'u' ^ kAuthorKey, 'l' ^ kAuthorKey, 'a' ^ kAuthorKey,
    't' ^ kAuthorKey, 'o' ^ kAuthorKey, 'r' ^ kAuthorKey, 's' ^ kAuthorKey,
};

// Four dot-separated numbers in 7 characters, and a 4-digit build number.
constexpr const char* kVersionText = OMBREL_VERSION_NUMBERS;
constexpr const char* kRevisionText = "0001";

constexpr uint32_t kVkEscapeKey = 27;

} // namespace

bool CBoard::SetSetting(const char* key, int32_t value) {
    if (!key) return false;
    if (HasPrefix(key, "cpu_")) return cpu_.SetRegister(key, value);
    if (KeyIs(key, "joy_main")) {
        if (value != 1 && value != 2) return false;
        // The main joystick port is the CIA pair's port swap: port 2 is the main port when
        // the records are not swapped.
        cia_.SetPortSwap(value != 2);
        return true;
    }
    if (KeyIs(key, "mute")) {
        sid_.SetPaused(value != 0);
        if (value == 0) sid_.Wake();
        return true;
    }
    if (KeyIs(key, "network_enable_chat")) {
        if (net_) net_->OpenChat();
        return true;
    }
    if (KeyIs(key, "disk_fast_loading")) {
        if (value < 0 || value > 2) return false;
        fastLoading_ = value;
        ApplyDiskSettings(false);
        return true;
    }
    if (KeyIs(key, "disk_write_protection")) {
        if (value < 0 || value > 1) return false;
        writeProtection_ = value;
        ApplyDiskSettings(false);
        return true;
    }
    if (KeyIs(key, "disk_settings")) {
        const int32_t fast = (value >> 8) & 0xFF, protect = value & 0xFF;
        if (value < 0 || value > 0xFFFF || fast > 2 || protect > 1) return false;
        fastLoading_ = fast;
        writeProtection_ = protect;
        ApplyDiskSettings(false);
        return true;
    }
    if (KeyIs(key, "disk_function_key")) {
        if (value < 112 || value > 116) return false;
        if (diskSelect_.Typer().IsIdle()) diskSelect_.TypeFunctionKey(uint32_t(value), false, true);
        return true;
    }
    if (KeyIs(key, "restore_main_board")) {
        if (active_->Kind() > kKindMachine) {
            active_->KeyDown(kVkEscapeKey);
            active_->KeyUp(kVkEscapeKey);
        }
        return true;
    }
    if (KeyIs(key, "tape_pos")) {
        if (ITape* tape = cia_.Tape()) tape->Seek(value, false);
        return true;
    }
    if (KeyIs(key, "tape_sound")) {
        if (value < 0 || value > 3) return false;
        SetTapeFlags((value & 1) != 0, (value & 2) != 0);
        return true;
    }
    if (KeyIs(key, "command")) {
        Command(uint32_t(value));
        return true;
    }
    return false;
}

bool CBoard::GetSetting(const char* key, int32_t* value, char* text) {
    if (!key) return false;
    int32_t answer = 0;
    if (KeyIs(key, "devices")) {
        uint32_t mask = 0;
        for (int32_t n = 4; n <= 11; ++n)
            if (GetDevice(n)) mask |= 1u << n;
        if (cia_.Tape()) mask |= 1u << 1;
        for (uint16_t at : {uint16_t(0x8000), uint16_t(0xA000), uint16_t(0xE000)}) {
            tAddress a{at};
            if (memory_.BankAt(&a) == kBankCartridge) mask |= 1u << 16;
        }
        if (plugins_) mask |= 1u << 31;
        answer = int32_t(mask);
    } else if (KeyIs(key, "frequency")) {
        answer = int32_t(kFrequency);
    } else if (KeyIs(key, "author")) {
        char author[sizeof kAuthor + 1];
        for (size_t i = 0; i < sizeof kAuthor; ++i)
            author[i] = char(kAuthor[i] ^ kAuthorKey);
        author[sizeof kAuthor] = 0;
        CopyText(text, author);
        return true;
    } else if (KeyIs(key, "version")) {
        CopyText(text, kVersionText);
        return true;
    } else if (KeyIs(key, "revision")) {
        CopyText(text, kRevisionText);
        return true;
    } else if (KeyIs(key, "joy_main")) {
        answer = cia_.IsPortSwapped() ? 1 : 2;
    } else if (KeyIs(key, "disk_fast_loading")) {
        answer = fastLoading_;
    } else if (KeyIs(key, "disk_write_protection")) {
        answer = writeProtection_;
    } else if (KeyIs(key, "disk_function_key")) {
        answer = (cpu_.IsIdleInRom() && GetDevice(8)) ? 1 : 0;
    } else if (KeyIs(key, "is_main_board")) {
        answer = active_->IsSame(this) ? 1 : 0;
    } else if (KeyIs(key, "tape_pos")) {
        ITape* tape = cia_.Tape();
        answer = tape ? int32_t(tape->GetCounter()) : -1;
    } else if (KeyIs(key, "tape_length")) {
        ITape* tape = cia_.Tape();
        answer = tape ? int32_t(tape->GetLength()) : 0;
    } else if (HasPrefix(key, "cpu_")) {
        return cpu_.GetRegister(key, value);
    } else {
        return false;
    }
    if (value) *value = answer;
    return true;
}

} // namespace CPU
