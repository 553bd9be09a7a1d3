#pragma once

// Fixtures of the disk image tests: images of random sectors, host files in a
// temporary folder, and a runner for the independent cc1541 tool with a reader of its
// listings.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/buffer.h"
#include "machine/state/stream.h"
#include "media/disk/disk64_dos.h"

extern char** environ;

namespace disk_test {

inline TBuffer ToBuffer(const std::vector<uint8_t>& bytes) {
    return TBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

inline std::vector<uint8_t> ToVector(const TBuffer& bytes) {
    return std::vector<uint8_t>(bytes.ConstData(), bytes.ConstData() + bytes.Size());
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// A sector image of the given size whose every byte is random.
inline CPU::Disk64Dos RandomImage(uint32_t size, uint32_t seed) {
    const std::vector<uint8_t> bytes = RandomBytes(size, seed);
    CPU::Disk64Dos disk;
    disk.ResetImage(bytes.data(), size);
    return disk;
}

inline std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A memory stream named like a host file.
inline CPU::CSMem NamedStream(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::u16string wide = Utf16(name);
    return CPU::CSMem(ToBuffer(bytes), wide.c_str());
}

// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/ombrel-disk-XXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~TempDir() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !path_.empty(); }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    std::u16string WidePath(const std::string& name) const { return Utf16(Path(name)); }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Runs a program found on PATH with the arguments (no shell), in folder; its standard
// output, and its exit code in *code (-1 when it could not start).
inline std::string RunTool(const std::vector<std::string>& arguments, const std::string& folder,
                           int* code) {
    *code = -1;
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    if (spawned == 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
            out.append(chunk, static_cast<size_t>(n));
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) *code = WEXITSTATUS(status);
    }
    close(fds[0]);
    return out;
}

inline bool HaveTool(const char* name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(folder) + name).c_str(), X_OK) == 0) return true;
    return false;
}

struct tListed {
    uint32_t blocks;
    std::string type;
};

struct tListing {
    std::map<std::string, tListed> files;
    int blocksFree = -1;
};

// cc1541 lists an image when it is given no file to add; PETSCII capitals show as small
// letters.
inline tListing ListWithTool(const TempDir& dir, const std::string& image) {
    int code = 0;
    const std::string out = disk_test::RunTool({"cc1541", image}, dir.Path(""), &code);
    EXPECT_EQ(code, 0) << out;
    tListing listing;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // "<blocks> "<name>" <type>" or "<blocks> blocks free."; the header is the line
        // shown in reverse video.
        if (line.find('\x1B') != std::string::npos) continue;
        size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits == 0) continue;
        const uint32_t number = static_cast<uint32_t>(std::stoul(line.substr(0, digits)));
        const size_t open = line.find('"', digits);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos) {
            size_t type = close + 1;
            while (type < line.size() && line[type] == ' ')
                ++type;
            size_t typeEnd = type;
            while (typeEnd < line.size() && std::isalpha(static_cast<unsigned char>(line[typeEnd])))
                ++typeEnd;
            listing.files[line.substr(open + 1, close - open - 1)] = {
                number, line.substr(type, typeEnd - type)};
        } else if (line.compare(digits, 13, " blocks free.") == 0) {
            listing.blocksFree = static_cast<int>(number);
        }
    }
    return listing;
}

// A directory entry's name as cc1541 shows it.
inline std::string ShownName(const uint8_t* entry) {
    std::string name;
    for (int i = 5; i < 21 && entry[i] != 0xA0 && entry[i] != 0; ++i) {
        const uint8_t c = entry[i];
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return name;
}

} // namespace disk_test
