// The values a play link's items take: a value the player would misread is refused with a
// reason naming the item, before anything plays.
#include <gtest/gtest.h>

#include "DeepLinks/DeepLinkGrammar.h"

namespace tonaric::deeplink {
namespace {

TEST(DeepLinkGrammarTest, YearSpansAndCountsThePlayerWouldMisreadAreRefusedNamingTheItem) {
    struct Case {
        const char* query;
        const char* problem;  // nullptr: taken
    };
    const Case cases[] = {
        {"years=1990", nullptr},
        {"years=1990-1999", nullptr},
        {"years=1990-", nullptr},
        {"years=-1999", nullptr},
        {"years=1999-1990", nullptr},
        // a word would read as year 0, that is every year of the library
        {"years=abc", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"abc\""},
        {"years=abc-def", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"abc-def\""},
        {"years=1990-x", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"1990-x\""},
        {"years=", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"\""},
        {"years=-", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"-\""},
        {"years=1990-1995-1999", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"1990-1995-1999\""},
        {"years=0", "years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"0\""},
        {"random=songs", nullptr},
        {"random=songs,20", nullptr},
        {"random=songs,0", nullptr},
        {"newest=albums,100000", nullptr},  // more than the most a link takes: the most
        {"random=songs,abc", "the count of random is a whole number (0 for the usual count), not \"abc\""},
        {"random=songs,", "the count of random is a whole number (0 for the usual count), not \"\""},
        {"favourite=albums,2.5", "the count of favourite is a whole number (0 for the usual count), not \"2.5\""},
        {"random=songs,-3", "the count of random cannot be negative (-3)"},
        {"cached=songs,-1", "the count of cached cannot be negative (-1)"},
    };
    for (const auto& c : cases) {
        const auto problem = linkProblem(std::string("tonaricapp://play?") + c.query);
        if (c.problem) {
            EXPECT_EQ(problem.value_or("(taken)"), c.problem) << c.query;
        } else {
            EXPECT_FALSE(problem) << c.query << ": " << problem.value_or("");
        }
    }
}

}  // namespace
}  // namespace tonaric::deeplink
