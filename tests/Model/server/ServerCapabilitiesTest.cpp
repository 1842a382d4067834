/*
 * Checks how a server's API level and its replies turn into capability flags, and how user and
 * licence records are read from parsed replies. The capability tests start from the row chosen for
 * an API level, then let a variant name and version change the flags, either directly on the
 * capabilities object or through a harvester client that is fed JSON replies. The record tests
 * build small JSON or XML texts and check the parsed fields, including missing ones. Cases sit in
 * tables, and each assertion in a table loop prints enough of its case to find it, or checks a
 * constant.
 */
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/ServerCapabilities.h"
#include "Model/server/SubsonicUser.h"

#include "ServerFixture.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Xml.h"

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;

namespace {

class CapabilitiesTest : public test::ServerFixture {};

// Null capabilities read as default flags, so a failed lookup shows up as a flag mismatch and not
// as a null dereference.
ServerCapabilityFlags flagsOf(const SubsonicServerCapabilities::Ptr& c) { return c ? c->flags : ServerCapabilityFlags{}; }

}  // namespace

TEST(ServerCapabilityRows, RowsByApiLevel) {
    struct Case {
        std::optional<std::string> level;
        // Held as a factory and not as an object, so the loop builds a row of its own and compares
        // flags, not pointers.
        SubsonicServerCapabilities::Ptr (*row)();  // nullptr: no capabilities
        std::string version;
        std::optional<std::string> compatible;
    };
    // A level that matches a row exactly has a plain version and no compatible server. One that
    // falls between rows takes the row below it, with "~" before the version: 1.15.7 uses the 6.1
    // row of level 1.15.0. Levels below 1.8.0, a missing level and the two-part "1.16" get no row
    // at all.
    const Case cases[] = {
        {"1.16.1", SubsonicServerCapabilities::subsonic614, "6.1.4", std::nullopt},
        {"1.16.2", SubsonicServerCapabilities::subsonic614, "~6.1.4", "Subsonic 6.1.4/1.16.1"},
        {"1.16.0", SubsonicServerCapabilities::subsonic612, "6.1.2", std::nullopt},
        {"1.15.7", SubsonicServerCapabilities::subsonic61, "~6.1/6.1.1", "Subsonic 6.1/6.1.1/1.15.0"},
        {"1.13.0", SubsonicServerCapabilities::subsonic53, "5.3", std::nullopt},
        {"1.10.2", SubsonicServerCapabilities::subsonic49, "4.9", std::nullopt},
        {"1.9.0", SubsonicServerCapabilities::subsonic48, "4.8", std::nullopt},
        {"1.8.0", SubsonicServerCapabilities::subsonic47, "4.7", std::nullopt},
        {"1.7.0", nullptr, "", std::nullopt},
        {"1.16", nullptr, "", std::nullopt},
        {std::nullopt, nullptr, "", std::nullopt},
    };
    for (const Case& k : cases) {
        auto c = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel(k.level);
        std::string name = k.level.value_or("(none)");
        // Must come before the checks below, which call row and dereference the level; both may be
        // empty in these cases.
        if (!k.row) {
            EXPECT_EQ(c, nullptr) << name;
            continue;
        }
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(c->flags, k.row()->flags) << name;
        EXPECT_EQ(c->version(), k.version) << name;
        EXPECT_EQ(c->apiLevel(), *k.level) << name;
        EXPECT_EQ(c->compatibleServer(), k.compatible) << name;
        EXPECT_EQ(c->variant(), "Subsonic");
        EXPECT_EQ(c->variantId(), 0u);
    }
    // The rows grow feature by feature.
    auto r47 = SubsonicServerCapabilities::subsonic47(), r48 = SubsonicServerCapabilities::subsonic48();
    auto r53 = SubsonicServerCapabilities::subsonic53(), r612 = SubsonicServerCapabilities::subsonic612();
    // The loop above compares rows with their own factories, so it can't notice a wrong flag
    // inside a factory. These checks name some flags outright.
    EXPECT_FALSE(r47->flags.genresAPI);
    EXPECT_TRUE(r48->flags.genresAPI && r48->flags.bookmarksAPI && r48->flags.getInternetRadioAPI);
    EXPECT_TRUE(r53->flags.authByMd5OfPassworAndSalt && r53->flags.similarSongs && !r53->flags.albumInfo);
    EXPECT_TRUE(r612->flags.internetRadioAPI && r612->flags.scanStatus && r612->flags.clientsideAlbumPlayCount);
}

TEST(ServerCapabilityRows, InWordsForAPerson) {
    // What a supysonic server of API 1.10.2 gets: the 4.9 row, under no variant of its own.
    auto c = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel("1.10.2");
    ASSERT_TRUE(c);
    // This name leaves the row as it was: the first line still says "Subsonic", with no "treated
    // as" part.
    c->updateVariant("supysonic");
    const std::string words = c->describedInWords();
    // Cuts the text at the first line break, so just the headline is compared.
    EXPECT_EQ(words.substr(0, words.find('\n')), "Server: Subsonic 4.9 (API 1.10.2)");
    EXPECT_NE(words.find("\nSupports: folders, genres, podcasts, "), std::string::npos) << words;
    EXPECT_NE(words.find("\nLacks: token authentication, "), std::string::npos) << words;
    EXPECT_EQ(words.find("0x"), std::string::npos) << "no object addresses: " << words;
    EXPECT_EQ(words.find(" = "), std::string::npos) << "no flag names: " << words;
    // A level between rows, and a variant of its own, say which row they are treated as.
    auto between = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel("1.16.2");
    ASSERT_TRUE(between);
    EXPECT_NE(between->describedInWords().find("(API 1.16.2), treated as Subsonic 6.1.4/1.16.1\n"), std::string::npos)
        << between->describedInWords();
    auto navidrome = SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel("1.16.1");
    ASSERT_TRUE(navidrome);
    navidrome->updateVariant("navidrome");
    navidrome->updateVariantVersion("0.49.3");
    // The same level without a variant has no compatible server, as the row table shows for
    // 1.16.1. The "treated as" part here therefore comes from the variant.
    EXPECT_EQ(navidrome->describedInWords().substr(0, navidrome->describedInWords().find('\n')),
              "Server: navidrome 0.49.3 (API 1.16.1), treated as Subsonic 6.1.4/1.16.1");
}

TEST(ServerCapabilityRows, VersionComparison) {
    struct Case {
        std::optional<std::string> version;
        std::string low, high;
        bool between;
    };
    // The range includes low and excludes high. Parts compare as numbers, so 1.10 lies above 1.9
    // and "01.10" equals 1.10, and a shorter version sorts lower, which puts 1.16 below 1.16.0. A
    // bracketed suffix does no harm, 99999 serves as an open upper end, and a missing version is
    // in no range, not even one from 0.
    const Case cases[] = {
        {"1.16", "1.15.0", "1.16", false},  {"1.16", "1.16.0", "1.16.1", false},
        {"1.10", "1.9", "1.11", true},      {"0.53.3 (a1b2c3)", "0.47", "99999", true},
        {"0.40.0", "0.47", "99999", false}, {std::nullopt, "0", "99999", false},
        {"1.2.0", "1.2.0", "99999", true},  {"01.10", "1.10", "1.11", true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SubsonicServerCapabilities::isVersionBetween(k.version, k.low, k.high), k.between)
            << k.version.value_or("(none)") << " in [" << k.low << ", " << k.high << ")";
}

TEST_F(CapabilitiesTest, VariantsAndTheirVersionsAdaptTheFlags) {
    struct Case {
        std::string name;
        std::string apiLevel;
        // All go to the same client, so a case can show what is remembered from one reply to the
        // next.
        std::vector<std::string> replies;  // members of "subsonic-response", in order
        std::uint64_t variantId;
        std::string variant;
        // the expected flags: the API level's row with this change
        std::function<void(ServerCapabilityFlags&)> adapt;
    };
    // The lambdas for navidrome and funkwhale call the real adapt methods, so those cases test
    // which method a version selects, not what it changes: 0.53.3 takes the 0.47.0 one, 0.40.0 the
    // 0.9.1 one. Booksonic must survive a second reply that says only "airsonic", and gonic loses
    // its radio flags once a version arrives in a later reply. The first literal needs the x
    // delimiter because its text contains a bracket followed by a quote, which would end a plain
    // raw string.
    const Case cases[] = {
        {"navidrome new", "1.16.1", {R"x("type":"navidrome","serverVersion":"0.53.3 (13af8ed4)")x"}, 8, "navidrome",
         [](ServerCapabilityFlags& f) { SubsonicServerCapabilities c; c.flags = f; f = c.adaptToNavidrome_0_47_0().flags; }},
        {"navidrome old", "1.16.1", {R"("type":"navidrome","serverVersion":"0.40.0")"}, 8, "navidrome",
         [](ServerCapabilityFlags& f) { SubsonicServerCapabilities c; c.flags = f; f = c.adaptToNavidrome_0_9_1().flags; }},
        {"funkwhale 1.1", "1.16.0", {R"("type":"funkwhale","funkwhaleVersion":"1.1.0")"}, 6, "funkwhale",
         [](ServerCapabilityFlags& f) { SubsonicServerCapabilities c; c.flags = f; f = c.adaptToFunkwhale017().flags; }},
        {"funkwhale 1.2.5", "1.16.0", {R"("type":"funkwhale","funkwhaleVersion":"1.2.5")"}, 6, "funkwhale",
         [](ServerCapabilityFlags& f) { SubsonicServerCapabilities c; c.flags = f; f = c.adaptToFunkwhale1_2_0().flags; }},
        {"booksonic stays", "1.15.0", {R"("type":"airsonic","booksonic":true)", R"("type":"airsonic")"}, 7, "booksonic",
         [](ServerCapabilityFlags&) {}},
        {"gonic without version", "1.15.0", {R"("type":"gonic")"}, 9, "gonic", [](ServerCapabilityFlags&) {}},
        {"gonic with version", "1.15.0", {R"("type":"gonic")", R"("gonicVersion":"0.15.0")"}, 9, "gonic",
         [](ServerCapabilityFlags& f) { f.internetRadioAPI = f.getInternetRadioAPI = false; }},
        {"plain", "1.16.1", {R"("other":1)"}, 0, "Subsonic", [](ServerCapabilityFlags&) {}},
    };
    for (const Case& k : cases) {
        auto client = MediaHarvesterSubsonic::create(server);
        client->setApiLevel(k.apiLevel);
        // Each entry holds bare members, which are wrapped here into a full reply after "status".
        for (const std::string& members : k.replies)
            client->updateSubsonicVariantFromServerResponse(
                platform::parseJson(R"({"subsonic-response":{"status":"ok",)" + members + "}}"));
        auto caps = client->subsonicServerCapabilities();
        ASSERT_TRUE(caps) << k.name;
        EXPECT_EQ(caps->variantId(), k.variantId) << k.name;
        EXPECT_EQ(caps->variant(), k.variant) << k.name;
        EXPECT_EQ(caps->friendlyName(), k.variant) << k.name;
        // Starts from a fresh row and not from the client's object, whose flags may already be
        // adapted; adapt then edits this copy in place.
        auto expected = flagsOf(SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel(k.apiLevel));
        k.adapt(expected);
        EXPECT_EQ(caps->flags, expected) << k.name;
    }
}

TEST_F(CapabilitiesTest, AnUnknownVariantKeepsOneCapabilitiesObject) {
    auto client = MediaHarvesterSubsonic::create(server);
    client->setApiLevel("1.16.1");
    client->updateSubsonicVariantFromServerResponse(platform::parseJson(R"({"subsonic-response":{"type":"mystery"}})"));
    auto first = client->subsonicServerCapabilities();
    // Compares pointers, so asking twice must give the same object and not just an equal one. The
    // unknown name is kept by the client, while the capabilities go on reporting "Subsonic".
    EXPECT_EQ(client->subsonicServerCapabilities(), first);
    EXPECT_EQ(first->variant(), "Subsonic");
    EXPECT_EQ(client->subsonicVariant(), "mystery");
    // A new API level does make a new one.
    client->setApiLevel("1.15.0");
    EXPECT_NE(client->subsonicServerCapabilities(), first);
    // No API level known: no capabilities, every gate shut but the ungated.
    auto other = createMediaProviderNamed(*ctx, "Other", 1);
    auto fresh = MediaHarvesterSubsonic::create(other);
    EXPECT_EQ(fresh->subsonicServerCapabilities(), nullptr);
    // Both gates are asked while the capabilities are null, so gateOpen has to cope with that
    // before it looks at a flag.
    EXPECT_FALSE(fresh->gateOpen(SubsonicView::getGenres));
    EXPECT_TRUE(fresh->gateOpen(SubsonicView::getArtists));
}

TEST(SubsonicUserRecord, RolesFromJsonBooleansAndXmlTexts) {
    Value json = platform::parseJson(R"({"user":{"username":"ann","email":"a@x","adminRole":true,"jukeboxRole":false,
        "streamRole":1,"podcastRole":0,"folder":[1,3]}})")["user"];
    platform::Error error;
    // XML carries roles as text, "true" or "1", where the JSON has booleans and numbers. The two
    // folder elements must count like the JSON array of two.
    Value xml = platform::parseXmlDictionary(
        R"(<r><user username="ann" email="a@x" adminRole="true" jukeboxRole="false" streamRole="1" podcastRole="0"><folder>1</folder><folder>3</folder></user></r>)",
        &error)["r"]["user"];
    // Stops here with the parser's message, before a failed parse could show up as a row of wrong
    // fields below.
    ASSERT_TRUE(xml.isDictionary()) << error.description();
    for (const Value& dict : {json, xml}) {
        auto u = SubsonicUser::newSubsonicUserFromDict(dict);
        EXPECT_EQ(u->username(), "ann");
        EXPECT_EQ(u->email(), "a@x");
        EXPECT_TRUE(u->adminRole());
        EXPECT_FALSE(u->jukeboxRole());
        EXPECT_TRUE(u->streamRole());
        EXPECT_FALSE(u->podcastRole());
        EXPECT_FALSE(u->downloadRole());  // missing
        EXPECT_EQ(u->foldersAllowed().size(), 2u);
        // The match includes the padding and the line break, so a change to the column width of
        // the description breaks it.
        EXPECT_NE(u->description().find("  adminRole         = 1\n"), std::string::npos) << u->description();
    }
    // A null value still gives a user object, with an empty name and roles off, so the result can
    // be used without a null check.
    auto none = SubsonicUser::newSubsonicUserFromDict(Value());
    EXPECT_EQ(none->username(), "");
    EXPECT_FALSE(none->adminRole());
}

TEST(SubsonicUserRecord, LicenceExpiry) {
    struct Case {
        std::string members;
        bool exists;
        bool valid;
        std::optional<platform::Date> expires;
    };
    // Without an expiry date, a valid licence never runs out (distantFuture) and an invalid one
    // has no date. The text "true" counts as valid. The date is in seconds since 1970: 1893456000
    // for the start of 2030, plus 86400 for one day and 11045 for 03:04:05, gives 1893553445.
    const Case cases[] = {
        {R"("license":{"valid":true,"email":"x@y"})", true, true, platform::Date::distantFuture()},
        {R"("license":{"valid":false})", true, false, std::nullopt},
        {R"("license":{"valid":"true","licenseExpires":"2030-01-02T03:04:05Z"})", true, true,
         platform::Date(1893553445.0)},
        {R"("other":{})", false, false, std::nullopt},
    };
    for (const Case& k : cases) {
        // Takes the whole reply and finds the licence under "subsonic-response" itself, unlike the
        // user record, which is handed the inner dictionary.
        auto l = SubsonicServerLicense::newWithDictionary(
            platform::parseJson(R"({"subsonic-response":{"status":"ok",)" + k.members + "}}"));
        ASSERT_EQ(l != nullptr, k.exists) << k.members;
        // Reached with null only when the case expects no licence; an unexpected null has already
        // ended the test at the assertion.
        if (!l) continue;
        EXPECT_EQ(l->valid(), k.valid) << k.members;
        EXPECT_EQ(l->licenseExpires(), k.expires) << k.members;
    }
}
