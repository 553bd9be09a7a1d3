// "Save Current Disk" on the real machine: the built-in ROMs boot, a true 1541 on drive 8
// holds a blank disk made by cc1541, a program is SAVEd by the drive's own DOS, and the
// menu writes the disk through the save dialog; cc1541 then lists that program on it.

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/disk/disk64.h"
#include "tests/frontend/app/front_rig.h"
#include "tests/frontend/config/config_test_util.h"
#include "tests/util/temp_folder.h"

namespace CPU::front_test {
namespace {

class SaveDiskDrive : public FrontTest {
protected:
    void SetUp() override {
        FrontTest::SetUp();
        if (IsSkipped()) return;
        if (config_test::RunCaptured({"cc1541", "-h"}).exitCode < 0)
            GTEST_SKIP() << "cc1541 is not installed";
        if (!platform::HasBuiltinRom(platform::kRomDos1541)) {
            std::ifstream in(std::string(OMBREL_SHARED_DIR) +
                                 "/roms/dos1541-325302-01+901229-05.bin",
                             std::ios::binary);
            dos_.assign(std::istreambuf_iterator<char>(in), {});
            if (dos_.size() != 16384) GTEST_SKIP() << "no 1541 DOS ROM in ../shared/roms";
            platform::RegisterResource("rom", platform::kRomDos1541, dos_.data(), dos_.size());
            registered_ = true;
        }
        ASSERT_TRUE(folder_.Ok());
    }
    void TearDown() override {
        FrontTest::TearDown();
        if (registered_) platform::UnregisterResource("rom", platform::kRomDos1541);
    }

    std::string dos_;
    bool registered_ = false;
    TTempFolder folder_;
};

// Fast loading off: the drive's own DOS writes the file that the serial bus brings; on
// ("Compatible"): the KERNAL's traps put it onto the drive's disk.
TEST_F(SaveDiskDrive, AProgramSavedOnTheMachineIsOnTheDiskTheMenuWrites) {
    ASSERT_EQ(config_test::RunCaptured(
                  {"cc1541", "-q", "-n", "blank", "-i", "bl", folder_.File("blank.d64")})
                  .exitCode,
              0);
    BootToReady();
    for (const int32_t fastLoading : {0, 1}) {
        SCOPED_TRACE(fastLoading);
        board->Config().Record().SetValue(kIdFastLoading, fastLoading);
        board->Config().ApplyAll();
        CSFile blank(folder_.File16("blank.d64").c_str());
        ASSERT_TRUE(board->InsertDisk(&blank));
        ISerial* drive = board->GetDevice(8);
        ASSERT_NE(drive, nullptr);
        ASSERT_EQ(drive->GetType(), ISerial::kType1541);
        auto* disk = static_cast<Disk64*>(drive->Medium(ISerial::kMediumDisk));
        RunMs(2500); // the drive's own reset
        const std::string name = "MINE" + std::to_string(fastLoading);
        board->Typer().Type(("NEW\n10 REM SAVED ON THE DRIVE\nSAVE\"" + name + "\",8\n").c_str(),
                            0);
        // The drive writes the file, then the machine is back at the prompt.
        uint32_t waited = 0;
        for (; waited < 90000 && !(disk->IsDirty() && board->Typer().IsIdle()); waited += 100)
            RunMs(100);
        ASSERT_TRUE(disk->IsDirty()) << "the drive wrote nothing";
        RunMs(5000);

        board->KeyDown(0x78); // F9
        ASSERT_EQ(board->ActiveBoard(), &board->Config());
        board->recordFileDialogs = true;
        board->fileDialogs.clear();
        const std::string saved = "saved" + std::to_string(fastLoading);
        board->fileAnswer = folder_.File16(saved);
        board->Config().OnValueChanged(kIdSaveDisk, 0, nullptr);
        ASSERT_EQ(board->fileDialogs.size(), 1u);
        EXPECT_EQ(board->fileDialogs[0].offered, u"MyDisk.d64") << "a disk that came from a D64";
        EXPECT_STREQ(board->StatusText(), "Disk Saved");
        EXPECT_NE(board->ActiveBoard(), &board->Config());

        const config_test::tRun listing =
            config_test::RunCaptured({"cc1541", folder_.File(saved + ".d64")});
        ASSERT_EQ(listing.exitCode, 0);
        std::string lower = name;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(listing.output.find("\"" + lower + "\""), std::string::npos) << listing.output;
        EXPECT_NE(listing.output.find("blank"), std::string::npos) << listing.output;
        board->Cias().AttachSerialDevice(0, 8);
    }
}

} // namespace
} // namespace CPU::front_test
