// A library loaded on first use: its functions are reached through the loaded file, and what
// cannot be reached is named.
#include "platform/foundation/RuntimeLibrary.h"

#include <gtest/gtest.h>

namespace {

const platform::RuntimeLibrary& mathLibrary() {
    static const platform::RuntimeLibrary library("libm.so.6", "no cosine can be taken");
    return library;
}

}  // namespace

TEST(RuntimeLibrary, AFunctionOfALoadedLibraryIsCalledThroughIt) {
    ASSERT_TRUE(mathLibrary().loaded()) << mathLibrary().error();
    EXPECT_EQ(mathLibrary().error(), "");
    auto cosine = reinterpret_cast<double (*)(double)>(mathLibrary().function("cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_DOUBLE_EQ(cosine(3.141592653589793), -1.0);
}

TEST(RuntimeLibraryDeathTest, WhatCannotBeReachedIsNamedAndEndsTheProgram) {
    platform::RuntimeLibrary missing("libtonaric-nonexistent.so.1", "nothing can be done");
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error().find("cannot load libtonaric-nonexistent.so.1: "), std::string::npos) << missing.error();
    EXPECT_DEATH(missing.function("anything"), "cannot load libtonaric-nonexistent\\.so\\.1: .*, so nothing can be done");
    EXPECT_DEATH(mathLibrary().function("tonaric_no_such_function"),
                 "libm\\.so\\.6 has no function tonaric_no_such_function, so no cosine can be taken");
}
