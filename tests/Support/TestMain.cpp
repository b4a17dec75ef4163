/*
 * Moves the process to private folders, then runs the tests and exits with GoogleTest's result.
 */
#include "tests/Support/TestSupport.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    NBTest::isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
