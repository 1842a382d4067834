/*
 * Checks how an entity's name becomes a sorting key and an index letter, and how entity types map
 * to names and flags. Names go in through setNameAndSortingForms or updateFromDict, and the
 * derived values are read back from the same entity. The set of ignored articles is shared through
 * static IgnoredArticles calls, so a test that replaces it depends on the fixture's TearDown to
 * put the initial set back.
 */
#include <gtest/gtest.h>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFixture.h"

namespace tonaric {
namespace {

struct SortCase {
    const char* name;  // as the server names it
    // With a leading article the key has two lines, the name without it and then the whole name,
    // both in lower case; otherwise it is just the lower-cased name.
    const char* key;
    // A string, since upper-casing one letter can give several characters, as ß gives SS. Names
    // that are empty or start with a blank, digit or punctuation fall under "#".
    const char* index;
};

class SortingTest : public test::LibraryFixture {
protected:
    void TearDown() override { IgnoredArticles::replace(IgnoredArticles::initial()); }
};

TEST_F(SortingTest, SortKeysAndIndexLettersWithTheInitialArticles) {
    // An article counts only as a whole word with something after it, so "Theatre" and a lone "A"
    // stay intact, and "the the" loses just the first word.
    const SortCase cases[] = {
        {"The Beatles", "beatles\nthe beatles", "B"},
        {"the the", "the\nthe the", "T"},
        {"Theatre", "theatre", "T"},
        {"A", "a", "A"},
        {"a ha", "ha\na ha", "H"},
        {"Los Lobos", "lobos\nlos lobos", "L"},
        {"Les Misérables", "misérables\nles misérables", "M"},
        {" The leading blank", " the leading blank", "#"},
        {"1999", "1999", "#"},
        {"!Action", "!action", "#"},
        {"éa", "éa", "É"},
        {"ßx", "ßx", "SS"},
        {"e\xCC\x81tude", "e\xCC\x81tude", "E\xCC\x81"},  // e + combining acute stays one letter
        {"", "", "#"},
        {"Ein Stück", "ein stück", "E"},
    };
    for (const auto& c : cases) {
        auto p = insert(AudioEntityTypeArtist);
        AudioEntity& e = *p;
        e.setNameAndSortingForms(c.name);
        EXPECT_EQ(e.nameValue(), c.name);
        EXPECT_EQ(e.nameForSortingValue(), c.key) << c.name;
        EXPECT_EQ(e.nameForIndexValue(), c.index) << c.name;
    }
}

TEST_F(SortingTest, ServerArticleListReplacesTheSet) {
    IgnoredArticles::replace(IgnoredArticles::parse("Der Die Das"));
    // Matching ignores case: the listed "Die" strips "die".
    EXPECT_EQ(stringForSortingAndSearching("die ärzte"), "ärzte\ndie ärzte");
    // The new list replaces the initial one instead of extending it, so "the" now stays.
    EXPECT_EQ(stringForSortingAndSearching("the beatles"), "the beatles");
    EXPECT_EQ(IgnoredArticles::current()->size(), 3u);
}

TEST_F(SortingTest, ChangedArticlesMakeTheNextUpdateReformTheKey) {
    auto p = insert(AudioEntityTypeArtist);
    AudioEntity& e = *p;
    auto record = platform::Value::dictionary({{"name", "Die Ärzte"}});
    EXPECT_TRUE(e.updateFromDict(record));
    EXPECT_EQ(e.nameForSortingValue(), "die ärzte");
    EXPECT_FALSE(e.updateFromDict(record));
    IgnoredArticles::replace(IgnoredArticles::parse("die"));
    // The record is the same as before, yet the update reports a change because the key is formed
    // again with the new articles.
    EXPECT_TRUE(e.updateFromDict(record));
    EXPECT_EQ(e.nameForSortingValue(), "ärzte\ndie ärzte");
    EXPECT_EQ(e.nameForIndexValue(), "Ä");
}

TEST_F(SortingTest, TypeNames) {
    // Zero and values beyond either end share one fallback name.
    EXPECT_EQ(stringForAudioEntityType(0), "Unknown");
    EXPECT_EQ(stringForAudioEntityType(20), "Unknown");
    EXPECT_EQ(stringForAudioEntityType(-1), "Unknown");
    EXPECT_EQ(stringForAudioEntityType(14), "LibrarySearchResults");
    EXPECT_EQ(stringForAudioEntityType(1), "Artist");
    EXPECT_EQ(stringForAudioEntityType(19), "RadioStation");
}

TEST_F(SortingTest, DescribingAnItem) {
    auto p = insert(AudioEntityTypeNone);
    AudioEntity& e = *p;
    const struct {
        AudioEntityType type;
        bool container, podcast;
    } cases[] = {
        {AudioEntityTypeArtist, true, false},       {AudioEntityTypeTrack, false, false},
        {AudioEntityTypeSymlink, false, false},     {AudioEntityTypePodcast, true, true},
        {AudioEntityTypePodcastEpisode, false, true}, {AudioEntityTypeBookmark, false, false},
        {AudioEntityTypeRadioStation, false, false}, {AudioEntityTypeGenre, true, false},
        {AudioEntityTypeRoot, true, false},
    };
    for (const auto& c : cases) {
        // One entity is retyped for each case, so both flags must follow the current type.
        e.setEntityTypeValue(static_cast<std::int16_t>(c.type));
        EXPECT_EQ(e.isTrackContainer(), c.container) << c.type;
        EXPECT_EQ(e.isPodcast(), c.podcast) << c.type;
    }
    e.setEntityTypeValue(AudioEntityTypeTrack);
    e.setProviderId("42");
    e.setName("Song");
    EXPECT_EQ(e.debugDescription(), "<AE 42: 'Song' (Track)>");
    EXPECT_FALSE(e.isAudioBook());
    // The answer follows the current genre: "Spoken Word" turns it on, and "Audiobooks" turns it
    // off again.
    e.setGenre("Spoken Word");
    EXPECT_TRUE(e.isAudioBook());
    e.setGenre("Audiobooks");
    EXPECT_FALSE(e.isAudioBook());
    // Inserted directly through the context, without a type, to read the defaults of unset
    // attributes.
    auto fresh = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
    AudioEntity& unset = *fresh;
    EXPECT_EQ(unset.durationValue(), 0);
    EXPECT_FALSE(unset.fullyLoadedValue());
    EXPECT_EQ(unset.entityTypeValue(), 0);
}

}  // namespace
}  // namespace tonaric
