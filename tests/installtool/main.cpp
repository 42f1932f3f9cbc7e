// The forms run on the offscreen platform; the test thread is the GUI thread.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>

#include "../support/private_runtime_dir.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static const PrivateRuntimeDir runtimeDir;
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
