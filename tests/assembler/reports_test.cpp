#include "assembler_test_util.h"

#include "base/buffer.h"
#include "tests/util/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class AsmFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Ok());
        dir_ = folder_.Path();
        fs::create_directories(dir_ / "sub");
    }

    std::string Write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    tAsmResult File(const std::string& path, bool fullPath = true, uint32_t capacity = 65535) {
        tAsmResult r;
        std::vector<uint8_t> out(capacity, 0);
        r.size = capacity;
        TString error;
        r.code = Ombrel::AssembleFile(Wide(path), out.data(), &r.size, &r.start, &r.position,
                                      &error, fullPath);
        r.message = error.Utf8Text();
        if (r.code == Ombrel::kAsmOk && r.size <= capacity)
            r.bytes.assign(out.begin(), out.begin() + r.size);
        return r;
    }

    TTempFolder folder_;
    fs::path dir_;
};

TEST(AsmReports, TextGivenDirectlyNamesOnlyTheLine) {
    struct tCase {
        const char* source;
        int32_t code;
        const char* message;
    };
    const tCase cases[] = {
        {" nop\n nop\n lda (", 6, "...(3): error missing expression"},
        {" nop\n lda $10 $20\n", 4, "...(2): error missing operator or command"},
        {" lda nowhere\n", 7, "...(1): error variable or label not found"},
        {"\n\n .byte $1234\n", 13, "...(3): error wrong value type"},
        {" lda ($10\n", 1, "...(1): error syntax error"},
        {" lda #1 (2)\n", 11, "...(1): error error left bracket"},
        {" nop\n lda +1\n", 3, "...(2): error missing left expression"},
        {"l nop\n5 = 1\n", 1, "...(2): error syntax error"},
        {" lda ()\n", 6, "...(1): error missing expression"},
        {" lda #$1234\n", 10, "...(1): error parameter mismatch"},
        {"*=$FFF0\n .byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17\n", 21,
         "...(2): error code runs past $FFFF"},
        {"*=$FFFE\n nop\n nop\n nop\n", 21, "...(4): error code runs past $FFFF"},
        {"*=$1000\n lda #10/0\n", 22, "...(2): error division by zero"},
        {"n = 4\nq = 8 / (n - 4)\n", 22, "...(2): error division by zero"},
        {"*=$1000\n .byte 7/(3-3)\n", 22, "...(2): error division by zero"},
        {"*=100/0\n", 22, "...(1): error division by zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const tAsmResult r = Assemble(c.source, 65536);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(AsmReports, EmptyParenthesesAreReportedAtTheClosingOne) {
    const tAsmResult r = Assemble(" lda ()\n");
    EXPECT_EQ(r.code, Ombrel::kAsmMissingExpression);
    EXPECT_EQ(r.position.start, 6);
    EXPECT_EQ(r.position.length, 1);
}

TEST(AsmReports, EmptySourceIsAFileThatCannotBeOpened) {
    const tAsmResult r = Assemble("");
    EXPECT_EQ(r.code, Ombrel::kAsmOpenFile);
    EXPECT_EQ(r.message, "...(1): error Error Opening File");
}

TEST(AsmReports, SourceOfOnlyCommentsAssemblesNothing) {
    const tAsmResult r = Assemble("; nothing\n\n   ; here\n");
    EXPECT_EQ(r.code, Ombrel::kAsmOk);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.message, "...(1): error none");
}

TEST_F(AsmFiles, MessagesNameTheFileAndQuoteShortTokens) {
    const std::string main = Write("main.asm", "\n\n\n\n\n\n\n\n\n\n\n .byte $1234\n");
    tAsmResult r = File(main);
    EXPECT_EQ(r.code, Ombrel::kAsmWrongValueType);
    EXPECT_EQ(r.message, main + "(12): error \"$1234\" wrong value type");
    r = File(main, false);
    EXPECT_EQ(r.message, "main.asm(12): error \"$1234\" wrong value type");

    const std::string eight = Write("eight.asm", "abcdefgh nop\nabcdefgh nop\n");
    EXPECT_EQ(File(eight, false).message, "eight.asm(2): error \"abcdefgh\" label already defined");
    const std::string nine = Write("nine.asm", "abcdefghi nop\nabcdefghi nop\n");
    EXPECT_EQ(File(nine, false).message, "nine.asm(2): error label already defined");
}

TEST_F(AsmFiles, ErrorsInsideAnIncludeNameTheIncludedFile) {
    Write("sub/inc.asm", " nop\n lda nowhere\n");
    const std::string main = Write("main.asm", " nop\n .lib \"sub/inc.asm\"\n");
    tAsmResult r = File(main);
    EXPECT_EQ(r.code, Ombrel::kAsmNotFound);
    EXPECT_EQ(r.message, (dir_ / "sub/inc.asm").string() +
                             "(2): error \"nowhere\" variable or label not found");
    r = File(main, false);
    EXPECT_EQ(r.message, "inc.asm(2): error \"nowhere\" variable or label not found");
}

TEST_F(AsmFiles, IncludeFromTextGivenDirectlyNamesTheIncludedFile) {
    const std::string inc = Write("inc.asm", " nop\n lda nowhere\n");
    const tAsmResult r = Assemble(" nop\n .lib \"" + inc + "\"\n", 65535, false);
    EXPECT_EQ(r.code, Ombrel::kAsmNotFound);
    EXPECT_EQ(r.message, "inc.asm(2): error \"nowhere\" variable or label not found");
}

TEST_F(AsmFiles, IncludesAndIncbinReadRelativeToTheIncludingFile) {
    Write("sub/data.bin", std::string("\x01\x02\x03", 3));
    Write("sub/inc.asm", " .byte 9\n incbin \"data.bin\"\n");
    const std::string main =
        Write("main.asm", " nop\n .lib 'sub\\inc.asm'\n .fil \"sub/inc.asm\"\n rts");
    tAsmResult r = File(main);
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xEA, 9, 1, 2, 3, 9, 1, 2, 3, 0x60}));

    const std::string absolute =
        Write("abs.asm", " incbin \"" + (dir_ / "sub/data.bin").string() + "\"");
    r = File(absolute);
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(AsmFiles, MissingFilesDirectoriesAndSelfIncludesAreErrors) {
    struct tCase {
        std::string text;
        int32_t code;
        int line;
    };
    const std::vector<tCase> cases = {
        {" nop\n incbin \"missing.bin\"\n", Ombrel::kAsmFileNotFound, 1},
        {" nop\n .lib \"missing.asm\"\n", Ombrel::kAsmOpenFile, 1},
        {" incbin \"sub\"\n", Ombrel::kAsmFileNotFound, 0},
        {" .lib \"sub\"\n", Ombrel::kAsmOpenFile, 0},
        {" nop\n .lib \"self.asm\"\n", Ombrel::kAsmIncludeDepth, 1},
        {" incbin 5\n", Ombrel::kAsmSyntax, 0},
        {" .lib\n", Ombrel::kAsmSyntax, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = Write("self.asm", c.text);
        const tAsmResult r = File(path);
        EXPECT_EQ(r.code, c.code) << r.message;
        EXPECT_EQ(r.position.line, c.line);
    }
    // A directory as the main source cannot be opened.
    EXPECT_EQ(File((dir_ / "sub").string()).code, Ombrel::kAsmOpenFile);
}

TEST_F(AsmFiles, MutualIncludesStop) {
    Write("a.asm", " nop\n .lib \"b.asm\"\n");
    Write("b.asm", " nop\n .lib \"a.asm\"\n");
    const tAsmResult r = File((dir_ / "a.asm").string());
    EXPECT_EQ(r.code, Ombrel::kAsmIncludeDepth);
    EXPECT_NE(r.message.find("b.asm(2)"), std::string::npos) << r.message;
}

TEST_F(AsmFiles, IncludeChainsAreBounded) {
    // Sixteen nested files are read; a seventeenth level is refused.
    for (int i = 0; i < 20; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 1, 'f');
        name += ".asm";
        std::string text = " nop\n .lib \"f";
        text += std::to_string(i + 1);
        text += ".asm\"\n";
        Write(name, text);
    }
    Write("f15.asm", " rts\n");
    tAsmResult r = File((dir_ / "f0.asm").string());
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes.size(), 16u);
    Write("f15.asm", " nop\n .lib \"f16.asm\"\n");
    r = File((dir_ / "f0.asm").string());
    EXPECT_EQ(r.code, Ombrel::kAsmIncludeDepth);
}

TEST_F(AsmFiles, IncbinBytesAreCodeOfTheirBlock) {
    Write("four.bin", "ABCD");
    const tAsmResult r = File(Write("main.asm", "*=$1000\n incbin \"four.bin\"\n*=$1008\n rts\n"));
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.start, 0x1000);
    ASSERT_EQ(r.bytes.size(), 9u);
    EXPECT_EQ(r.bytes[0], 'A');
    EXPECT_EQ(r.bytes[8], 0x60);
}

TEST_F(AsmFiles, TwoHundredSixtyCharactersNameAFile) {
    // 260 characters without a line feed are a file name, 261 are the text itself.
    std::string line = " nop";
    line += std::string(260 - line.size() - 1, ' ');
    line += ";";
    ASSERT_EQ(line.size(), 260u);
    EXPECT_EQ(Assemble(line).code, Ombrel::kAsmOpenFile);
    const tAsmResult r = Assemble(line + " ");
    EXPECT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    EXPECT_EQ(r.bytes, std::vector<uint8_t>{0xEA});
}

TEST_F(AsmFiles, OriginInsideAnIncludeContinuesTheInclude) {
    Write("inc.asm", " nop\n*=$2000\n .byte 7\nlater rts\n");
    const std::string main = Write("main.asm", "*=$1000\n .lib \"inc.asm\"\n jmp later\n");
    const tAsmResult r = File(main);
    ASSERT_EQ(r.code, Ombrel::kAsmOk) << r.message;
    ASSERT_EQ(r.bytes.size(), 0x1005u);
    EXPECT_EQ(r.bytes[0], 0xEA);
    EXPECT_EQ(r.bytes[0x1000], 7);
    EXPECT_EQ(r.bytes[0x1001], 0x60);
    EXPECT_EQ(r.bytes[0x1002], 0x4C);
    EXPECT_EQ(r.bytes[0x1003], 0x01);
    EXPECT_EQ(r.bytes[0x1004], 0x20);
}

TEST_F(AsmFiles, ConsoleAssemblerWritesPrgFiles) {
    const std::string main = Write("main.asm", "*=$0801\n .byte 1,2\n");
    const std::string out = (dir_ / "out.prg").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ombrel::AssembleToConsole(Wide(main), Wide(out)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Compile Ok ... PRG File Saved.\n");
    TBuffer prg;
    ASSERT_TRUE(prg.LoadFromFile(Wide(out).c_str()));
    EXPECT_EQ(std::vector<uint8_t>(prg.ConstData(), prg.ConstData() + prg.Size()),
              (std::vector<uint8_t>{0x01, 0x08, 1, 2}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(Ombrel::AssembleToConsole(Wide(main), TString()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Compile Ok.\n");

    // The PRG cannot be saved into a folder that does not exist.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ombrel::AssembleToConsole(Wide(main), Wide((dir_ / "no/such/out.prg").string())), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error Saving PRG File.\n");

    const std::string bad = Write("bad.asm", " lda nowhere\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ombrel::AssembleToConsole(Wide(bad), Wide(out)), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              bad + "(1): error \"nowhere\" variable or label not found\n");

    const std::string empty = Write("empty.asm", "; nothing\n");
    const std::string stale = (dir_ / "stale.prg").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ombrel::AssembleToConsole(Wide(empty), Wide(stale)), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(stale));
}

} // namespace

namespace {

class AsmConsole : public AsmFiles {
protected:
    // The assembler's result and what it printed.
    std::pair<int, std::string> Run(const std::string& source, const std::string& output) {
        testing::internal::CaptureStdout();
        const int result = Ombrel::AssembleToConsole(Wide(source), Wide(output));
        return {result, testing::internal::GetCapturedStdout()};
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(AsmConsole, AMissingSourceIsNamedInTheMessage) {
    const std::string missing = (dir_ / "none.asm").string();
    EXPECT_EQ(Run(missing, ""), std::make_pair(1, missing + "(1): error Error Opening File\n"));
    // The loader's form names only the file.
    tAsmResult r = File(missing, false);
    EXPECT_EQ(r.code, Ombrel::kAsmOpenFile);
    EXPECT_EQ(r.message, "none.asm(1): error Error Opening File");
}

TEST_F(AsmConsole, APathOfAnyLengthIsOpenedAsAPath) {
    // Deep enough to pass 260 characters.
    fs::path folder = dir_;
    while (folder.string().size() < 300)
        folder /= "a_rather_long_folder_name";
    fs::create_directories(folder);
    const std::string source = (folder / "long.asm").string();
    std::ofstream(source) << "*=$c000\n rts\n";
    ASSERT_GT(source.size(), 260u);
    const std::string output = (dir_ / "long.prg").string();
    EXPECT_EQ(Run(source, output),
              std::make_pair(0, std::string("Compile Ok ... PRG File Saved.\n")));
    EXPECT_EQ(Read(output), std::string("\x00\xc0\x60", 3));
}

TEST_F(AsmConsole, TheOutputMayNotBeOneOfTheSourceFiles) {
    const std::string text = "*=$1000\n .lib \"inc.asm\"\n rts\n";
    const std::string main = Write("main.asm", text);
    const std::string include = Write("inc.asm", " nop\n");
    const std::string link = (dir_ / "link.prg").string();
    fs::create_symlink(main, link);
    const struct {
        const char* what;
        std::string output;
    } cases[] = {
        {"the source itself", main},
        {"the source under another name", (dir_ / "sub" / ".." / "main.asm").string()},
        {"a link to the source", link},
        {"an included source", include},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [result, said] = Run(main, c.output);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(said,
                  "Error Saving PRG File: " + c.output + " is a source file of the program.\n");
        EXPECT_EQ(Read(main), text);
        EXPECT_EQ(Read(include), " nop\n");
    }
    // Beside them it is written.
    EXPECT_EQ(Run(main, (dir_ / "out.prg").string()).first, 0);
}

} // namespace
