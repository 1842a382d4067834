#include "Logging/LogMasking.h"

#include <gtest/gtest.h>

using tonaric::maskCredentials;

TEST(LogMasking, CredentialValuesAreMaskedWhereverTheyStandAndTheAddressKeepsItsShape) {
    const std::pair<const char*, const char*> cases[] = {
        // first item: its "?" stays, so the address still reads as one
        {"POST http://h/rest/ping.view?u=bob&v=1.16.1", "POST http://h/rest/ping.view?u=***&v=1.16.1"},
        // middle item
        {"GET http://h/rest/x.view?v=1&p=secret&c=app", "GET http://h/rest/x.view?v=1&p=***&c=app"},
        // last item, also before more text and before a fragment
        {"GET http://h/rest/x.view?v=1&p=secret", "GET http://h/rest/x.view?v=1&p=***"},
        {"GET http://h/x?v=1&t=abc ==> error 40", "GET http://h/x?v=1&t=*** ==> error 40"},
        {"http://h/x?p=enc:7365#top", "http://h/x?p=***#top"},
        // the usual token triple in a row
        {"http://h/x?u=bob&t=26719a&s=c19b2d&v=1.16&c=tn", "http://h/x?u=***&t=***&s=***&v=1.16&c=tn"},
        {"http://h/x?v=1&u=bob&t=26719a&s=c19b2d", "http://h/x?v=1&u=***&t=***&s=***"},
        // any case, long names, empty values
        {"http://h/x?a=1&T=abc&b=2", "http://h/x?a=1&T=***&b=2"},
        {"http://h/x?a=1&Password=x&httpBasicPassword=y&TOKEN=z&Salt=", "http://h/x?a=1&Password=***&httpBasicPassword=***&TOKEN=***&Salt=***"},
        // names that merely start like a secret stay
        {"http://h/x?size=300&type=a&user=b&pass=c", "http://h/x?size=300&type=a&user=b&pass=c"},
        {"no query here & t is a letter", "no query here & t is a letter"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(maskCredentials(in), out) << in;
}

TEST(LogMasking, UserInfoOfAddressesIsReplaced) {
    const std::pair<const char*, const char*> cases[] = {
        {"GET https://bob:s3cret@music.example:4040/rest", "GET https://user:pass@music.example:4040/rest"},
        {"stream http://a%40b:p%3Aw@h/x and http://c:d@h2/y", "stream http://user:pass@h/x and http://user:pass@h2/y"},
        {"http://bob:pa@ss@host/", "http://user:pass@host/"},  // a bare "@" in the password
        {"http://tokenonly@host/", "http://user:pass@host/"},
        {"http://host:4040/rest?x=mail@example.com", "http://host:4040/rest?x=mail@example.com"},
        {"//a:b@", "//user:pass@"},
        {"nothing to hide", "nothing to hide"},
        {"http://", "http://"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(maskCredentials(in), out) << in;
}

TEST(LogMasking, BothStepsTogether) {
    EXPECT_EQ(maskCredentials("[E] POST https://bob:pw@h/rest/getUser.view?u=bob&p=enc:736563726574&v=1.16.1 ==> -1001"),
              "[E] POST https://user:pass@h/rest/getUser.view?u=***&p=***&v=1.16.1 ==> -1001");
}
