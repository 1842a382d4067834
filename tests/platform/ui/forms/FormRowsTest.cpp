/*
 * Checks the step from a form object to the table sections that show it, and the reading and
 * writing of its values by key. Each form class describes its members once in a static FormClass.
 * buildFormSections takes its rows from that description, or from fields() where a form lists
 * them, and the results are compared as rows or as short text shapes. The last test bypasses rows
 * and goes straight through setValueForKey and valueForKey, where a returned error means that the
 * property kept its old value. No screen or table is made here.
 */
#include <gtest/gtest.h>

#include "FormFixtures.h"
#include "platform/ui/forms/FormRows.h"

using namespace formtest;

namespace {

// Every kind of property a form can hold, declared over a superclass.
class RowsBaseForm : public Form {
public:
    std::string serverName = "home";
    bool baseFlag = false;
    // Kept apart from formClass() so that a subclass can take the address of this description as
    // its superclass. The object is a function-local static, so it is built on first use and the
    // address stays valid afterwards.
    static const FormClass& describedClass() {
        static const FormClass cls = FormClass("RowsBaseForm")
                                         .property("serverName", &RowsBaseForm::serverName)
                                         .property("baseFlag", &RowsBaseForm::baseFlag);
        return cls;
    }
    const FormClass& formClass() const override { return describedClass(); }
};

// Registers no properties. It serves as the pointee of a shared_ptr property, which is what makes
// the "audio" row a sub-form row.
class RowsSubForm : public Form {
public:
    const FormClass& formClass() const override {
        static const FormClass cls("RowsSubForm");
        return cls;
    }
};

class RowsInferredForm : public RowsBaseForm {
public:
    bool enabled = true;
    // A char property is expected to come out as a boolean row, not as a number or a text.
    char legacyFlag = 0;
    std::int64_t count = 3;
    unsigned limit = 4;
    double volume = 0.5;
    // These are all plain strings, so apart from "address" only the key can decide the row type:
    // "httpBasicAuthPassword" gives "password", "contactEmail" and "emailAddress" give "email",
    // "phoneNumber" gives "phone", and "homeLink" and "feedURL" give "url". "address" gets its
    // type from being registered with url().
    std::string httpBasicAuthUsername, httpBasicAuthPassword, contactEmail, emailAddress, phoneNumber, homeLink,
        feedURL, address;
    // Registered with readOnly(), so it gets no inferred row and refuses writes by key.
    std::int64_t version = 7;
    // Stays null in these tests. The row is inferred from the declared type, so no instance is
    // needed to build it.
    std::shared_ptr<RowsSubForm> audio;
    const FormClass& formClass() const override {
        // Passing the superclass's description makes "serverName" and "baseFlag" reachable through
        // this form and puts their rows after its own. The order of the property calls is the
        // order of the rows, so moving a call here means moving the entry in the expected table
        // too.
        static const FormClass cls = FormClass("RowsInferredForm", &RowsBaseForm::describedClass())
                                         .property("enabled", &RowsInferredForm::enabled)
                                         .property("legacyFlag", &RowsInferredForm::legacyFlag)
                                         .property("count", &RowsInferredForm::count)
                                         .property("limit", &RowsInferredForm::limit)
                                         .property("volume", &RowsInferredForm::volume)
                                         .property("httpBasicAuthUsername", &RowsInferredForm::httpBasicAuthUsername)
                                         .property("httpBasicAuthPassword", &RowsInferredForm::httpBasicAuthPassword)
                                         .property("contactEmail", &RowsInferredForm::contactEmail)
                                         .property("emailAddress", &RowsInferredForm::emailAddress)
                                         .property("phoneNumber", &RowsInferredForm::phoneNumber)
                                         .property("homeLink", &RowsInferredForm::homeLink)
                                         .property("feedURL", &RowsInferredForm::feedURL)
                                         .url("address", &RowsInferredForm::address)
                                         .readOnly("version", &RowsInferredForm::version)
                                         .property("audio", &RowsInferredForm::audio);
        return cls;
    }
};

// A form that lists its rows, with per-row overrides and exclusions.
class RowsListedForm : public Form {
public:
    std::int64_t quality = 0;
    bool hidden = false;
    // Read again at each build, so a test can assign new rows and build the same form repeatedly.
    std::vector<FieldDescription> listed;
    std::vector<std::string> excluded;
    const FormClass& formClass() const override {
        // The override for "quality" is merged last: its title replaces the one a listed row
        // gives, and its footer "Q" closes the section right after that row.
        static const FormClass cls =
            FormClass("RowsListedForm")
                .property("quality", &RowsListedForm::quality)
                .property("hidden", &RowsListedForm::hidden)
                .rowOverride("quality", [](Form&) { return FieldDescription(Field().title("Quality (override)").footer("Q")); });
        return cls;
    }
    // The returned optional holds a value even when the list is empty. RowsInferredForm has no
    // such override, and its rows come from the property descriptions instead.
    std::optional<std::vector<FieldDescription>> fields() override { return listed; }
    // The "about" row follows the listed ones in the built sections, so a test that wants only its
    // own rows has to exclude that key.
    std::vector<FieldDescription> extraFields() override { return {Field("about").action([](FormBaseCell&) {})}; }
    std::vector<std::string> excludedFields() override { return excluded; }
};

// Renders each section as header, keys and footer, for example "[] quality [Q]". A missing header
// or footer prints as "[]", the same as an empty one, so a shape cannot tell the two apart.
std::vector<std::string> sectionShape(const std::vector<FormSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) {
        std::string line = "[" + s.header.value_or("") + "]";
        for (const auto& f : s.fields) line += " " + f.key();
        line += " [" + s.footer.value_or("") + "]";
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(FormRowsTest, TitlesAreMadeFromKeys) {
    // The cases fix the edges of the word split: a run of capitals stays whole ("serverURL" gives
    // "Server URL"), a leading run is not parted from the word after it ("URLString"), a trailing
    // colon is dropped, a digit stays with its word, and an empty key gives an empty title.
    const std::pair<std::string, std::string> cases[] = {
        {"httpBasicAuthUsername", "Http Basic Auth Username"},
        {"serverURL", "Server URL"},
        {"URLString", "URLString"},
        {"gainMode:", "Gain Mode"},
        {"x", "X"},
        {"maxCacheSize2", "Max Cache Size2"},
        {"", ""},
    };
    for (const auto& [key, title] : cases) EXPECT_EQ(formTitleFromKey(key), title) << key;
}

TEST(FormRowsTest, RowsAreInferredFromWritablePropertiesClassBeforeSuperclass) {
    auto form = std::make_shared<RowsInferredForm>();
    auto sections = buildFormSections(*form);
    ASSERT_EQ(sections.size(), 1u);
    struct Expected {
        const char* key;
        const char* type;
        FormRowKind kind;
        const char* title;
    };
    // The order matters, since rows are compared by position. Fifteen own properties less the
    // read-only one give 14 rows, and the two of the superclass make 16.
    const Expected expected[] = {
        {"enabled", "boolean", FormRowKind::Boolean, "Enabled"},
        {"legacyFlag", "boolean", FormRowKind::Boolean, "Legacy Flag"},
        {"count", "integer", FormRowKind::Text, "Count"},
        {"limit", "unsigned", FormRowKind::Text, "Limit"},
        {"volume", "float", FormRowKind::Text, "Volume"},
        {"httpBasicAuthUsername", "text", FormRowKind::Text, "Http Basic Auth Username"},
        {"httpBasicAuthPassword", "password", FormRowKind::Text, "Http Basic Auth Password"},
        {"contactEmail", "email", FormRowKind::Text, "Contact Email"},
        {"emailAddress", "email", FormRowKind::Text, "Email Address"},
        {"phoneNumber", "phone", FormRowKind::Text, "Phone Number"},
        {"homeLink", "url", FormRowKind::Text, "Home Link"},
        {"feedURL", "url", FormRowKind::Text, "Feed URL"},
        {"address", "url", FormRowKind::Text, "Address"},
        {"audio", "", FormRowKind::SubForm, "Audio"},
        {"serverName", "text", FormRowKind::Text, "Server Name"},
        {"baseFlag", "boolean", FormRowKind::Boolean, "Base Flag"},
    };
    const auto& rows = sections[0].fields;
    // Must stop the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(rows.size(), std::size(expected)) << "the read-only \"version\" must not be a row";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key(), expected[i].key) << i;
        EXPECT_EQ(rows[i].type, expected[i].type) << expected[i].key;
        EXPECT_EQ(rows[i].kind, expected[i].kind) << expected[i].key;
        EXPECT_EQ(rows[i].title(), expected[i].title) << expected[i].key;
    }
}

TEST(FormRowsTest, ListedRowsMergeInferredThenOwnThenOverrideAndInferChoosersAndButtons) {
    auto form = std::make_shared<RowsListedForm>();
    // "quality" is described in three places, its property, this list and the row override, so it
    // shows which source wins. "refresh" and "about" have no property behind them, so their types
    // have to come from the segue and the action.
    form->listed = {
        Field("quality").title("Quality").type("label").options({"Low", "High"}),
        Field("hidden").options({"No", "Yes"}),
        Field("refresh").segue("refreshSegue"),
        Field("plain"),
    };
    form->excluded = {"plain"};
    auto sections = buildFormSections(*form);
    // The footer "Q" from the override ends the first section, which pushes the remaining rows
    // into a second one. The excluded "plain" is gone, and "about" comes last.
    ASSERT_EQ(sectionShape(sections), (std::vector<std::string>{"[] quality [Q]", "[] hidden refresh about []"}));
    const auto& quality = sections[0].fields[0];
    EXPECT_EQ(quality.title(), "Quality (override)") << "the per-row override wins over the description";
    EXPECT_EQ(quality.type, "label") << "a listed type wins over the inferred one";
    EXPECT_EQ(quality.kind, FormRowKind::Chooser);
    const auto& hidden = sections[1].fields[0];
    EXPECT_EQ(hidden.kind, FormRowKind::Chooser) << "options without a type make a chooser, even on a boolean";
    EXPECT_EQ(sections[1].fields[1].type, "default") << "a segue without a value makes a button row";
    EXPECT_EQ(sections[1].fields[2].type, "default") << "an action without a value makes a button row";
    EXPECT_TRUE(sections[1].fields[2].hasAction());
}

TEST(FormRowsTest, HeadersOpenAndFootersCloseSections) {
    auto form = std::make_shared<RowsListedForm>();
    // Without this the extra row would show up at the end of every shape below.
    form->excluded = {"about"};
    const std::pair<std::vector<FieldDescription>, std::vector<std::string>> cases[] = {
        // A footer closes its section: the next row starts one without a header.
        {{Field("a").footer("explains a"), Field("b")}, {"[] a [explains a]", "[] b []"}},
        // A header opens a section even in the middle of one.
        {{Field("a"), Field("b").header("B"), Field("c")}, {"[] a []", "[B] b c []"}},
        // One row with both.
        {{Field("a").header("A").footer("end"), Field("b").header("B")}, {"[A] a [end]", "[B] b []"}},
        // Single-choice lists: every choice in its own section with its footer.
        {{Field("x").type("option").footer("fx"), Field("y").type("option").footer("fy")},
         {"[] x [fx]", "[] y [fy]"}},
    };
    for (const auto& [rows, shape] : cases) {
        form->listed = rows;
        EXPECT_EQ(sectionShape(buildFormSections(*form)), shape);
    }
}

TEST(FormRowsTest, ValuesGoThroughTheRegistryAndOnlyStorableKeysAreWritten) {
    auto form = std::make_shared<RowsInferredForm>();
    // The result tests true when it holds an error, so EXPECT_FALSE means that the write
    // succeeded. 12.4 is stored as 12, which does not tell rounding from truncation.
    EXPECT_FALSE(form->setValueForKey("count", Value(12.4)));
    EXPECT_EQ(form->count, 12);
    // A number is accepted for a bool property, with 0 stored as false.
    EXPECT_FALSE(form->setValueForKey("enabled", Value(0)));
    EXPECT_FALSE(form->enabled);
    EXPECT_FALSE(form->setValueForKey("serverName", Value("attic")));
    EXPECT_EQ(form->serverName, "attic") << "a superclass's property is reached by key";
    EXPECT_EQ(form->valueForKey("serverName"), Value("attic"));

    auto readOnly = form->setValueForKey("version", Value(8));
    ASSERT_TRUE(readOnly);
    EXPECT_NE(formErrorMessage(*readOnly).find("\"version\""), std::string::npos) << formErrorMessage(*readOnly);
    EXPECT_EQ(form->version, 7);
    EXPECT_FALSE(form->canStoreKey("version"));
    // canStoreKey answers beforehand what setValueForKey would refuse: it is false both for a
    // read-only property and for a key that is not registered at all.
    EXPECT_FALSE(form->canStoreKey("gainModeAuto"));
    EXPECT_TRUE(form->setValueForKey("gainModeAuto", Value(1))) << "an undefined key cannot be stored";
    // The refused write must leave the property alone, so limit still has its initial 4.
    auto misfit = form->setValueForKey("limit", Value(-3));
    ASSERT_TRUE(misfit) << "a negative value does not fit an unsigned property";
    EXPECT_EQ(form->limit, 4u);
    EXPECT_TRUE(form->setValueForKey("serverName", Value(5))) << "a number is no text";
    EXPECT_EQ(form->serverName, "attic");
}
