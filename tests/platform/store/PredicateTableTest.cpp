// Every operator answers the same on saved rows (compiled to SQL) and on unsaved objects
// (evaluated in memory), and both give the expected items.
#include <algorithm>
#include <functional>
#include <map>

#include "StoreFixture.h"

namespace storetest {
namespace {

using textmatch::CaseInsensitive;
using textmatch::DiacriticInsensitive;
// With both folds on, "BEYONC?" finds "Beyoncé" and "beyonce" alike.
constexpr unsigned CD = CaseInsensitive | DiacriticInsensitive;

// The marker values never reach the store: populate() skips the setter for them, so the attribute
// stays unset instead of holding 0, -1 or an empty string.
struct Row {
    const char* id;
    const char* name;  // nullptr: unset
    int type;
    int year;  // 0: unset
    // Three states matter here: row 1 is true, row 3 is false and the others are unset. That is
    // why "== false" expects only "3" while "!= true" expects everything but "1".
    int starred;  // -1 unset
    double rating;  // <0 unset
};

// Several names are near misses of each other. "axb" would match "a_b" if the underscore acted as
// an SQL wildcard, and "Stardust" would match "star*" if an equality test treated the star as a
// pattern. Changing a row means rechecking the expected lists of the cases below.
const Row kRows[] = {
    {"1", "Beyoncé", 1, 2003, 1, 4.5},     {"2", "beyonce", 1, 2008, -1, -1},  {"3", "The Beatles", 2, 1965, 0, -1},
    {"4", "100% Pure", 3, 0, -1, -1},      {"5", "a_b", 3, 1999, -1, -1},      {"6", "axb", 3, 1999, -1, -1},
    {"7", "O'Brien", 3, 2001, -1, -1},     {"8", "Star*", 2, 1990, -1, -1},    {"9", "Stardust", 2, 0, -1, -1},
    {"10", nullptr, 3, 0, -1, -1},         {"c1", "Container A", 4, 0, -1, -1}, {"c2", "Container B", 4, 0, -1, -1},
};

// Fills a context with the rows; returns the two containers' ids.
std::pair<ObjectID, ObjectID> populate(ManagedObjectContext& c) {
    // Keeps each object reachable by its id, so that links are made after both of their ends
    // exist.
    std::map<std::string, std::shared_ptr<ManagedObject>> byId;
    for (const Row& r : kRows) {
        auto o = c.insertNewObject("Item");
        o->setValue("providerId", r.id);
        if (r.name) o->setValue("name", r.name);
        o->setValue("entityType", r.type);
        // Rows 4, 9, 10 and both containers get no year. An unset year must not count as 0, or the
        // "< 2000" case would return them too.
        if (r.year) o->setValue("year", r.year);
        if (r.starred >= 0) o->setValue("starred", r.starred == 1);
        if (r.rating >= 0) o->setValue("rating", r.rating);
        byId[r.id] = o;
    }
    // c1 is linked from the children side and c2 from the parents side, so the cases also depend
    // on inverses being kept. Item 4 ends up in both containers.
    for (const char* id : {"1", "2", "3", "4"}) byId["c1"]->addObject("children", byId[id]);
    for (const char* id : {"4", "5", "6"}) byId[id]->addObject("parents", byId["c2"]);
    // Gives item 7 a parent that is neither container, and item 3 exactly one child. So 7 matches
    // "ANY parents != c1", and 3 is absent from both @count cases.
    byId["3"]->addObject("children", byId["7"]);
    return {byId["c1"]->objectID(), byId["c2"]->objectID()};
}

// The expected items are listed by providerId, in no significant order, since both sides are
// sorted before comparing.
struct Case {
    const char* what;
    // A function rather than a finished predicate, because the containers have different object
    // ids in the two stores. The first argument is the id of c1, the second that of c2.
    std::function<Predicate(const ObjectID&, const ObjectID&)> predicate;
    std::vector<std::string> expected;
};

const std::vector<Case>& cases() {
    using V = std::vector<std::string>;
    // ANY asks whether at least one related object passes. For "ANY parents != c1", item 4 matches
    // through c2 although c1 is also its parent, items 5 and 6 match through c2, and 7 through
    // item 3; item 10 has no parents and so does not match. Ordering compares strings by code
    // point, so names starting with a digit or capital come before "a", while "a_b", "axb" and
    // "beyonce" do not.
    static const std::vector<Case> table = {
        {"== integer", [](auto&, auto&) { return key("entityType") == 1; }, V{"1", "2"}},
        {"!= integer", [](auto&, auto&) { return key("entityType") != 3; }, V{"1", "2", "3", "8", "9", "c1", "c2"}},
        {"<", [](auto&, auto&) { return key("year") < 2000; }, V{"3", "5", "6", "8"}},
        {"<=", [](auto&, auto&) { return key("year") <= 1999; }, V{"3", "5", "6", "8"}},
        {">", [](auto&, auto&) { return key("year") > 2001; }, V{"1", "2"}},
        {">=", [](auto&, auto&) { return key("year") >= 2001; }, V{"1", "2", "7"}},
        {"IN strings", [](auto&, auto&) { return key("providerId").in({"1", "5", "x"}); }, V{"1", "5"}},
        {"IN numbers coerced to strings", [](auto&, auto&) { return key("providerId").in({1, 5}); }, V{"1", "5"}},
        {"string == number", [](auto&, auto&) { return key("providerId") == 7; }, V{"7"}},
        {"double != nil", [](auto&, auto&) { return key("rating") != nullptr; }, V{"1"}},
        {"string == nil", [](auto&, auto&) { return key("name") == nullptr; }, V{"10"}},
        {"bool == YES", [](auto&, auto&) { return key("starred") == true; }, V{"1"}},
        {"bool == NO skips unset", [](auto&, auto&) { return key("starred") == false; }, V{"3"}},
        {"bool != YES keeps unset",
         [](auto&, auto&) { return key("starred") != true; },
         V{"10", "2", "3", "4", "5", "6", "7", "8", "9", "c1", "c2"}},
        {"ANY parents == object", [](auto& a, auto&) { return any("parents") == a; }, V{"1", "2", "3", "4"}},
        {"parents == object (implicit ANY)", [](auto&, auto& b) { return key("parents") == b; }, V{"4", "5", "6"}},
        {"ANY parents IN objects",
         [](auto& a, auto& b) { return any("parents").in(std::vector<ObjectID>{a, b}); },
         V{"1", "2", "3", "4", "5", "6"}},
        {"ANY parents != object", [](auto& a, auto&) { return any("parents") != a; }, V{"4", "5", "6", "7"}},
        {"children.@count == 0",
         [](auto&, auto&) { return count("children") == 0; },
         V{"1", "10", "2", "4", "5", "6", "7", "8", "9"}},
        {"children.@count > 1", [](auto&, auto&) { return count("children") > 1; }, V{"c1", "c2"}},
        {"LIKE[cd] with ?", [](auto&, auto&) { return key("name").like("BEYONC?", CD); }, V{"1", "2"}},
        {"LIKE[c] with *", [](auto&, auto&) { return key("name").like("*beat*", CaseInsensitive); }, V{"3"}},
        {"LIKE keeps % literal", [](auto&, auto&) { return key("name").like("100%*"); }, V{"4"}},
        {"LIKE keeps _ literal", [](auto&, auto&) { return key("name").like("a_b"); }, V{"5"}},
        {"LIKE with a quote", [](auto&, auto&) { return key("name").like("O'*"); }, V{"7"}},
        {"LIKE ? is one character", [](auto&, auto&) { return key("name").like("a?b"); }, V{"5", "6"}},
        {"LIKE ? is one accented character", [](auto&, auto&) { return key("name").like("Beyonc?"); }, V{"1"}},
        {"LIKE[cd] accented pattern finds plain text", [](auto&, auto&) { return key("name").like("*YONCÉ", CD); },
         V{"1", "2"}},
        {"LIKE[c] keeps diacritics", [](auto&, auto&) { return key("name").like("*YONCE", CaseInsensitive); }, V{"2"}},
        {"LIKE without [c] keeps case", [](auto&, auto&) { return key("name").like("*beat*"); }, V{}},
        {"LIKE * alone matches every name",
         [](auto&, auto&) { return key("name").like("*", CD); },
         V{"1", "2", "3", "4", "5", "6", "7", "8", "9", "c1", "c2"}},
        {"CONTAINS[cd] accented pattern", [](auto&, auto&) { return key("name").contains("ONCÉ", CD); }, V{"1", "2"}},
        {"==[cd]", [](auto&, auto&) { return key("name").equals("BEYONCE", CD); }, V{"1", "2"}},
        {"==[c] keeps diacritics", [](auto&, auto&) { return key("name").equals("BEYONCE", CaseInsensitive); }, V{"2"}},
        {"==[c] keeps * literal", [](auto&, auto&) { return key("name").equals("star*", CaseInsensitive); }, V{"8"}},
        {"NOT ==[c] keeps unset names", [](auto&, auto&) { return !key("name").equals("BEYONCE", CaseInsensitive); },
         V{"1", "10", "3", "4", "5", "6", "7", "8", "9", "c1", "c2"}},
        {"CONTAINS %", [](auto&, auto&) { return key("name").contains("%"); }, V{"4"}},
        {"CONTAINS _", [](auto&, auto&) { return key("name").contains("_"); }, V{"5"}},
        {"CONTAINS '", [](auto&, auto&) { return key("name").contains("'"); }, V{"7"}},
        {"BEGINSWITH[c]", [](auto&, auto&) { return key("name").beginsWith("STAR", CaseInsensitive); }, V{"8", "9"}},
        {"ENDSWITH[c]", [](auto&, auto&) { return key("name").endsWith("DUST", CaseInsensitive); }, V{"9"}},
        {"string < (code point order)",
         [](auto&, auto&) { return key("name") < "a"; },
         V{"1", "3", "4", "7", "8", "9", "c1", "c2"}},
        {"NOT", [](auto&, auto&) { return !(key("entityType") == 3); }, V{"1", "2", "3", "8", "9", "c1", "c2"}},
        {"AND / OR",
         [](auto&, auto&) { return (key("entityType") == 3 && key("year") == 1999) || key("providerId") == "1"; },
         V{"1", "5", "6"}},
        {"ANY and @count together",
         [](auto& a, auto&) { return any("parents") == a && count("children") == 0; },
         V{"1", "2", "4"}},
    };
    return table;
}

// Sorts as text, so "10" comes before "2"; that is harmless because both sides go through it.
// Duplicates are kept, so an item returned twice, such as item 4 through its two parents, fails
// the comparison.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each answer is compared with the written list and not just with the other one, so a mistake
// shared by both evaluators still fails.
TEST(PredicateTable, SqlAndMemoryGiveTheSameAnswer) {
    // Store A: everything saved, fetched in a fresh context, so SQLite answers.
    auto saved = openStore(storePath("saved.sqlite3"));
    auto rootA = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, saved);
    // Filled through the capture: a gtest ASSERT returns from its function without a value, so a
    // lambda that uses one cannot return the ids.
    std::pair<ObjectID, ObjectID> a;
    on(rootA, [&] {
        a = populate(*rootA);
        Error e;
        ASSERT_TRUE(rootA->save(&e)) << e.description();
    });
    auto readerA = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, rootA);

    // Store B: nothing saved, so every object is judged in memory.
    auto unsaved = openStore(storePath("unsaved.sqlite3"));
    auto rootB = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, unsaved);
    // The objects live only in this context. As it is never saved, neither rootB nor the file
    // learns of them, and the fetches below must run here to see them.
    auto workB = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, rootB);
    std::pair<ObjectID, ObjectID> b = on(workB, [&] { return populate(*workB); });

    for (const Case& c : cases()) {
        // All cases share the same EXPECT lines, so a failure needs this to tell which case it
        // belongs to.
        SCOPED_TRACE(c.what);
        auto fromSql = on(readerA, [&] {
            Error e;
            auto r = readerA->fetch(items(c.predicate(a.first, a.second)), &e);
            // Checked apart from the rows, since a failed fetch that came back empty would pass
            // the case that expects no items.
            EXPECT_EQ(e.code, 0) << e.description();
            // Ids are copied out as plain strings while still on the context's queue, so no
            // managed object is used outside it.
            return providerIds(r);
        });
        auto inMemory = on(workB, [&] { return providerIds(workB->fetch(items(c.predicate(b.first, b.second)))); });
        EXPECT_EQ(sorted(fromSql), sorted(c.expected));
        EXPECT_EQ(sorted(inMemory), sorted(c.expected));
    }
}

// The store holds no items, so an empty result alone proves nothing; the error code is what shows
// that the request was refused.
TEST(PredicateTable, UnknownKeysAreReportedNotGuessed) {
    auto store = openStore(storePath());
    auto root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
    on(root, [&] {
        Error e;
        auto r = root->fetch(items(key("nosuchkey") == 1), &e);
        EXPECT_TRUE(r.empty());
        EXPECT_TRUE(e.is(kStoreErrorDomain, kStoreErrorBadRequest));
        // Cleared before each further request, so that an error left from the previous one cannot
        // satisfy the next check.
        e = Error();
        FetchRequest bad("Item");
        // This key does exist in the model, but as an Object attribute, which cannot be sorted on.
        bad.sortDescriptors.push_back(SortDescriptor("loadOperation"));
        root->fetch(bad, &e);
        EXPECT_TRUE(e.is(kStoreErrorDomain, kStoreErrorBadRequest));
        e = Error();
        root->fetch(FetchRequest("NoEntity"), &e);
        EXPECT_TRUE(e.is(kStoreErrorDomain, kStoreErrorBadRequest));
    });
}

TEST(PredicateTable, SearchTextNeverBecomesSql) {
    auto store = openStore(storePath());
    auto root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
    on(root, [&] {
        // Pasted between quotes, the text below would read name = 'x' OR '1'='1' and return this
        // row. An empty result therefore shows it was compared as a whole.
        newItem(*root, "1", "x");
        ASSERT_TRUE(root->save());
        // Text shaped like an injection is just text to compare against.
        const char* hostile = "x' OR '1'='1";
        EXPECT_TRUE(root->fetch(items(key("name") == hostile)).empty());
        EXPECT_TRUE(root->fetch(items(key("name").like(hostile, CD))).empty());
        // The control: the row can be found by its real name, so the empty results above are not
        // due to a missing row.
        EXPECT_EQ(root->fetch(items(key("name") == "x")).size(), 1u);
        EXPECT_EQ(root->count(items()), 1u);
    });
}

}  // namespace
}  // namespace storetest
