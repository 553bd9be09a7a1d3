#pragma once

// A folder of one test's own under $TMPDIR (else /tmp): made fresh by the constructor and
// removed with everything in it by the destructor, so tests that write files neither see
// each other's nor leave any behind. Ok() is false when the folder could not be made.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/path.h"

class TTempFolder {
public:
    TTempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") +
                              "/ombrel-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    // The folder and the path of a file in it: as the system takes them (UTF-8) and as
    // the program's streams take them (UTF-16).
    const std::string& Path() const { return path_; }
    std::u16string Path16() const { return platform::FromUtf8(path_.c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::u16string File16(const std::string& name) const {
        return platform::FromUtf8(File(name).c_str());
    }

    // Writes the bytes as a file of the folder (subfolders are made); its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = File(name);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The bytes of a file of the folder ("" when there is none).
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};
