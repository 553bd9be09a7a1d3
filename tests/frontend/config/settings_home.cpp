// Every test of the front end runs with a settings folder of its own: a board that goes
// writes "Ombrel.conf" when its record changed, and that must never reach the user's
// real settings, nor one test's file another test. The home folder, where the documents
// folder is without a desktop's user folders, is the test's own too: quick snapshots and
// screenshots land there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/util/temp_folder.h"

namespace {

class TSettingsHome : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TTempFolder>();
        ASSERT_TRUE(folder_->Ok());
        setenv("XDG_CONFIG_HOME", folder_->Path().c_str(), 1);
        setenv("HOME", folder_->Path().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TTempFolder> folder_;
};

const ::testing::Environment* const kSettingsHome =
    ::testing::AddGlobalTestEnvironment(new TSettingsHome);

} // namespace
