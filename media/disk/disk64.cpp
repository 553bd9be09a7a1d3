#include "media/disk/disk64.h"

#include "machine/state/stream.h"
#include "media/disk/host_name.h"

namespace CPU {

namespace {

bool IsG64Name(const char16_t* name) {
    return HasExtension(name, ".g64", 4);
}

} // namespace

Disk64::~Disk64() = default;

void Disk64::Eject() {
    G64::Eject();
    if (!loading_) sectors_.FreeImage();
}

bool Disk64::RebuildFromSectors() {
    loading_ = true;
    const bool ok = EncodeImage(sectors_);
    loading_ = false;
    return ok;
}

bool Disk64::SetImage(const Disk64Dos& source, int32_t reference) {
    reference_ = reference;
    if (!EncodeImage(source)) return false;
    sectors_ = source;
    return true;
}

bool Disk64::Open(ISStream& stream) {
    Eject();
    if (!stream.IsOpen()) return false;
    SetName(stream.Name());
    if (IsG64Name(stream.Name())) return LoadFile(stream);
    if (!sectors_.LoadImage(stream, true)) return false;
    return RebuildFromSectors();
}

bool Disk64::Save(ISStream& stream) {
    if (IsG64Name(stream.Name())) {
        // An empty disk is no G64 file.
        if (gcr_.Size() == 0) return false;
        return stream.WriteBuffer(gcr_);
    }
    if (!sectors_.IsEmpty()) {
        if (dirty_) DecodeImage(sectors_, false);
        return sectors_.SaveImage(stream);
    }
    Disk64Dos decoded;
    return DecodeImage(decoded, false) && decoded.SaveImage(stream);
}

Disk64Dos& Disk64::SyncSectors(Disk64Dos& spare) {
    if (!sectors_.IsEmpty()) {
        if (dirty_) DecodeImage(sectors_, false);
        return sectors_;
    }
    if (DecodeImage(spare, false)) return spare;
    return sectors_;
}

// --- Snapshot block --------------------------------------------------------------------
//
//   u32 version (1), u32 kind (0 GCR image, 1 sector image, 2 disk-box reference),
//   u16 disk ID, u8 dirty, u32 name length, the name's UTF-16 units, u32 size, the data.

bool Disk64::SaveState(ISStream& stream) {
    const bool mode = stream.HasMode();
    uint32_t kind = sectors_.IsEmpty() ? kKindGcr : kKindSectors;
    if (reference_ != -1 && !mode) kind = kKindReference;
    TBuffer data;
    if (kind == kKindSectors) {
        if (dirty_) DecodeImage(sectors_, false);
        data = sectors_.Bytes();
    } else if (kind == kKindGcr) {
        data = gcr_;
        if (!mode && data.Size() && !data.CompressInPlace()) {
            stream.MarkFailed();
            return false;
        }
    }

    stream.WriteU32(kStateVersion);
    stream.WriteU32(kind);
    stream.WriteU16(mode ? 1 : diskId_);
    stream.WriteU8(static_cast<uint8_t>(mode ? 0 : dirty_));
    const std::u16string name = mode ? std::u16string() : name_;
    stream.WriteU32(static_cast<uint32_t>(name.size()));
    for (char16_t c : name)
        stream.WriteU16(c);
    if (kind == kKindReference) {
        stream.WriteU32(4);
        stream.WriteU32(static_cast<uint32_t>(reference_));
    } else {
        stream.WriteU32(data.Size());
        if (data.Size()) stream.WriteBuffer(data);
    }
    return !stream.Failed();
}

bool Disk64::LoadState(ISStream& stream) {
    // Everything is read and checked first: a block that is refused changes nothing.
    uint32_t version = 0, kind = 0, nameLength = 0, size = 0;
    uint16_t diskId = 0;
    uint8_t dirty = 0;
    stream.ReadU32(&version);
    stream.ReadU32(&kind);
    stream.ReadU16(&diskId);
    stream.ReadU8(&dirty);
    stream.ReadU32(&nameLength);
    const bool mode = stream.HasMode();
    auto refuse = [&] {
        stream.MarkFailed();
        return false;
    };
    if (stream.Failed() || kind > kKindReference) return refuse();
    // Names are written with at most 259 units; a longer one is read and cut.
    TBuffer nameBytes;
    if (nameLength > 0x7FFFFFFFu || (nameLength && !stream.ReadBuffer(&nameBytes, 2 * nameLength)))
        return refuse();
    std::u16string name;
    for (uint32_t i = 0; i < nameLength && i < kMaxStateName; ++i)
        name.push_back(static_cast<char16_t>(nameBytes[2 * i] | nameBytes[2 * i + 1] << 8));
    stream.ReadU32(&size);
    if (stream.Failed()) return refuse();

    TBuffer data;
    uint32_t reference = 0;
    if (size) {
        if (kind == kKindReference) {
            if (size != 4) return refuse();
            stream.ReadU32(&reference);
            if (stream.Failed()) return refuse();
        } else {
            const uint32_t limit = kind == kKindSectors ? Disk64Dos::kMaxImageFile
                                   : mode               ? kMaxStateImage
                                                        : kMaxStateCompressed;
            if (size > limit || !stream.ReadBuffer(&data, size)) return refuse();
            if (kind == kKindGcr && !mode && !data.UncompressInPlace(kMaxStateImage))
                return refuse();
        }
    }
    (void)version; // every version so far has this layout

    Eject();
    reference_ = -1;
    diskId_ = diskId;
    dirty_ = dirty != 0;
    name_ = name;
    if (size) {
        if (kind == kKindGcr) {
            gcr_ = data;
        } else if (kind == kKindSectors) {
            sectors_.ResetImage(data.ConstData(), data.Size());
            RebuildFromSectors();
            // The rebuild took the ID from the BAM and cleared dirty: the drive may have
            // written since the sector image was brought up to date.
            dirty_ = dirty != 0;
        } else {
            reference_ = static_cast<int32_t>(reference);
        }
    }
    if (mode) mediumChanged_ = false;
    return true;
}

} // namespace CPU
