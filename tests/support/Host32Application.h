#pragma once
// Test programs of the plug-in for 32-bit hosts: the program's one
// application object is that plug-in's (made for the whole run, in place of
// the one the common test main would make).
#include <memory>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/app/BaseGraphicsApplication.h"

bool VorlenTestWantsApplication()
{
    return false;
}

class Host32Application : public ::testing::Environment
{
public:
    void SetUp() override { app = std::make_unique<BaseGraphicsApplication>(argc, argv, true); }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "host32";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<BaseGraphicsApplication> app;
};

inline ::testing::Environment* const host32Application =
    ::testing::AddGlobalTestEnvironment(new Host32Application);
