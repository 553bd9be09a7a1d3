// Every test of the server program holds the machine-wide port lock while it runs: most
// of them start games on the fixed ports, and ctest gives each test a process of its own.

#include "tests/util/port_lock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TPortLockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { lock_ = std::make_unique<TMachinePortLock>(); }
    void TearDown() override { lock_.reset(); }

private:
    std::unique_ptr<TMachinePortLock> lock_;
};

const ::testing::Environment* const kPortLock =
    ::testing::AddGlobalTestEnvironment(new TPortLockEnvironment);

} // namespace
