/*
 * Checks that observers of a key path hear about changes anywhere along it. The small model below
 * chains an app to a player, a playlist and a track; the tests replace objects in the middle and
 * compare the recorded values with the expected sequence. Callbacks run inside the set call on the
 * setter's thread, so most results can be read straight afterwards. A registration lasts as long
 * as its token, and the last tests check this against dead roots and concurrent changes.
 */
#include "platform/foundation/Observable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct Track : Observable {
    // The string is the key that observe looks up, so it has to match the name used in key paths.
    Observed<std::string> title{this, "title"};
};

struct Playlist : Observable {
    Observed<std::shared_ptr<Track>> current{this, "current"};
    Observed<int> changeCount{this, "changeCount", 0};
};

struct Player : Observable {
    Observed<std::shared_ptr<Playlist>> playlist{this, "playlist"};
};

struct App : Observable {
    Observed<std::shared_ptr<Player>> audioPlayer{this, "audioPlayer"};
};

std::shared_ptr<Track> track(std::string title) {
    auto t = std::make_shared<Track>();
    // Set before the track is handed out, so no observer hears of this first title.
    t->title.set(std::move(title));
    return t;
}

std::shared_ptr<Playlist> playlistWith(std::shared_ptr<Track> current) {
    auto p = std::make_shared<Playlist>();
    p->current.set(std::move(current));
    return p;
}

// Records the title at "...current.title" for each call; "-" when the path is broken.
struct Recorder {
    std::vector<std::string> seen;
    Observable::Callback callback() {
        // Holds a plain pointer to the recorder, which therefore must stay in place and outlive
        // the token. The tests declare the recorder first, so it is destroyed last.
        return [this](const ObservedChange& change) {
            // Null when the change carries no string, as happens when an object on the path is
            // missing.
            const auto* title = change.value<std::string>();
            seen.push_back((change.isInitial ? "init:" : "") + (title ? *title : std::string("-")));
        };
    }
};

}  // namespace

TEST(Observation, InitialAndNewOptions) {
    Track t;  // not owned by a shared_ptr: observed through a plain pointer
    t.title.set("One");
    Recorder withInitial, plain;
    // Initial calls back before observe returns, so the first entry is there before the title is
    // set again.
    auto a = t.observe("title", ObserveOptions::Initial | ObserveOptions::New, withInitial.callback());
    std::vector<bool> hadValue;
    auto b = t.observe("title", [&](const ObservedChange& c) { hadValue.push_back(c.newValue.has_value()); });
    EXPECT_EQ(withInitial.seen, (std::vector<std::string>{"init:One"}));
    t.title.set("Two");
    t.title.set("Two");  // every set notifies
    // An equal value is not stored again and nobody is told, which is why the list below has Two
    // only twice.
    EXPECT_FALSE(t.title.setIfChanged("Two"));
    EXPECT_EQ(withInitial.seen, (std::vector<std::string>{"init:One", "Two", "Two"}));
    // One entry for each of the two sets. This observer did not ask for Initial, so it was not
    // called at registration.
    EXPECT_EQ(hadValue, (std::vector<bool>{false, false}));  // no value without New
}

TEST(Observation, ChainedKeyPathRebindsWhenAnIntermediateIsReplaced) {
    auto app = std::make_shared<App>();
    auto player = std::make_shared<Player>();
    auto oldTrack = track("Old");
    // The whole path is complete before anyone observes it, so the initial call already finds the
    // title.
    player->playlist.set(playlistWith(oldTrack));
    app->audioPlayer.set(player);

    Recorder rec;
    auto token = app->observe("audioPlayer.playlist.current.title",
                              ObserveOptions::New | ObserveOptions::Initial, rec.callback());
    oldTrack->title.set("Old 2");

    // Replace the player: the observer now follows the new player's playlist.
    auto newTrack = track("New");
    auto newPlayer = std::make_shared<Player>();
    newPlayer->playlist.set(playlistWith(newTrack));
    // Replacing an object in the middle counts as a change of the end value: the observer is
    // called once, with New.
    app->audioPlayer.set(newPlayer);
    // The old track and player are still alive through local pointers, so silence here shows that
    // the observer has really let go of them.
    oldTrack->title.set("ignored: no longer on the path");
    player->playlist.set(playlistWith(track("ignored too")));
    newTrack->title.set("New 2");

    // A missing object on the path gives an empty value, and the path heals when it returns.
    newPlayer->playlist.set(nullptr);
    // The track still exists, but with no playlist the path no longer leads to it.
    newTrack->title.set("ignored: playlist gone");
    newPlayer->playlist.set(playlistWith(track("Back")));

    // Traced: the initial call, a title set, the new player, a title set on its track, the
    // playlist removed, and a playlist put back.
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"init:Old", "Old 2", "New", "New 2", "-", "Back"}));

    token.reset();
    app->audioPlayer.set(player);
    newTrack->title.set("after reset");
    // Neither the replaced player nor the new title adds a seventh entry once the token is reset.
    EXPECT_EQ(rec.seen.size(), 6u);
}

TEST(Observation, ABCPathStopsWhenTheTokenIsDropped) {
    struct C : Observable {
        Observed<int> value{this, "value", 0};
    };
    struct B : Observable {
        Observed<std::shared_ptr<C>> c{this, "c"};
    };
    struct A : Observable {
        Observed<std::shared_ptr<B>> b{this, "b"};
    };
    A a;
    auto b1 = std::make_shared<B>();
    auto c1 = std::make_shared<C>();
    b1->c.set(c1);
    a.b.set(b1);
    std::vector<int> seen;
    {
        auto token = a.observe("b.c.value", ObserveOptions::New, [&](const ObservedChange& ch) {
            // A broken path would be recorded as -1, a value the test never sets.
            seen.push_back(ch.value<int>() ? *ch.value<int>() : -1);
        });
        c1->value.set(1);
        auto b2 = std::make_shared<B>();
        auto c2 = std::make_shared<C>();
        // Set before c2 is on the path, so 20 is reported once, when b2 is put in place, and not
        // here as well.
        c2->value.set(20);
        b2->c.set(c2);
        a.b.set(b2);  // fires with the new b's value
        // No longer on the path, so 2 is missing from the expected list.
        c1->value.set(2);
        c2->value.set(21);
    }
    // The token went out of scope with the block above, so 99 must not be recorded.
    a.b.get()->c.get()->value.set(99);
    EXPECT_EQ(seen, (std::vector<int>{1, 20, 21}));
}

TEST(Observation, DependentKeysFireForEachKeyPathTheyAreDerivedFrom) {
    struct Address : Observable {
        Observed<std::string> city{this, "city"};
    };
    struct Person : Observable {
        Observed<std::string> first{this, "first"};
        Observed<std::string> last{this, "last"};
        Observed<std::shared_ptr<Address>> address{this, "address"};
        // Computes the derived key on demand and leaves the stored ones to the base class. With
        // first Augusta, last L and a city of London, it gives Augusta L (London); without an
        // address the part in brackets is left out.
        std::any valueForKey(std::string_view key) const override {
            if (key == "label") {
                auto addr = address.get();
                return std::any(first.get() + " " + last.get() + (addr ? " (" + addr->city.get() + ")" : ""));
            }
            return Observable::valueForKey(key);
        }
        // Names the paths whose changes count as a change of label. A key read in valueForKey but
        // left out here would change the label without telling anyone. An entry may itself cross
        // an object, as address.city does.
        std::vector<std::string> keyPathsAffecting(std::string_view key) const override {
            if (key == "label") return {"first", "last", "address.city"};
            return {};
        }
    };
    struct Card : Observable {
        Observed<std::shared_ptr<Person>> person{this, "person"};
    };
    auto card = std::make_shared<Card>();
    auto ada = std::make_shared<Person>();
    ada->first.set("Ada");
    ada->last.set("L");
    card->person.set(ada);

    std::vector<std::string> labels;
    auto token = card->observe("person.label", ObserveOptions::New, [&](const ObservedChange& c) {
        labels.push_back(c.value<std::string>() ? *c.value<std::string>() : "-");
    });
    ada->first.set("Augusta");
    auto home = std::make_shared<Address>();
    // The city is set before the address is attached, so London arrives with the address as one
    // change rather than two.
    home->city.set("London");
    ada->address.set(home);
    home->city.set("Paris");
    auto bob = std::make_shared<Person>();
    bob->first.set("Bob");
    bob->last.set("B");
    // Moves the observer, with all the paths label depends on, to the new person. Bob has no
    // address, so his label has no brackets.
    card->person.set(bob);
    // Ada and her address are off the path now, so these two sets leave the list at four labels.
    ada->last.set("ignored");
    home->city.set("ignored");
    EXPECT_EQ(labels, (std::vector<std::string>{"Augusta L", "Augusta L (London)", "Augusta L (Paris)", "Bob B"}));
}

TEST(Observation, CallbacksRunOnTheSettersThread) {
    Track t;
    std::thread::id calledOn;
    auto token = t.observe("title", [&](const ObservedChange&) { calledOn = std::this_thread::get_id(); });
    std::thread setter([&] { t.title.set("x"); });
    auto setterId = setter.get_id();
    setter.join();
    EXPECT_EQ(calledOn, setterId);
}

TEST(Observation, ATokenMayOutliveSharedOwnedObjects) {
    auto app = std::make_shared<App>();
    auto player = std::make_shared<Player>();
    app->audioPlayer.set(player);
    int calls = 0;
    auto token = app->observe("audioPlayer.playlist", [&](const ObservedChange&) { ++calls; });
    player->playlist.set(std::make_shared<Playlist>());
    // A weak pointer can tell whether the app was destroyed without keeping it alive itself.
    std::weak_ptr<App> watch = app;
    app.reset();
    EXPECT_TRUE(watch.expired());  // the observation does not keep the root alive
    player->playlist.set(nullptr);  // its root is gone: nobody is told
    // Dropping the token must also work after its root has gone.
    token.reset();
    // The one call came from setting the playlist while the app was still alive.
    EXPECT_EQ(calls, 1);
}

TEST(Observation, RebindingAndSettingFromSeveralThreadsIsSafe) {
    auto app = std::make_shared<App>();
    auto player = std::make_shared<Player>();
    auto list = playlistWith(track("t"));
    player->playlist.set(list);
    app->audioPlayer.set(player);
    std::atomic<bool> stop{false};
    // Atomic because callbacks run on whichever thread sets: the setter for the count, the
    // replacer for a new player.
    std::atomic<int> calls{0};
    std::thread setter([&] {
        int i = 0;
        while (!stop) list->changeCount.set(++i);
    });
    std::thread replacer([&] {
        for (int i = 0; i < 200; ++i) {
            auto p = std::make_shared<Player>();
            // Odd rounds use the list that the setter keeps changing and even rounds a fresh one,
            // so the path moves on and off the busy object.
            p->playlist.set(i % 2 ? list : playlistWith(track("other")));
            app->audioPlayer.set(p);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // The token dies at the end of each round, so registering and removing both happen while
        // the other two threads are changing the path.
        auto token = app->observe("audioPlayer.playlist.changeCount", ObserveOptions::New,
                                  [&](const ObservedChange&) { ++calls; });
    }
    // The replacer ends by itself after 200 rounds. Only then is the setter stopped, so it can run
    // throughout the replacements.
    replacer.join();
    stop = true;
    setter.join();

    // Races are the thread sanitizer's to find; afterwards the path still works.
    auto last = std::make_shared<Player>();
    last->playlist.set(list);
    app->audioPlayer.set(last);
    // A plain integer is enough, since both threads have been joined and the next set runs on this
    // one.
    int after = 0;
    auto token = app->observe("audioPlayer.playlist.changeCount", [&](const ObservedChange&) { ++after; });
    list->changeCount.set(-1);
    EXPECT_EQ(after, 1);
}
