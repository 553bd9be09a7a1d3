#pragma once

// The game list a game executable carries: records of an 80-byte header and the file's
// data, one after another, compressed as one zlib stream into the executable's resource
// "GAMELIST" 144 (a game executable made from a cartridge carries "CRT" 143 instead).
// Records are built from host files by their extension; the name parts between dots
// give the controller byte and, for disks and tape archives, which file starts and how:
//
//   Pac-Man.1.prg        a program; controller byte 1 (the joystick switch on)
//   Frantic.F3.0.d64     the disk's third file loaded straight into memory; byte 0
//   Ninja.L1.t64         the archive's first file loaded by typing LOAD; byte -1
//
// Header, little-endian: name (64 bytes, 0-ended), controller byte (signed; -1: leave
// the joystick alone; a tune's song number), type, 2 reserved, data length (u32), flags
// (u32), directory entry number (u32).

#include <cstdint>
#include <string>
#include <vector>

#include "base/buffer.h"

namespace CPU {

struct TGameRecord {
    static constexpr uint32_t kHeaderBytes = 80;
    static constexpr uint32_t kNameField = 64;
    // The builders write names of at most this many bytes.
    static constexpr uint32_t kNameBytes = 32;
    static constexpr uint32_t kController = 64;
    static constexpr uint32_t kType = 65;
    static constexpr uint32_t kLength = 68;
    static constexpr uint32_t kFlags = 72;
    static constexpr uint32_t kDirectoryEntry = 76;

    enum : uint8_t {
        kTypeCartridge = 0,
        kTypeTape = 1,    // a T64 archive, onto a 1541 as a disk
        kTypeDosDisk = 2, // a D64 image on a DOS-level drive
        kTypeProgram = 3, // a PRG with its load address
        kTypeSnapshot = 4,
        kTypeDisk = 5, // a D64 image, or a G64 image with kFlagG64
        kTypeTune = 6, // a PSID file
    };
    static constexpr uint32_t kFlagDirect = 1, kFlagG64 = 2;
    static constexpr int8_t kLeaveJoystick = -1;

    std::string name;
    int8_t controller = kLeaveJoystick;
    uint8_t type = 0;
    uint32_t length = 0;
    uint32_t flags = 0;
    uint32_t directoryEntry = 0;
    const uint8_t* data = nullptr; // into the list it was read from
};

// Resource ids and types of a game executable.
inline constexpr uint32_t kGameListResource = 144;
inline constexpr const char* kGameListType = "GAMELIST";
inline constexpr uint32_t kCartridgeResource = 143;
inline constexpr const char* kCartridgeType = "CRT";
// A resource this small is the placeholder of an executable without games.
inline constexpr uint32_t kNoGameListBytes = 16;

// The records of an inflated list, in order. A record whose data runs past the end of
// the list ends the walk there (it and what follows are left out).
std::vector<TGameRecord> ReadGameList(const TBuffer& list);
// Whether a record is a tune of the list (its name begins with "music", any case).
bool IsTuneRecord(const TGameRecord& record);

// Appends the record of one host file to list; a file of another extension, one that
// cannot be read and a disk or archive without the file its name asks for add nothing.
void AddFileToGameList(const std::u16string& path, TBuffer& list);
// Every file of the folder (in the order the system lists them) through
// AddFileToGameList, then WriteGameListResource. False when nothing was added.
bool BuildGameListFromDirectory(const std::u16string& executable, uint32_t name, const char* type,
                                const std::u16string& folder);
// Compresses the list and writes it into the executable's trailer (name 0: 144, type
// null: "GAMELIST"). False for an empty list or a failed write, which leaves the file
// as it was.
bool WriteGameListResource(TBuffer list, const std::u16string& executable, uint32_t name = 0,
                           const char* type = nullptr);
bool WriteExeResource(const std::u16string& executable, uint32_t name, const char* type,
                      const uint8_t* data, uint32_t size);
// The whole file as the resource; false when it cannot be read.
bool ReplaceExeResourceFromFile(const std::u16string& executable, uint32_t name, const char* type,
                                const std::u16string& file);
// "-cd": a copy of the running program named "Ombrel-<name>" beside the argument, with
// the cartridge (a ".crt" argument) or the game list of the folder. False when the copy
// or the resource could not be written.
bool BuildGameExe(const std::u16string& argument);
// The same from chosen files into a chosen executable (the configuration menu's "Create
// Game Exe"); no files that give records: the copy is made without a list.
bool BuildGameExeFromFiles(const std::vector<std::u16string>& files, const std::u16string& target);

} // namespace CPU
