#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/path.h"

namespace platform {

namespace {

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";
constexpr std::string_view kHomeVariable = "$HOME";

bool IsFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The value of a line `KEY="value"` of user-dirs.dirs: quotes removed, backslash escapes
// undone, a leading $HOME replaced. Empty for anything else, a relative path included.
std::string FolderOfLine(std::string_view line, const std::string& home) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    if (line.substr(0, kDocumentsKey.size()) != kDocumentsKey) return {};
    line.remove_prefix(kDocumentsKey.size());
    if (line.empty() || line.front() != '=') return {};
    line.remove_prefix(1);
    if (line.empty() || line.front() != '"') return {};
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed) return {};
    if (value.compare(0, kHomeVariable.size(), kHomeVariable) == 0) {
        const std::string rest = value.substr(kHomeVariable.size());
        if (!rest.empty() && rest.front() != '/') return {};
        if (home.empty()) return {};
        value = home + rest;
    }
    if (value.empty() || value.front() != '/') return {};
    return WithoutTrailingSlash(value);
}

} // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return WithoutTrailingSlash(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return WithoutTrailingSlash(entry->pw_dir);
    return {};
}

std::u16string DocumentsFolder() {
    const std::string home = HomeFolder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string dirs;
    if (config && *config == '/')
        dirs = std::string(config) + "/user-dirs.dirs";
    else if (!home.empty())
        dirs = home + "/.config/user-dirs.dirs";
    std::string folder;
    if (!dirs.empty()) {
        std::ifstream in(dirs);
        // The last line that names the folder counts, as the shell reading the file has it.
        for (std::string line; std::getline(in, line);) {
            std::string named = FolderOfLine(line, home);
            if (!named.empty()) folder = std::move(named);
        }
    }
    // A folder the user cannot write into is no place for their files.
    if (!IsFolder(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) folder = home;
    return FromUtf8(folder.c_str());
}

std::u16string ConfigFolder() {
    // A relative XDG path is to be ignored (the rules say so): it would name another
    // folder in every working directory.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return FromUtf8(WithoutTrailingSlash(config).c_str());
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    return FromUtf8((home == "/" ? "/.config" : home + "/.config").c_str());
}

bool MakeFolders(const std::u16string& path) {
    const std::string name = ToUtf8(path.c_str());
    if (name.empty()) return false;
    for (size_t at = name.find('/', 1); at != std::string::npos; at = name.find('/', at + 1))
        ::mkdir(name.substr(0, at).c_str(), 0777);
    if (::mkdir(name.c_str(), 0777) != 0 && errno != EEXIST) return false;
    return IsFolder(name);
}

} // namespace platform
