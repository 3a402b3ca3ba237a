#ifndef TARNEX_TESTS_DOUBLES_OBJECTLEAKCHECK_H
#define TARNEX_TESTS_DOUBLES_OBJECTLEAKCHECK_H

#include <gtest/gtest.h>

#include "ModuleState.h"

// A fixture whose every test must end with as many live objects of the module as it began with.
class ObjectLeakCheck : public testing::Test {
protected:
    void SetUp() override { objectsAtStart = TheModuleState().activeObjectCount.load(); }
    void TearDown() override
    {
        EXPECT_EQ(objectsAtStart, TheModuleState().activeObjectCount.load())
            << "objects of the module left alive";
    }
    long LiveObjectsSinceStart() const
    {
        return TheModuleState().activeObjectCount.load() - objectsAtStart;
    }

private:
    long objectsAtStart = 0;
};

#endif
