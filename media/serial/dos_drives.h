#pragma once

// The DOS-level drives: serial-bus drives that answer at the level of Commodore DOS
// channels instead of running a drive processor. CFloppy serves a D64 sector image,
// CFloppyTape a T64 archive as if it were a disk. Both are read-only: they list the
// directory ("$"), deliver files by name (wildcards as the image layers have them) and
// report through channel 15; CFloppy also serves single blocks through a "#" channel.
// Writing is refused with error 26 and changes nothing.
//
// The medium is filled from outside through Medium(0) while the device thread is parked;
// everything else runs on the device thread (the channel hooks) or, for the whole-channel
// access of CFloppyTape, on the emulation thread while the device thread is parked.

#include <cstdint>

#include "media/disk/disk64_dos.h"
#include "media/files/cbm_file.h"
#include "media/serial/cbm_channels.h"

namespace CPU {

class CFloppy : public CBMChannels {
public:
    // Channel 15's command kinds and flag.
    static constexpr uint32_t kCommandNone = 0;
    static constexpr uint32_t kCommandBlockRead = 1;  // "U1", "B-R"
    static constexpr uint32_t kCommandBlockWrite = 2; // "U2", "B-W": never written
    static constexpr uint32_t kFlagBufferPointer = 3; // "B-P" was given

    explicit CFloppy(uint8_t deviceNumber, const IClock* clock = nullptr);
    ~CFloppy() override;

    uint32_t GetType() override { return kTypeFloppy; }
    // kMediumDisk and kMediumImage: the Disk64Dos image; no channel-data face, so the
    // KERNAL's traps read the image itself and SAVE goes over the bus.
    void* Medium(uint32_t index) override;
    // u32 tracks (35, 40, or 0 for no usable image), then the sectors without error bytes.
    // A track count other than 0, 35 or 40, or a cut block, fails the load.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    Disk64Dos& Image() { return image_; }
    // The listing LOAD"$" receives: a BASIC program at $0801.
    TBuffer Listing() const;

protected:
    void OnTalk(uint32_t channel) override;
    void OnListenClose(uint32_t channel) override;
    // "U1"/"B-R" (block read), "U2"/"B-W" (nothing is written; a read of the buffer
    // after it is error 39), "B-P" (buffer position); anything else is error 39.
    void ExecuteCommand() override;

private:
    void TalkBlock(CBMChannel& record);
    Disk64Dos image_;
};

class CFloppyTape : public CBMChannels {
public:
    explicit CFloppyTape(uint8_t deviceNumber, const IClock* clock = nullptr);
    ~CFloppyTape() override;

    uint32_t GetType() override { return kTypeFloppyTape; }
    // kMediumDisk: the archive (a TCbmFile holding the whole T64 file); kMediumReader and
    // kMediumWriter: the channel-data face.
    void* Medium(uint32_t index) override;
    // u32 size (0: none), then the archive's bytes.
    void LoadState(ISStream* stream) override;
    void SaveState(ISStream* stream) override;

    TCbmFile& Archive() { return archive_; }
    TBuffer Listing() const;

protected:
    void OnTalk(uint32_t channel) override;
    void OnListenClose(uint32_t channel) override;

private:
    TCbmFile archive_;
};

} // namespace CPU
