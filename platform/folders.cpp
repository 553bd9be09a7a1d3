#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/path.h"

namespace platform {

namespace {

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::u16string ConfigFolder() {
    // A relative XDG path is to be ignored (the rules say so): it would name a different
    // folder in every working directory.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return FromUtf8(config);
    const char* home = std::getenv("HOME");
    if (home && home[0] != 0) {
        std::string path = home;
        if (path.back() != '/') path += '/';
        return FromUtf8((path + ".config").c_str());
    }
    return {};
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
