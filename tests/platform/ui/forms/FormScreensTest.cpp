/*
 * Runs forms on real form screens and operates them with simulated taps, steps and typing, then
 * looks at the form's members, the cells and the navigation stack. A control writes its value into
 * the form by key where the form can store it, then the row's action runs, and the cell shows what
 * the form now answers. Two globals outlive a single test: gScreensLiveBitrate, which links the
 * audio sub-form to its parent's summary, and the counter of audio forms made, so the test that
 * depends on them sets both first. Tests that read the kit log clear it beforehand.
 */
#include <gtest/gtest.h>

#include "FormFixtures.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace formtest;

namespace {

// A live setting that the summary of a sub-form row reads, as the app's summaries do.
int gScreensLiveBitrate = 128;

// Holds its own copy of the live bitrate and writes it back only from the action of the "bitrate"
// row. A parent summary that reads the global therefore changes only after that action has run.
class ScreensAudioForm : public Form {
public:
    // Counts constructions across the whole process, so a test must zero it before relying on the
    // number.
    static inline int made = 0;
    bool crossfade = false;
    std::int64_t bitrate = gScreensLiveBitrate;  // copied in when made
    std::vector<std::string> actions;
    ScreensAudioForm() { ++made; }
    const FormClass& formClass() const override {
        static const FormClass cls = FormClass("ScreensAudioForm")
                                         .property("crossfade", &ScreensAudioForm::crossfade)
                                         .property("bitrate", &ScreensAudioForm::bitrate);
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override {
        // The lambdas keep a bare pointer to this form, so they must not be called after it is
        // gone. "addServer" has the name of an action instead of a function, and a responder that
        // has registered that name must answer it.
        return std::vector<FieldDescription>{
            Field("crossfade").action([this](FormBaseCell& c) {
                actions.push_back(std::string("crossfade=") + (crossfade ? "on" : "off"));
            }),
            Field("bitrate").options({Value(64), Value(128), Value(320)}).action([this](FormBaseCell&) {
                // The property has already been written when this runs, so picking 320 puts 320
                // into the global.
                gScreensLiveBitrate = static_cast<int>(bitrate);
            }),
            Field("addServer").title("Add a server").action("addServer"),
        };
    }
    std::optional<std::string> kwx_formTitle() const override { return "Audio"; }
    // Appends to the title the controller already has. The result "Audio (configured)" thus also
    // shows that this hook runs after the form's title was set.
    void kwx_configureFormViewController(FormViewController& controller) override { controller.setTitle(controller.title() + " (configured)"); }
};

// Gives no title of its own, so its screen has to fall back to the title of the row that opened
// it.
class ScreensPlainSubForm : public Form {
public:
    const FormClass& formClass() const override {
        static const FormClass cls("ScreensPlainSubForm");
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override { return std::vector<FieldDescription>{Field("nothing").type("label")}; }
};

class ScreensRootForm : public Form {
public:
    // Null until the row is first tapped. Opening the row stores the new instance here, and later
    // visits use it again.
    std::shared_ptr<ScreensAudioForm> audio;
    std::shared_ptr<ScreensPlainSubForm> more;
    // With three options the valid indexes are 0 to 2, so 7 forces the chooser to its default.
    std::int64_t quality = 7;  // none of the options
    bool readOnlyFlag = false;
    bool writableFlag = false;
    int mode = 0;  // stored by the single-choice rows' action, never by key
    std::vector<std::string> events;
    const FormClass& formClass() const override {
        static const FormClass cls = FormClass("ScreensRootForm")
                                         .property("audio", &ScreensRootForm::audio)
                                         .property("more", &ScreensRootForm::more)
                                         .property("quality", &ScreensRootForm::quality)
                                         .readOnly("readOnlyFlag", &ScreensRootForm::readOnlyFlag)
                                         .property("writableFlag", &ScreensRootForm::writableFlag);
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override {
        // Makes one action for each choice. The number is captured by copy because the parameter
        // is gone once pick returns, long before a tap runs the action.
        auto pick = [this](int value) {
            return [this, value](FormBaseCell& cell) {
                events.push_back("pick " + std::to_string(value) + " from " + cell.field().key());
                mode = value;
                // Single-choice lists reload the whole table: the other choices sit in sections of their own.
                if (auto* table = cell.findNextResponderOfClass(TableView::kClassName)) static_cast<TableView*>(table)->reloadData();
            };
        };
        return std::vector<FieldDescription>{
            Field("audio").title("Audio settings").valueTransformer([](const Value&) {
                // Ignores the value it is given and reads the global, so the summary works while
                // audio is still null and follows the live setting afterwards.
                return Value(std::to_string(gScreensLiveBitrate) + " kbps");
            }),
            Field("more").title("More"),
            Field("quality").options({"Low", "Medium", "High"}).defaultValue(Value("Medium")).action([this](FormBaseCell& cell) {
                events.push_back("quality " + std::to_string(quality) + " from " + cell.field().key());
            }),
            Field("modeA").type("option").title("Mode A").footer("explains A").action(pick(0)),
            Field("modeB").type("option").title("Mode B").footer("explains B").action(pick(1)),
            Field("readOnlyFlag").type("option").action([this](FormBaseCell&) { events.push_back("read-only tapped"); }),
            Field("writableFlag").type("option").action([this](FormBaseCell&) {
                events.push_back(std::string("writable now ") + (writableFlag ? "1" : "0"));
            }),
        };
    }
    // "modeA" and "modeB" are not registered properties, so their values are worked out here from
    // mode. With mode 0 the first answers true and gets the checkmark; after pick(1) the second
    // does. Other unknown keys give an empty Value.
    Value valueForUndefinedKey(const std::string& key) const override {
        if (key == "modeA") return Value(mode == 0);
        if (key == "modeB") return Value(mode == 1);
        return {};
    }
};

}  // namespace

TEST(FormScreensTest, ASubFormIsMadeOnceKeepsItsValuesTakesItsTitleAndRefreshesTheParentOnReturn) {
    // Both globals must be set before the forms exist, since an audio form copies the bitrate
    // while it is constructed and raises the counter.
    gScreensLiveBitrate = 128;
    ScreensAudioForm::made = 0;
    auto root = std::make_shared<ScreensRootForm>();
    FormScreenFixture f(root);
    EXPECT_EQ(f.detail("audio"), "128 kbps");
    EXPECT_EQ(f.cell("audio")->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);

    ASSERT_TRUE(f.tap("audio"));
    ASSERT_EQ(f.navigation->viewControllers().size(), 2u);
    EXPECT_EQ(f.top()->title(), "Audio (configured)") << "the sub-form's own title wins over the row's";
    EXPECT_EQ(f.top()->parentFormViewController(), f.screen);
    ASSERT_TRUE(root->audio);
    EXPECT_EQ(ScreensAudioForm::made, 1);

    // Change both values on the sub-form: the switch, then the chooser through its list.
    auto sw = std::static_pointer_cast<FormSwitchCell>(f.cell("crossfade"));
    ASSERT_TRUE(f.kit->driver().tap(sw->switchControl()));
    EXPECT_TRUE(root->audio->crossfade);
    EXPECT_EQ(root->audio->actions, (std::vector<std::string>{"crossfade=on"})) << "the action runs after the write";
    // The chooser pushes its own list screen, whose rows are keyed by option index. The options
    // are 64, 128 and 320, so the stored 128 marks "option1" and tapping "option2" stores 320.
    ASSERT_TRUE(f.tap("bitrate"));
    EXPECT_EQ(f.top()->title(), "Bitrate");
    EXPECT_EQ(f.cell("option1")->accessoryType(), TableViewCellAccessoryType::Checkmark);
    ASSERT_TRUE(f.tap("option2"));
    EXPECT_EQ(root->audio->bitrate, 320) << "numbers among numbers: the value is the option itself";
    EXPECT_EQ(f.cell("option2")->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(f.cell("option1")->accessoryType(), TableViewCellAccessoryType::None);
    // Two steps back are needed: the first leaves the option list for the sub-form, the second
    // leaves the sub-form for the root.
    ASSERT_TRUE(f.back());
    EXPECT_EQ(f.detail("bitrate"), "320");
    ASSERT_TRUE(f.back());

    // Back on the parent: the summary shows the live setting and the row is deselected.
    EXPECT_EQ(f.detail("audio"), "320 kbps");
    EXPECT_FALSE(f.table().indexPathForSelectedRow());

    // Reopened: the same instance with the values the first visit left.
    gScreensLiveBitrate = 64;
    ASSERT_TRUE(f.tap("audio"));
    EXPECT_EQ(ScreensAudioForm::made, 1);
    EXPECT_TRUE(std::static_pointer_cast<FormSwitchCell>(f.cell("crossfade"))->switchControl()->isOn());
    EXPECT_EQ(f.detail("bitrate"), "320");
    ASSERT_TRUE(f.back());

    // A sub-form without a title of its own takes the row's.
    ASSERT_TRUE(f.tap("more"));
    EXPECT_EQ(f.top()->title(), "More");
}

TEST(FormScreensTest, AChooserOfTextsStoresTheIndexWritesItsDefaultAndRunsItsActionWithTheChooserCell) {
    auto root = std::make_shared<ScreensRootForm>();
    FormScreenFixture f(root);
    // Just showing the row replaces the 7 with 1, the index of "Medium".
    EXPECT_EQ(f.detail("quality"), "Medium") << "a value that is none of the options shows the default";
    EXPECT_EQ(root->quality, 1) << "and the default is written into the form";
    ASSERT_TRUE(f.tap("quality"));
    ASSERT_TRUE(f.tap("option2"));
    EXPECT_EQ(root->quality, 2);
    // There is one event only, so writing the default did not run the action. The key is "quality"
    // and not "option2", so the action was given the chooser row's cell and not the cell tapped in
    // the list.
    EXPECT_EQ(root->events, (std::vector<std::string>{"quality 2 from quality"}));
    ASSERT_TRUE(f.back());
    EXPECT_EQ(f.detail("quality"), "High");
}

TEST(FormScreensTest, CheckmarkRowsWriteOnlyKeysTheFormCanStoreAndAlwaysRunTheirAction) {
    auto root = std::make_shared<ScreensRootForm>();
    FormScreenFixture f(root);
    EXPECT_EQ(f.cell("modeA")->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(f.cell("modeB")->accessoryType(), TableViewCellAccessoryType::None);

    // A single-choice row: its key is no property, so only its action stores the choice.
    ASSERT_TRUE(f.tap("modeB"));
    EXPECT_EQ(root->mode, 1);
    // The cells are looked up again after the tap because the action reloads the whole table.
    EXPECT_EQ(f.cell("modeB")->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(f.cell("modeA")->accessoryType(), TableViewCellAccessoryType::None);

    // A read-only property: nothing is written, the action still runs.
    ASSERT_TRUE(f.tap("readOnlyFlag"));
    EXPECT_FALSE(root->readOnlyFlag);
    EXPECT_EQ(f.cell("readOnlyFlag")->accessoryType(), TableViewCellAccessoryType::None);

    // A writable one flips before its action runs.
    ASSERT_TRUE(f.tap("writableFlag"));
    EXPECT_TRUE(root->writableFlag);
    EXPECT_EQ(f.cell("writableFlag")->accessoryType(), TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(root->events, (std::vector<std::string>{"pick 1 from modeB", "read-only tapped", "writable now 1"}));
}

TEST(FormScreensTest, NamedActionsAreFoundUpTheChainAndOnParentScreensAndAMissingOneIsReported) {
    auto root = std::make_shared<ScreensRootForm>();
    FormScreenFixture f(root);
    std::vector<std::string> heard;
    // Registered on the root screen while the button sits on the sub-form's screen, so the search
    // has to go on from the pushed screen to its parent.
    f.screen->registerFormAction("addServer", [&](FormBaseCell& sender) { heard.push_back("status screen: " + sender.field().title()); });
    ASSERT_TRUE(f.tap("audio"));
    ASSERT_TRUE(f.tap("addServer"));
    EXPECT_EQ(heard, (std::vector<std::string>{"status screen: Add a server"}));
    EXPECT_FALSE(f.table().indexPathForSelectedRow()) << "a button clears its selection";
    EXPECT_EQ(f.cell("addServer")->textLabel()->textAlignment(), TextAlignment::Center);

    // A nearer responder that answers wins.
    f.top()->registerFormAction("addServer", [&](FormBaseCell&) { heard.push_back("sub-form screen"); });
    ASSERT_TRUE(f.tap("addServer"));
    EXPECT_EQ(heard.back(), "sub-form screen");

    // Nobody answers: an error names the action and the row.
    f.top()->registerFormAction("addServer", nullptr);
    f.screen->registerFormAction("addServer", nullptr);
    platform::clearRecentKitLogMessages();
    auto fc = f.top()->formController();
    // Called directly instead of through a tap, because the returned error is what gets checked.
    // The same failure must also reach the kit log, which was cleared just before.
    auto error = fc->runAction(*fc->fieldAt(*fc->indexPathForKey("addServer")), *f.cell("addServer"));
    ASSERT_TRUE(error);
    EXPECT_EQ(formErrorMessage(*error), "no responder answers the action \"addServer\" of the row \"addServer\"");
    auto log = platform::recentKitLogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("addServer"), std::string::npos) << log.back();
}

namespace {

// Has its own heightForField, which takes precedence over a row's overrideHeight. It gives 80 only
// for a positive width, so a call with a width of zero would yield 1 and fail the height check.
class ScreensTallCell : public FormBaseCell {
public:
    TONARIC_UI_CLASS("ScreensTallCell", FormBaseCell)
    using FormBaseCell::FormBaseCell;
    static double heightForField(const FormField&, double width) { return width > 0 ? 80 : 1; }
};

// Has no height function of its own, so the row height must be found by making a cell and
// measuring it. The constructor sets the frame from the style, 52 for Subtitle and 30 otherwise,
// which shows whether the measured cell was made in the row's own style.
class ScreensShortCell : public FormBaseCell {
public:
    TONARIC_UI_CLASS("ScreensShortCell", FormBaseCell)
    // Taller with a subtitle line.
    ScreensShortCell(TableViewCellStyle style, std::string id) : FormBaseCell(style, std::move(id)) {
        setFrame({0, 0, 320, style == TableViewCellStyle::Subtitle ? 52.0 : 30.0});
    }
};

// Three rows are backed by properties; the others exist only for their looks. steps starts at 2 so
// that a maximum of 3 is reached after a single step.
class ScreensLooksForm : public Form {
public:
    std::int64_t steps = 2;
    std::int64_t segment = 0;
    std::string name = "Home";
    std::vector<std::string> events;
    const FormClass& formClass() const override {
        static const FormClass cls = FormClass("ScreensLooksForm")
                                         .property("steps", &ScreensLooksForm::steps)
                                         .property("segment", &ScreensLooksForm::segment)
                                         .property("name", &ScreensLooksForm::name);
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override {
        // Each set() names a path into the cell and the value to put there. The path in "odd"
        // leads nowhere on purpose, for the test of reported settings. "segment" has options, yet
        // its explicit cell class gives it a segmented control in place of a chooser.
        return std::vector<FieldDescription>{
            Field("server").title("Home (anna)").overrideHeight(66).style(TableViewCellStyle::Subtitle)
                .set("detailTextLabel.text", std::string("Last used"))
                .set("accessoryType", TableViewCellAccessoryType::DetailButton),
            Field("tall").overrideHeight(66).cell(formCellClass<ScreensTallCell>()),
            Field("short").cell(formCellClass<ScreensShortCell>()),
            Field("shortSubtitle").style(TableViewCellStyle::Subtitle).cell(formCellClass<ScreensShortCell>()),
            Field("plain"),
            Field("steps").cell(formCellClass<FormStepperCell>()).set("stepper.maximumValue", 3.0)
                .valueTransformer([](const Value& v) { return Value(formValueText(v) + " steps"); })
                .action([this](FormBaseCell&) { events.push_back("steps " + std::to_string(steps)); }),
            Field("segment").options({"Left", "Right"}).cell(formCellClass<FormSegmentedCell>())
                .action([this](FormBaseCell&) { events.push_back("segment " + std::to_string(segment)); }),
            Field("name").placeholder("Name").action([this](FormBaseCell&) { events.push_back("name " + name); }),
            Field("odd").set("textLabel.unknownPath", 1),
        };
    }
};

}  // namespace

TEST(FormScreensTest, RowHeightsComeFromTheCellClassThenTheOverrideThenTheMeasuredCell) {
    FormScreenFixture f(std::make_shared<ScreensLooksForm>());
    auto& table = f.table();
    // Asks the table for the row's rectangle, so the layout the table really uses is tested and
    // not a helper's answer.
    auto height = [&](const std::string& key) {
        return table.rectForRow(*f.top()->formController()->indexPathForKey(key)).size.height;
    };
    EXPECT_EQ(height("server"), 66);
    EXPECT_EQ(height("tall"), 80) << "a cell class with its own height ignores the override";
    EXPECT_EQ(height("short"), 30) << "measured from a cell of the class";
    EXPECT_EQ(height("shortSubtitle"), 52) << "measured from a cell of the class in the row's style";
    EXPECT_EQ(height("plain"), 44);
    auto server = f.cell("server");
    EXPECT_EQ(server->style(), TableViewCellStyle::Subtitle);
    EXPECT_EQ(server->detailTextLabel()->text(), "Last used") << "settings are applied again after the cell's update";
    EXPECT_EQ(server->accessoryType(), TableViewCellAccessoryType::DetailButton);
}

TEST(FormScreensTest, StepperSegmentAndTextRowsWriteTheirValueThenRunTheAction) {
    auto form = std::make_shared<ScreensLooksForm>();
    FormScreenFixture f(form);
    auto stepperCell = std::static_pointer_cast<FormStepperCell>(f.cell("steps"));
    EXPECT_EQ(stepperCell->detailTextLabel()->text(), "2 steps");
    // From 2 the first step gives 3 and the second is held at the maximum. The event list at the
    // end has a single "steps 3", so the held step ran no action.
    ASSERT_TRUE(f.kit->driver().step(*stepperCell->stepper(), true));
    ASSERT_TRUE(f.kit->driver().step(*stepperCell->stepper(), true));
    EXPECT_EQ(form->steps, 3) << "the cell setting capped the stepper at 3";
    EXPECT_EQ(stepperCell->detailTextLabel()->text(), "3 steps");

    auto segmentCell = std::static_pointer_cast<FormSegmentedCell>(f.cell("segment"));
    ASSERT_EQ(segmentCell->segmentedControl()->numberOfSegments(), 2);
    EXPECT_EQ(segmentCell->segmentedControl()->titleForSegment(1), "Right");
    ASSERT_TRUE(f.kit->driver().pickSegment(*segmentCell->segmentedControl(), 1));
    EXPECT_EQ(form->segment, 1);

    auto nameCell = std::static_pointer_cast<FormTextFieldCell>(f.cell("name"));
    EXPECT_EQ(nameCell->textField()->text(), "Home");
    EXPECT_EQ(nameCell->textField()->placeholder(), "Name");
    ASSERT_TRUE(f.tap("name"));
    // The typed text goes after the existing "Home". Return is what commits it, and the write and
    // the action follow then.
    ASSERT_TRUE(f.kit->driver().type(" 2"));
    EXPECT_EQ(form->name, "Home") << "nothing is written while typing";
    ASSERT_TRUE(f.kit->driver().pressReturn());
    EXPECT_EQ(form->name, "Home 2");
    EXPECT_EQ(form->events, (std::vector<std::string>{"steps 3", "segment 1", "name Home 2"}));
}

TEST(FormScreensTest, ACellSettingTheCellDoesNotKnowIsReported) {
    // Must come before the fixture, since building the screen may already make the cell and log
    // the message.
    platform::clearRecentKitLogMessages();
    FormScreenFixture f(std::make_shared<ScreensLooksForm>());
    ASSERT_TRUE(f.cell("odd"));
    bool reported = false;
    // Both the path and the quoted row key have to be in the same line, so a message about another
    // row does not count.
    for (const auto& line : platform::recentKitLogMessages())
        reported = reported || (line.find("textLabel.unknownPath") != std::string::npos && line.find("\"odd\"") != std::string::npos);
    EXPECT_TRUE(reported);
}
