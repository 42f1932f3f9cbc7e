// Loading a driver module: DriverEntry with its registry path, DriverUnload, and modules that fail.
#include <ksim/kernel.h>

#include <gtest/gtest.h>

namespace {

TEST(DriverLoader, LoadsTheModuleAndUnloadsIt) {
    ksim::Kernel kernel;
    ksim::Driver& driver = kernel.LoadDriver(KERNEL_TEST_DRIVER, "testmodule");
    EXPECT_EQ(driver.EntryStatus(), STATUS_SUCCESS);
    // \Registry\Machine\System\CurrentControlSet\Services\testmodule
    EXPECT_TRUE(kernel.LogContains("testmodule: entry with 62 characters of registry path"));
    EXPECT_EQ(kernel.UnloadDriver(driver), STATUS_SUCCESS);
    EXPECT_TRUE(kernel.LogContains("testmodule: unload ok"));
}

TEST(DriverLoader, AModuleThatCannotLoadIsReported) {
    ksim::Kernel kernel;
    EXPECT_THROW(kernel.LoadDriver("/nonexistent/driver.so", "missing"), std::runtime_error);
    EXPECT_THROW(kernel.LoadDriver(KERNEL_LIBRARY, "noentry"), std::runtime_error);  // no DriverEntry in it
}

}  // namespace
