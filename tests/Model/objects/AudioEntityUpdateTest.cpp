/*
 * Checks how AudioEntity takes over server records: which keys feed which attribute, what an
 * absent or odd value does, and when updateFromDict reports a change. A record is written as JSON
 * text, parsed with fromJson and in many tests also passed through xmlShaped, so that both reply
 * forms are held to the same expectations. Items come from newItem and begin with a creation date
 * in the distant future, which matters wherever dates are compared. Playlists, bookmarks and media
 * folders have update calls of their own, tested towards the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFixture.h"
#include "Model/objects/ServerRecords.h"
#include "platform/foundation/DateFormat.h"

namespace tonaric {
namespace {

using platform::Value;
using test::fromJson;
using test::xmlShaped;

// Several values come out of the update in another form: the entity in the title is decoded, the
// path is lower-cased and the bookmark position goes from milliseconds to seconds. A value changed
// here needs its expectation changed in the song test, while the repeated-update test uses the
// record without naming any value.
const char* kSong = R"({
  "id": "300", "parent": "30", "isDir": false, "title": "Come Together &amp; More",
  "album": "Abbey Road", "artist": "The Beatles", "track": 1, "year": 1969, "genre": "Rock",
  "coverArt": "al-30", "size": 8421376, "contentType": "audio/mpeg", "suffix": "mp3",
  "duration": 259, "bitRate": 320, "path": "The Beatles/Abbey Road/01 Come Together.mp3",
  "playCount": 7, "discNumber": 1, "created": "2020-03-01T10:00:00.000Z", "albumId": "30",
  "artistId": "3", "type": "music", "starred": "2021-06-01T08:00:00Z", "bookmarkPosition": 90500
})";

class AudioEntityUpdate : public test::LibraryFixture {
protected:
    // A new item of the type, as the factories make it (dated the distant future).
    AudioEntity& newItem(AudioEntityType type) {
        keep_.push_back(insert(type));
        return *keep_.back();
    }

private:
    // Keeps the items alive for the length of a test, so the references handed out by newItem stay
    // valid. When the vector grows it moves the pointers, not the items they point to, so a test
    // may hold two references at once.
    std::vector<AudioEntity::Ptr> keep_;
};

// The parsed result is dereferenced unchecked, so only valid ISO 8601 text may be passed. The "not
// a date" text of the creation date cases goes into a record and not through here.
platform::Date date(const char* iso) { return *platform::parseIso8601(iso); }

// Every stored attribute, for comparing two items.
std::vector<platform::AttributeValue> snapshot(const AudioEntity& e) {
    // Position i holds the attribute with enum value i, so two snapshots compare attribute by
    // attribute. This relies on the enum running from 0 without gaps up to count_; an attribute
    // added before count_ is then included with no change here.
    std::vector<platform::AttributeValue> out;
    for (int i = 0; i < static_cast<int>(AudioEntityAttribute::count_); ++i)
        out.push_back(e.primitive(static_cast<AudioEntityAttribute>(i)));
    return out;
}

// Runs a check on an item updated from the JSON form and from the XML form of one record.
void inBothShapes(const char* json, const std::function<void(const Value&, const char*)>& check) {
    // The check may run twice, once per shape, so it has to make its own item: state left by the
    // JSON pass would otherwise influence the XML pass. The NUL search further down looks at the
    // raw text, where the escape is still six ordinary characters.
    Value record = fromJson(json);
    // A fatal assertion leaves only this helper, not the test that called it. A text that does not
    // parse to a dictionary is reported and its check skipped, while the caller goes on.
    ASSERT_TRUE(record.isDictionary()) << json;
    check(record, "json");
    // XML cannot carry NUL characters: such records exist only as JSON
    if (std::string_view(json).find("\\u0000") == std::string_view::npos) check(xmlShaped(record), "xml");
}

TEST_F(AudioEntityUpdate, SongFromJsonAndXmlGivesTheSameItem) {
    AudioEntity& fromJ = newItem(AudioEntityTypeTrack);
    AudioEntity& fromX = newItem(AudioEntityTypeTrack);
    Value record = fromJson(kSong);
    EXPECT_TRUE(fromJ.updateFromDict(record));
    EXPECT_TRUE(fromX.updateFromDict(xmlShaped(record)));
    // Once all stored attributes agree, the single checks below on the JSON item speak for the XML
    // item too.
    EXPECT_EQ(snapshot(fromJ), snapshot(fromX));

    // The sorting and index forms are made from the decoded title: sorting uses lower case, and
    // the index takes the first letter as a capital, here "C".
    EXPECT_EQ(fromJ.nameValue(), "Come Together & More");
    EXPECT_EQ(fromJ.nameForSortingValue(), "come together & more");
    EXPECT_EQ(fromJ.nameForIndexValue(), "C");
    EXPECT_EQ(fromJ.durationValue(), 259);
    EXPECT_EQ(fromJ.trackNoValue(), 1);
    EXPECT_EQ(fromJ.yearValue(), 1969);
    EXPECT_EQ(fromJ.bitrateValue(), 320);
    EXPECT_EQ(fromJ.originalSizeValue(), 8421376);
    EXPECT_EQ(fromJ.relativePathValue(), "the beatles/abbey road/01 come together.mp3");
    // The folder id comes from the record's "parent" key; album and artist ids have keys of their
    // own.
    EXPECT_EQ(fromJ.folderIdValue(), "30");
    EXPECT_EQ(fromJ.albumIdValue(), "30");
    EXPECT_EQ(fromJ.artistIdValue(), "3");
    EXPECT_EQ(fromJ.artistNameValue(), "The Beatles");
    EXPECT_EQ(fromJ.albumNameValue(), "Abbey Road");
    EXPECT_EQ(fromJ.rawAudioContentTypeValue(), "audio/mpeg");
    EXPECT_EQ(fromJ.suffixValue(), "mp3");
    EXPECT_EQ(fromJ.mediaTypeValue(), "music");
    EXPECT_EQ(fromJ.playCountValue(), 7);
    // Positions are kept in whole seconds: 90500 / 1000 is 90.5, and the half second is dropped.
    EXPECT_EQ(fromJ.playbackPositionValue(), 90);  // 90500 ms
    EXPECT_EQ(fromJ.commentValue(), "");
    EXPECT_EQ(fromJ.childCountValue(), 0);
    // A new item's distant future date gives way to an earlier one, so the record's date is taken.
    // The ".000" fraction in the record makes no difference.
    EXPECT_EQ(fromJ.createdTime(), date("2020-03-01T10:00:00Z"));
    EXPECT_EQ(fromJ.starredDate(), date("2021-06-01T08:00:00Z"));
    EXPECT_EQ(fromJ.entityTypeFromServerMediaType(), AudioEntityTypeTrack);
}

TEST_F(AudioEntityUpdate, ASecondIdenticalUpdateIsNoChange) {
    const char* records[] = {
        kSong,
        R"({"id":"ep1","title":"Episode","status":"skipped","publishDate":"2019-05-02T00:00:00Z",
            "description":"About","streamId":"s1","genre":"Talk\u0000News","created":"2019-05-03T00:00:00Z"})",
        R"({"id":"9","name":"Station","streamUrl":"http://radio/x","homePageUrl":"radio.example"})",
        R"({"id":"1","name":"Artist","albumCount":3,"artistImageUrl":"http://img/a.jpg","starred":true})",
    };
    for (const char* json : records) {
        inBothShapes(json, [&](const Value& record, const char* shape) {
            AudioEntity& e = newItem(AudioEntityTypeTrack);
            EXPECT_TRUE(e.updateFromDict(record)) << shape << json;
            // The return value alone would not reveal an attribute altered silently, as a creation
            // date can be, so the whole state is compared as well.
            auto first = snapshot(e);
            EXPECT_FALSE(e.updateFromDict(record)) << shape << json;
            EXPECT_EQ(snapshot(e), first) << shape << json;
        });
    }
}

TEST_F(AudioEntityUpdate, TheEarliestCreationDateIsKept) {
    const struct {
        // An empty stored means the item has no creation date before the update; an empty expected
        // means it must still have none afterwards.
        std::optional<const char*> stored;
        const char* given;
        std::optional<const char*> expected;
    } cases[] = {
        {"2020-01-01T00:00:00Z", "2019-01-01T00:00:00Z", "2019-01-01T00:00:00Z"},  // earlier replaces
        {"2020-01-01T00:00:00Z", "2021-01-01T00:00:00Z", "2020-01-01T00:00:00Z"},  // later does not
        {std::nullopt, "2021-01-01T00:00:00Z", std::nullopt},                      // unset stays unset
        {"2020-01-01T00:00:00Z", "not a date", "2020-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        std::string json = std::string(R"({"name":"x","created":")") + c.given + "\"}";
        inBothShapes(json.c_str(), [&](const Value& record, const char* shape) {
            AudioEntity& e = newItem(AudioEntityTypeTrack);
            // Clears the distant future date a new item starts with. Left in place, it would turn
            // the unset case into one where the given date is earlier and replaces it.
            e.setCreatedTime(std::nullopt);
            if (c.stored) e.setCreatedTime(date(*c.stored));
            // These fields already equal what the record gives, so the date is the only thing left
            // that could count as a change, and the false below speaks for it alone.
            e.setNameAndSortingForms("x");
            e.setComment("");
            e.setChildCount(0);
            e.setGenre("");
            EXPECT_FALSE(e.updateFromDict(record)) << shape << ": a date is not a change";
            if (c.expected)
                EXPECT_EQ(e.createdTime(), date(*c.expected)) << shape << c.given;
            else
                EXPECT_FALSE(e.createdTime()) << shape;
        });
    }
    // Nothing has touched this item's distant future date, so even 2090 is earlier and is taken
    // over.
    AudioEntity& fresh = newItem(AudioEntityTypeAlbum);
    fresh.updateFromDict(fromJson(R"({"created":"2090-01-01T00:00:00Z"})"));
    EXPECT_EQ(fresh.createdTime(), date("2090-01-01T00:00:00Z"));
}

TEST_F(AudioEntityUpdate, Starring) {
    // a date text stars with that date, in both shapes
    inBothShapes(R"({"id":"1","starred":"2022-02-02T02:02:02Z"})", [&](const Value& record, const char* shape) {
        AudioEntity& e = newItem(AudioEntityTypeAlbum);
        EXPECT_TRUE(e.updateFromDict(record));
        EXPECT_EQ(e.starredDate(), date("2022-02-02T02:02:02Z")) << shape;
    });

    // the boolean true stars with the current time; false unstars
    AudioEntity& e = newItem(AudioEntityTypeTrack);
    platform::Date before = platform::Date::now();
    EXPECT_TRUE(e.updateFromDict(fromJson(R"({"starred":true})")));
    ASSERT_TRUE(e.starredDate());
    // The lower bound is rounded down so that a star time kept in whole seconds passes: if the
    // update began at 1000.7, a stored 1000 is accepted. The next check leaves 5 seconds for a
    // slow run.
    EXPECT_GE(e.starredDate()->secondsSince1970, std::floor(before.secondsSince1970));
    EXPECT_LE(e.starredDate()->timeIntervalSince(before), 5.0);
    // The update before this one already brought the other fields in line with a record that holds
    // nothing but the star, so the change reported here comes from the star being removed.
    EXPECT_TRUE(e.updateFromDict(fromJson(R"({"starred":false})")));
    EXPECT_FALSE(e.starredDate());

    // absent clears, except on artists and while the device's own change is unsent
    const struct {
        AudioEntityType type;
        bool changedLocally;
        bool cleared;
    } cases[] = {{AudioEntityTypeTrack, false, true},
                 {AudioEntityTypeArtist, false, false},
                 {AudioEntityTypeAlbum, true, false}};
    for (const auto& c : cases) {
        inBothShapes(R"({"id":"1"})", [&](const Value& record, const char* shape) {
            AudioEntity& item = newItem(c.type);
            item.setStarredDate(date("2022-01-01T00:00:00Z"));
            if (c.changedLocally) item.setFlag(AudioEntityFlagStarringChanged, true);
            // The result is not checked, because a new item may report a change for its other
            // fields whatever happens to the star.
            item.updateFromDict(record);
            EXPECT_EQ(!item.starredDate(), c.cleared) << shape << " type " << c.type;
        });
    }
}

TEST_F(AudioEntityUpdate, FieldRules) {
    // One rule per entry: before brings a new track into a known state, json is applied to it, and
    // then the return value and the outcome are checked.
    struct Case {
        const char* what;
        std::function<void(AudioEntity&)> before;
        const char* json;
        // What updateFromDict must return, which is not the same as whether anything was stored:
        // the publish date entry expects false although the item gains a date and the year 2018.
        bool changed;
        std::function<void(const AudioEntity&)> after;
    };
    // Entries that need one field to differ call this first and set that field afterwards; called
    // last, it would wipe the setting, such as the "old" comment. They hold the lambda by
    // reference, so it has to be declared ahead of the table and outlive it.
    auto prepared = [](AudioEntity& e) {
        // an item whose every compared field is already what an empty record gives
        e.setNameAndSortingForms("");
        e.setComment("");
        e.setChildCount(0);
        e.setGenre("");
    };
    // A bit rate of 320 is taken as kbps; 127997 is too large for that and becomes 127.997,
    // rounded to 128; 99999999999 ends at 32767, the largest signed 16-bit value. An albumCount of
    // 0 still beats a songCount of 12, so presence decides, not size. A name that is empty or
    // starts with a digit is indexed under "#". The entry without name keys sets its fields by
    // hand, because it needs an old name that the update then clears.
    const Case cases[] = {
        {"title empty, name used", prepared, R"({"title":"","name":"From Name"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.nameValue(), "From Name"); }},
        {"no name keys: empty name", [](AudioEntity& e) { e.setNameAndSortingForms("Old"); e.setComment(""); e.setChildCount(0); e.setGenre(""); },
         R"({"id":"1"})", true, [](const AudioEntity& e) { EXPECT_EQ(e.nameValue(), ""); EXPECT_EQ(e.nameForIndexValue(), "#"); }},
        {"genres use value", prepared, R"({"value":"Jazz","songCount":4,"albumCount":2})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.nameValue(), "Jazz"); EXPECT_EQ(e.childCountValue(), 2); }},
        {"duration 0 keeps", [&](AudioEntity& e) { prepared(e); e.setDuration(200); }, R"({"duration":0})", false,
         [](const AudioEntity& e) { EXPECT_EQ(e.durationValue(), 200); }},
        {"cover art absent keeps", [&](AudioEntity& e) { prepared(e); e.setCoverArt("c1"); }, R"({})", false,
         [](const AudioEntity& e) { EXPECT_EQ(e.coverArtValue(), "c1"); }},
        {"albumCount wins", prepared, R"({"albumCount":0,"songCount":12})", false,
         [](const AudioEntity& e) { EXPECT_EQ(e.childCountValue(), 0); }},
        {"songCount", prepared, R"({"songCount":12})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.childCountValue(), 12); }},
        {"playlist keeps its child count", [&](AudioEntity& e) { prepared(e); e.setEntityTypeValue(AudioEntityTypePlaylist); e.setChildCount(5); },
         R"({"songCount":12})", false, [](const AudioEntity& e) { EXPECT_EQ(e.childCountValue(), 5); }},
        {"NUL separated genres", prepared, R"({"genre":"Rock\u0000Pop\u0000Jazz"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.genreValue(), "Rock; Pop; Jazz"); }},
        {"genre absent keeps", [&](AudioEntity& e) { prepared(e); e.setGenre("Blues"); }, R"({})", false,
         [](const AudioEntity& e) { EXPECT_EQ(e.genreValue(), "Blues"); }},
        {"comment falls back to description", prepared, R"({"description":"About it"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.commentValue(), "About it"); }},
        {"no comment clears it", [&](AudioEntity& e) { prepared(e); e.setComment("old"); }, R"({})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.commentValue(), ""); }},
        {"bookmark position in ms", prepared, R"({"bookmarkPosition":90500})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.playbackPositionValue(), 90); }},
        {"home page gains a scheme", prepared, R"({"homePageUrl":"radio.example/x"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.homePageUrlValue(), "http://radio.example/x"); }},
        {"https home page unchanged", prepared, R"({"homePageUrl":"https://r.example"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.homePageUrlValue(), "https://r.example"); }},
        {"status skipped", prepared, R"({"status":"skipped"})", true,
         [](const AudioEntity& e) { EXPECT_TRUE(e.serverSideActionNeededValue()); }},
        {"status error", prepared, R"({"status":"error"})", true,
         [](const AudioEntity& e) { EXPECT_TRUE(e.serverSideActionNeededValue()); }},
        {"status completed", [&](AudioEntity& e) { prepared(e); e.setStatus("error"); e.setServerSideActionNeededValue(true); },
         R"({"status":"completed"})", true, [](const AudioEntity& e) { EXPECT_FALSE(e.serverSideActionNeededValue()); }},
        {"placeholder artist image dropped and cleared",
         [&](AudioEntity& e) { prepared(e); e.setCoverArtUrl("https://x.example/i/2a96cbd8b46e442fc41c2b86b821562f.png"); },
         R"({"artistImageUrl":"https://x.example/i/2a96cbd8b46e442fc41c2b86b821562f.png"})", true,
         [](const AudioEntity& e) { EXPECT_FALSE(e.coverArtUrl()); }},
        {"artist image", prepared, R"({"artistImageUrl":"https://img.example/a.jpg"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.coverArtUrlValue(), "https://img.example/a.jpg"); }},
        {"album as a record", prepared, R"({"album":{"name":"Inner"}})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.albumNameValue(), "Inner"); }},
        {"publish date gives the year", prepared, R"({"publishDate":"2018-07-04T12:00:00Z"})", false,
         [](const AudioEntity& e) { EXPECT_EQ(e.yearValue(), 2018); EXPECT_EQ(e.publishDate(), date("2018-07-04T12:00:00Z")); }},
        {"empty ids with unset ids: no change", prepared, R"({"artistId":"","albumId":"","parent":"","streamId":""})", false,
         [](const AudioEntity& e) { EXPECT_FALSE(e.artistId()); }},
        {"podcast media type", prepared, R"({"type":"podcast"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.entityTypeFromServerMediaType(), AudioEntityTypePodcastEpisode); }},
        {"video media type", prepared, R"({"type":"video"})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.entityTypeFromServerMediaType(), 0); }},
        {"bit rate in kbps", prepared, R"({"bitRate":320})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.bitrateValue(), 320); }},
        {"bit rate in bits per second (too large for kbps) is divided", prepared, R"({"bitRate":127997})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.bitrateValue(), 128); }},
        {"absurd bit rate is capped, never wrapped", prepared, R"({"bitRate":99999999999})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.bitrateValue(), 32767); }},
        {"negative bit rate is none", prepared, R"({"bitRate":-5})", false,
         [](const AudioEntity& e) { EXPECT_EQ(e.bitrateValue(), 0); }},
        {"a number as the name", prepared, R"({"name":1999})", true,
         [](const AudioEntity& e) { EXPECT_EQ(e.nameValue(), "1999"); EXPECT_EQ(e.nameForIndexValue(), "#"); }},
    };
    for (const Case& c : cases) {
        inBothShapes(c.json, [&](const Value& record, const char* shape) {
            AudioEntity& e = newItem(AudioEntityTypeTrack);
            // Runs on a new item for each shape, so the XML pass starts from the same state as the
            // JSON pass.
            c.before(e);
            EXPECT_EQ(e.updateFromDict(record), c.changed) << c.what << " (" << shape << ")";
            c.after(e);
        });
    }
}

TEST_F(AudioEntityUpdate, Conversions) {
    // A null value gives no text at all, which is not the same as an empty text.
    EXPECT_FALSE(AudioEntity::makeString(Value()));
    EXPECT_EQ(AudioEntity::makeString(Value(42)), "42");
    EXPECT_EQ(AudioEntity::makeString(Value(true)), "1");
    EXPECT_EQ(AudioEntity::makeString(Value("x")), "x");
    // Text is read as far as it is numeric, so "12abc" gives 12. A null value or an array gives 0,
    // and a fraction such as 2.5 is kept.
    EXPECT_EQ(AudioEntity::makeNumber(Value()), Value(0));
    EXPECT_EQ(AudioEntity::makeNumber(Value("12abc")), Value(12));
    EXPECT_EQ(AudioEntity::makeNumber(Value(2.5)), Value(2.5));
    EXPECT_EQ(AudioEntity::makeNumber(Value::array({1})), Value(0));
    // The length has to be given: built from the literal alone, the string would end at the NUL
    // and hold only "A".
    EXPECT_EQ(AudioEntity::fixupGenreName(std::string("A\0B", 3)), "A; B");
}

TEST_F(AudioEntityUpdate, PlaylistAttributes) {
    // The XML reply of a playlist carries "public" as the text "true": it stays public on
    // every load, exactly as the JSON boolean does.
    inBothShapes(R"({"id":"p1","owner":"ann","public":true,"changed":"2023-01-02T00:00:00Z"})",
                 [&](const Value& record, const char* shape) {
                     AudioEntity& p = newItem(AudioEntityTypePlaylist);
                     // Marked as loaded beforehand so that the update can be seen to take the mark
                     // away. It does so because the record's change time is new to this item; on
                     // the second load the time is the same and the mark stays.
                     p.setFullyLoadedValue(true);
                     std::string ann = "ann";
                     // Ownership comes from comparing the record's owner with the user name passed
                     // here, and "ann" matches.
                     p.updatePlaylistAttributesFromDict(record, &ann);
                     EXPECT_TRUE(p.isPublicPlaylist()) << shape;
                     EXPECT_TRUE(p.isOwnedPlaylist()) << shape;
                     EXPECT_EQ(p.changedTime(), date("2023-01-02T00:00:00Z"));
                     EXPECT_FALSE(p.fullyLoadedValue());
                     p.setFullyLoadedValue(true);
                     p.updatePlaylistAttributesFromDict(record, &ann);
                     EXPECT_TRUE(p.isPublicPlaylist()) << shape << " second load";
                     EXPECT_TRUE(p.fullyLoadedValue()) << shape << " same change time";
                 });
    inBothShapes(R"({"id":"p1","owner":"bob","public":false})", [&](const Value& record, const char* shape) {
        AudioEntity& p = newItem(AudioEntityTypePlaylist);
        // Both flags start out set, so the update has to clear them and cannot pass by leaving
        // them untouched. In the XML shape the text "false" must therefore be read as false, not
        // as true for being non-empty.
        p.setFlag(AudioEntityFlagPublic | AudioEntityFlagCurrentUserIsOwner, true);
        std::string ann = "ann";
        p.updatePlaylistAttributesFromDict(record, &ann);
        EXPECT_FALSE(p.isPublicPlaylist()) << shape;
        EXPECT_FALSE(p.isOwnedPlaylist()) << shape;
        // The call above cleared the flag, so it is set again to show that a null user name clears
        // it too.
        p.setFlag(AudioEntityFlagCurrentUserIsOwner, true);
        p.updatePlaylistAttributesFromDict(record, nullptr);
        EXPECT_FALSE(p.isOwnedPlaylist()) << shape << ": no user, not owned";
    });
    // Texts that count as true: a digit, a word, capitals, and a signed number after a space.
    const char* texts[] = {"1", "yes", "TRUE", " +7"};
    for (const char* t : texts) {
        // Each text gets a playlist of its own, since a public flag left by the one before would
        // hide a text that was read as false.
        AudioEntity& p = newItem(AudioEntityTypePlaylist);
        p.updatePlaylistAttributesFromDict(Value::dictionary({{"public", t}}), nullptr);
        EXPECT_TRUE(p.isPublicPlaylist()) << t;
    }
}

TEST_F(AudioEntityUpdate, BookmarkAttributes) {
    inBothShapes(R"({"created":"2020-01-01T00:00:00Z","changed":"2020-02-01T00:00:00Z","comment":"here"})",
                 [&](const Value& record, const char* shape) {
                     AudioEntity& b = newItem(AudioEntityTypeBookmark);
                     // With both dates given, the bookmark takes "changed" as its creation time: 1
                     // February, although 1 January is earlier. The earliest-date rule of
                     // updateFromDict does not choose between these two keys.
                     b.updateBookmarkAttributesFromDict(record);
                     EXPECT_EQ(b.createdTime(), date("2020-02-01T00:00:00Z")) << shape;
                     EXPECT_EQ(b.commentValue(), "here");
                 });
    AudioEntity& unset = newItem(AudioEntityTypeBookmark);
    // A bookmark without a creation date stays without one, as an item does in updateFromDict.
    unset.setCreatedTime(std::nullopt);
    unset.updateBookmarkAttributesFromDict(fromJson(R"({"created":"2020-01-01T00:00:00Z"})"));
    EXPECT_FALSE(unset.createdTime());
}

TEST_F(AudioEntityUpdate, MediaFolder) {
    AudioEntity& e = newItem(AudioEntityTypeTrack);
    // A null id leaves a new item's media folder unset, while an id passed by pointer is stored.
    e.updateMediaFolder(nullptr);
    EXPECT_FALSE(e.musicFolderId());
    std::string id = "2";
    e.updateMediaFolder(&id);
    EXPECT_EQ(e.musicFolderIdValue(), "2");
}

}  // namespace
}  // namespace tonaric
