#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

TEST (Processor, ConstructsAsStandalone)
{
    auto p = brimza::test::makeStandaloneProcessor();
    EXPECT_TRUE (p->isStandaloneApplication());
    EXPECT_EQ (p->getName(), "BrimzaPlugKORVANE");
}
