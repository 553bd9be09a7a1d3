#pragma once

// ZIP archives for the loader's tests, written at test time by Python's zipfile: the
// members in order, each stored or deflated, and a comment of a given length.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/media/media_test_util.h"
#include "tests/util/temp_folder.h"

// The archives need Python: a test without it is skipped.
#define NEED_PYTHON()                                                                              \
    if (!media_test::OnPath("python3")) GTEST_SKIP() << "python3 is not installed"

namespace loader_test {

struct tMember {
    std::string name;
    std::string bytes;
    bool deflate = true;
};

// Writes the folder's "archive.zip": the members in order, then a comment of
// commentBytes bytes. Its bytes; empty when Python is missing or failed.
inline std::string MakeZip(const TTempFolder& folder, const std::vector<tMember>& members,
                           size_t commentBytes = 0) {
    std::string manifest;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string data = "member" + std::to_string(i);
        folder.Write(data, members[i].bytes);
        manifest += (members[i].deflate ? "8\t" : "0\t") + folder.File(data) + "\t" +
                    members[i].name + "\n";
    }
    folder.Write("manifest", manifest);
    folder.Write("make.py", R"(import sys, zipfile
out, manifest, comment = sys.argv[1], sys.argv[2], int(sys.argv[3])
with zipfile.ZipFile(out, 'w') as z:
    for line in open(manifest, encoding='utf-8').read().splitlines():
        method, source, name = line.split('\t', 2)
        info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED if method == '8' else zipfile.ZIP_STORED
        z.writestr(info, open(source, 'rb').read())
    z.comment = b'c' * comment
)");
    int status = -1;
    const std::string out = folder.File("archive.zip");
    media_test::Run("python3 " + folder.File("make.py") + " " + out + " " +
                        folder.File("manifest") + " " + std::to_string(commentBytes),
                    status);
    return status == 0 ? folder.Read("archive.zip") : std::string();
}

} // namespace loader_test
