// The generator's tests need a QApplication for the dialogs; it runs on the
// offscreen platform, set before the application exists.

#include <gtest/gtest.h>

#include <QApplication>

#include "../support/private_runtime_dir.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static const PrivateRuntimeDir runtimeDir;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
