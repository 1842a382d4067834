/*
 * Checks that an error matches only when domain and code both agree, and that its description
 * joins the two.
 */
#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

TEST(Error, IdentifiesByDomainAndCode) {
    platform::Error e("NSURLErrorDomain", -1001);
    EXPECT_TRUE(e.is("NSURLErrorDomain", -1001));
    EXPECT_FALSE(e.is("NSURLErrorDomain", -1004));
    EXPECT_FALSE(e.is("MediaHarvesterError", -1001));
    EXPECT_EQ(e.description(), "NSURLErrorDomain -1001");
}
