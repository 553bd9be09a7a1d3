#include "frontend/config/settings_record.h"

#include <algorithm>
#include <cstring>

#include "machine/state/stream.h"

namespace CPU {

namespace {

// Texts arrive in pieces of this many bytes, so that a length read from a file never
// sizes an allocation by itself: a text grows only by bytes that are really there.
constexpr uint32_t kTextChunkBytes = 4096;

const std::u16string kEmpty;

// Reads a text record's L units, or skips them when out is null. False when the stream
// ended first (out is then left as it was).
bool ReadText(ISStream& stream, uint32_t units, std::u16string* out) {
    std::u16string text;
    uint64_t left = uint64_t(units) * 2;
    bool cut = false; // a zero unit ends the text; the rest is read and dropped
    while (left > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(left, kTextChunkBytes));
        TBuffer piece;
        if (!stream.ReadBuffer(&piece, n)) return false;
        left -= n;
        if (!out || cut) continue;
        const uint8_t* p = piece.ConstData();
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const char16_t unit = char16_t(p[i] | (p[i + 1] << 8));
            if (unit == 0) {
                cut = true;
                break;
            }
            text.push_back(unit);
        }
    }
    if (out) *out = std::move(text);
    return true;
}

} // namespace

int32_t CSettingsRecord::Value(int32_t id) const {
    return ValidId(id) ? values_[id] : 0;
}

int32_t CSettingsRecord::SavedValue(int32_t id) const {
    return ValidId(id) ? saved_[id] : 0;
}

void CSettingsRecord::SetValue(int32_t id, int32_t value) {
    if (!ValidId(id)) return;
    values_[id] = value;
    temporary_[id] = false;
}

void CSettingsRecord::SetValueAndSaved(int32_t id, int32_t value) {
    if (!ValidId(id)) return;
    values_[id] = saved_[id] = value;
    temporary_[id] = false;
}

void CSettingsRecord::SetValueTemporary(int32_t id, int32_t value) {
    if (!ValidId(id)) return;
    values_[id] = value;
    temporary_[id] = true;
}

int32_t CSettingsRecord::StoredValue(uint32_t id) const {
    return temporary_[id] ? saved_[id] : values_[id];
}

const std::u16string& CSettingsRecord::Text(uint32_t slot) const {
    return slot < kTexts ? texts_[slot] : kEmpty;
}

void CSettingsRecord::SetText(uint32_t slot, const std::u16string& text) {
    if (slot < kTexts) texts_[slot] = text;
}

void CSettingsRecord::SetKeyMap(const uint32_t map[kKeys]) {
    std::memcpy(keyMap_, map, sizeof keyMap_);
}

void CSettingsRecord::PackButton(uint32_t button, int32_t function) {
    if (button >= kButtons) return;
    const uint32_t shift = button * kButtonBits;
    const uint32_t mask = 0xFu << shift;
    const uint32_t packed = uint32_t(values_[kIdButtons]);
    values_[kIdButtons] = int32_t((packed & ~mask) | ((uint32_t(function) & 0xF) << shift));
    temporary_[kIdButtons] = false;
}

void CSettingsRecord::UnpackButtons() {
    const uint32_t packed = uint32_t(values_[kIdButtons]);
    for (uint32_t k = 0; k < kButtons; ++k)
        values_[kIdButton1 + k] = int32_t((packed >> (k * kButtonBits)) & 0xF);
}

void CSettingsRecord::MarkSaved() {
    for (uint32_t id = 0; id < kValues; ++id)
        saved_[id] = StoredValue(id);
    std::memcpy(savedKeyMap_, keyMap_, sizeof keyMap_);
    for (uint32_t slot = 0; slot < kTexts; ++slot)
        savedTexts_[slot] = texts_[slot];
}

bool CSettingsRecord::IsModified() const {
    for (uint32_t id = 0; id < kStoredValues; ++id)
        if (StoredValue(id) != saved_[id]) return true;
    if (std::memcmp(keyMap_, savedKeyMap_, sizeof keyMap_) != 0) return true;
    for (uint32_t slot = 0; slot < kTexts; ++slot)
        if (texts_[slot] != savedTexts_[slot]) return true;
    return false;
}

bool CSettingsRecord::SaveState(ISStream& stream) {
    values_[kIdVersion] = kFormatVersion;
    temporary_[kIdVersion] = false;
    stream.WriteU32(kStoredValues);
    for (uint32_t id = 0; id < kStoredValues; ++id)
        stream.WriteU32(uint32_t(StoredValue(id)));
    stream.WriteU32(kTexts);
    for (const std::u16string& text : texts_) {
        stream.WriteU32(uint32_t(text.size()));
        for (char16_t unit : text)
            stream.WriteU16(uint16_t(unit));
    }
    for (uint32_t code : keyMap_)
        stream.WriteU32(code);
    if (stream.Failed()) return false;
    MarkSaved();
    return true;
}

void CSettingsRecord::LoadState(ISStream& stream) {
    values_[kIdVersion] = 0;
    // Each field is stored only once it was read whole: a file cut short keeps the rest.
    uint32_t count = 0;
    stream.ReadU32(&count);
    for (uint32_t id = 0; id < count && !stream.Failed(); ++id) {
        uint32_t value = 0;
        stream.ReadU32(&value);
        if (!stream.Failed() && id < kValues) {
            values_[id] = int32_t(value);
            temporary_[id] = false;
        }
    }
    if (values_[kIdVersion] >= 1) {
        uint32_t texts = 0;
        stream.ReadU32(&texts);
        for (uint32_t slot = 0; slot < texts && !stream.Failed(); ++slot) {
            uint32_t units = 0;
            stream.ReadU32(&units);
            if (stream.Failed()) break;
            if (!ReadText(stream, units, slot < kTexts ? &texts_[slot] : nullptr)) break;
        }
    } else if (values_[kIdVersion] == 0) {
        // A version no file was written with (below 0) empties nothing.
        for (std::u16string& text : texts_)
            text.clear();
    }
    if (values_[kIdVersion] >= 2) {
        for (uint32_t& entry : keyMap_) {
            uint32_t code = 0;
            stream.ReadU32(&code);
            if (stream.Failed()) break;
            entry = code;
        }
    }
    UnpackButtons();
    for (uint32_t slot = 0; slot < kFlaggedSlots; ++slot)
        values_[kIdRomKernal + slot] = texts_[slot].empty() ? 0 : 1;
    // Every slot's saved text, not only the six in use: a file whose spare slots hold
    // texts would otherwise be rewritten at every exit.
    MarkSaved();
}

} // namespace CPU
