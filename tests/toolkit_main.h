// The main() of a test program that uses the toolkit's base library: its own user folders, then
// GoogleTest, with the toolkit initialised while the tests run.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char** argv)
{
    testsupport::useTemporaryUserFolders();
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    return RUN_ALL_TESTS();
}
