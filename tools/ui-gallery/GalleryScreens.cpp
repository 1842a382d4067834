/*
 * Builds a three-tab interface over sample albums held in memory. The album table derives its
 * lettered sections from a full list and a filter string, and its data source, delegate and row
 * action code reads those sections by index path. A change to the list or the filter therefore has
 * to reach the sections before the table is reloaded or told of deletions. The controls page
 * records each control as it is added and stacks the records at layout time. Theme callbacks
 * colour the screens, while table cells and headers take their colours from the active theme when
 * they are filled or about to show.
 */
#include "GalleryScreens.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"
#include "Themes/ToastMessages.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ValueControls.h"

namespace tonaric::gallery {

using namespace platform::ui;
using platform::graphics::Image;

namespace {

// The title doubles as the key by which removeAlbum finds an album in the full list, so the sample
// titles have to stay distinct.
struct GalleryAlbum {
    std::string title, artist;
    int year;
};

// Names as servers send them, markup-looking ones included: the screens show them as text.
std::vector<GalleryAlbum> galleryAlbums() {
    // Kept in title order because regroup sorts the letters but not the albums under one: Abbey
    // Lane stands before Aftermath Tapes only because it comes first here.
    return {
        {"Abbey Lane", "The Quarrymen", 1969},      {"Aftermath Tapes", "Low Tide", 1998},
        {"Blue Hours", "Mara Lind", 2004},          {"Bright Static", "Canal Street Choir", 2011},
        {"Carousel", "Odd Weather", 1987},          {"Cold Harbour", "Fenwick", 2019},
        {"Daybreak Sessions", "The Lanterns", 1975}, {"Dust & Echo", "Mara Lind", 2008},
        {"Electric Meadow", "Sundial", 1994},       {"Evening Songs", "Clara Voss", 2015},
        {"<img src=x onerror=alert(1)>", "Markup Band", 2020},
        {"Fjord", "North Light", 2001},             {"Glass Garden", "Odd Weather", 1991},
        {"Harbour Lights", "Fenwick", 2016},        {"Iron & Lace", "The Lanterns", 1979},
        {"Juniper", "Clara Voss", 2012},            {"Kite Season", "Sundial", 1997},
        {"Lullabies for Engines", "Low Tide", 2002}, {"Midnight Orchard", "North Light", 2006},
        {"Northbound", "Canal Street Choir", 2014}, {"Open Water", "Mara Lind", 2010},
        {"Paper Moons", "Odd Weather", 1985},       {"Quiet Machines", "Sundial", 2000},
        {"River Maps", "Fenwick", 2021},            {"Salt & Silver", "Clara Voss", 2018},
        {"Tidal", "Low Tide", 1995},                {"Under Lanterns", "The Lanterns", 1981},
        {"Velvet Hours", "North Light", 2009},      {"Winter Radio", "Canal Street Choir", 2017},
    };
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which a plain char can hold for non-ASCII text. In the C locale
// the bytes of such letters stay as they are, so a search tells É from é.
std::string galleryLowerCase(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps a scroll view's content clear of the bars above and below it (the content starts
// below the navigation bar and scrolls under it).
void insetGalleryScrollView(ScrollView& scroll, EdgeInsets safe) {
    // Only top and bottom are compared, since left and right are set to 0 below. The early return
    // keeps repeated layout passes from touching the scroll position.
    const EdgeInsets old = scroll.contentInset();
    if (old.top == safe.top && old.bottom == safe.bottom) return;
    // Has to be read before the inset changes, as the top position is minus the old inset. With an
    // old inset of 0 and an offset of 0, a new inset of 64 moves the offset to -64, while a page
    // scrolled to 200 keeps its offset.
    const bool atTop = scroll.contentOffset().y <= -old.top;
    scroll.setContentInset({safe.top, 0, safe.bottom, 0});
    if (atTop) scroll.setContentOffset({0, -safe.top});
}

// A label in the active theme's title colour.
std::shared_ptr<Label> galleryLabel(const std::string& text, double size = 15) {
    // Sets the text and the font only. The screens give the colour afterwards, in their theme
    // callbacks or directly as SheetContentController does.
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(Font::systemFont(size));
    return label;
}

// A confirmation in the success look, long enough to be seen.
void showGalleryToast(const std::string& text) { showLongSuccessMessageWithTitle(std::nullopt, text); }

// --- the album detail ------------------------------------------------------------------------

class AlbumDetailController : public ViewController {
public:
    TONARIC_UI_CLASS("AlbumDetailController", ViewController)
    explicit AlbumDetailController(GalleryAlbum album) : album_(std::move(album)) { setTitle(album_.title); }

    void viewDidLoad() override {
        auto artist = galleryLabel(album_.artist, 22);
        artist->setAccessibilityIdentifier("detailArtist");
        auto year = galleryLabel("Released in " + std::to_string(album_.year), 15);
        year->setAccessibilityIdentifier("detailYear");
        view()->addSubview(artist);
        view()->addSubview(year);
        // The theme callback and the layout both dereference these members, so they are set before
        // the callback is registered.
        artist_ = artist;
        year_ = year;
        // The callback reaches the controller through its argument instead of capturing this. A
        // change that carries no theme leaves the colours as they were.
        onThemeChange<AlbumDetailController>(*this, [](AlbumDetailController& self, const TNThemePtr& theme, TNThemeChangeType) {
            if (!theme) return;
            theme->applyThemeToViewControllerView(self);
            self.artist_->setTextColor(theme->titleColor());
            self.year_->setTextColor(theme->detailColor());
        });
    }
    void viewDidLayoutSubviews() override {
        const Rect b = view()->bounds();
        // Measured from the safe area so that a bar at the top does not cover the text. With a top
        // inset of 64 the artist stands at 84 and, being 30 high, leaves a gap of 10 before the
        // year at 124.
        const double top = view()->safeAreaInsets().top + 20;
        artist_->setFrame({20, top, b.width() - 40, 30});
        year_->setFrame({20, top + 40, b.width() - 40, 22});
    }

private:
    // A copy, so the screen keeps its album after the table is filtered or the row deleted. The
    // constructor reads the title from here because its parameter has been moved from by then.
    GalleryAlbum album_;
    std::shared_ptr<Label> artist_, year_;
};

// --- the album table -------------------------------------------------------------------------

class AlbumsController : public ViewController,
                         public TableViewDataSource,
                         public TableViewDelegate,
                         public SearchBarDelegate {
public:
    // One object is the screen, the data source, the table delegate and the search delegate, so
    // all of them share sections_. An index path means something only against the sections_ it was
    // made for; change sections_ only together with a reload or matching deletions in the table.
    TONARIC_UI_CLASS("AlbumsController", ViewController)
    AlbumsController() : all_(galleryAlbums()) {
        setTitle("Albums");
        setTabBarItem(std::make_shared<TabBarItem>("Library", Image::named("library-tabbar"), 1));
        // Fills sections_ before the view exists, so the table finds its rows at its first query.
        regroup();
    }

    // The table becomes the controller's view, so view() and table_ are the same object. That is
    // why the layout can inset table_ by the safe area of view().
    void loadView() override {
        auto table = std::make_shared<TableView>(TableViewStyle::Plain);
        table->setAccessibilityIdentifier("albumTable");
        // The identifier has to match the one cellForRow asks for, and the Subtitle style supplies
        // the detail label that cellForRow fills without a null test.
        table->registerCell("album", [](const std::string& id) {
            return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, id);
        });
        auto search = std::make_shared<SearchBar>();
        search->setPlaceholder("Search albums");
        search->setAccessibilityIdentifier("albumSearch");
        table->setTableHeaderView(search);
        search_ = search;
        table_ = table;
        setView(table);
    }

    void viewDidLoad() override {
        // The casts share ownership with the pointer from sharedController. A new shared_ptr built
        // from this would count separately and delete the controller a second time.
        auto self = std::static_pointer_cast<AlbumsController>(sharedController());
        table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        table_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        search_->setDelegate(std::static_pointer_cast<SearchBarDelegate>(self));
        // A static call, so the items are set for the TableView class and not for this table
        // alone. The action strings have to match those in canPerformAction and performAction.
        TableView::setEditMenuItems({{"Play Next", "playNext"}, {"Add to Queue", "addToQueue"}});
        onThemeChange<AlbumsController>(*this, [](AlbumsController& c, const TNThemePtr& theme, TNThemeChangeType type) {
            if (!theme) return;
            theme->applyThemeToTableView(*c.table_, type);
            // Cells take their colours in cellForRow, so rows already on show would keep the old
            // theme's colours without a reload.
            c.table_->reloadData();
        });
    }

    void viewDidLayoutSubviews() override { insetGalleryScrollView(*table_, view()->safeAreaInsets()); }

    // Data source.
    int numberOfSections(TableView&) override { return static_cast<int>(sections_.size()); }
    int numberOfRows(TableView&, int section) override { return static_cast<int>(sections_[section].second.size()); }
    TableViewCellPtr cellForRow(TableView& table, const IndexPath& path) override {
        // A dequeued cell may still carry what another row put into it, so both texts and the
        // accessory are set each time. Without an active theme the colours stay as they are.
        auto cell = table.dequeueReusableCell("album");
        const GalleryAlbum& album = sections_[path.section].second[path.row];
        cell->textLabel()->setText(album.title);
        cell->detailTextLabel()->setText(album.artist + " · " + std::to_string(album.year));
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        if (auto theme = TNTheme::activeTheme()) {
            cell->setBackgroundColor(theme->cellBackgroundColor());
            cell->textLabel()->setTextColor(theme->titleColor());
            cell->detailTextLabel()->setTextColor(theme->detailColor());
        }
        return cell;
    }
    std::optional<std::string> titleForHeader(TableView&, int section) override { return sections_[section].first; }
    // One title per section in the same order, so entry n of the index stands for section n. This
    // also holds while filtering, because letters without a match have no section.
    std::vector<std::string> sectionIndexTitles(TableView&) override {
        std::vector<std::string> titles;
        for (auto& [letter, albums] : sections_) titles.push_back(letter);
        return titles;
    }
    // Leads to the same removeAlbum as the Delete row action, so both ways of deleting change the
    // data and the table alike.
    void commitEditing(TableView& table, TableCellEditingStyle style, const IndexPath& path) override {
        if (style == TableCellEditingStyle::Delete) removeAlbum(table, path);
    }

    // Delegate.
    void willDisplayHeaderView(TableView&, View& header, int) override {
        if (auto theme = TNTheme::activeTheme()) theme->applyThemeToTableViewHeaderFooterView(header);
    }
    void didSelectRow(TableView& table, const IndexPath& path) override {
        table.deselectRow(path, true);
        // Built in either case, but shown only when this controller sits in a navigation stack, as
        // makeGalleryRoot arranges.
        auto detail = std::make_shared<AlbumDetailController>(sections_[path.section].second[path.row]);
        if (auto navigation = navigationController()) navigation->pushViewController(detail, true);
    }
    std::vector<TableRowAction> editActionsForRow(TableView&, const IndexPath&) override {
        TableRowAction remove;
        remove.title = "Delete";
        remove.style = TableRowActionStyle::Destructive;
        // Uses the index path it is called with. editActionsForRow ignores its own path, so each
        // row is offered the same two actions.
        remove.handler = [this](const TableRowAction&, const IndexPath& path) { removeAlbum(*table_, path); };
        TableRowAction star;
        star.title = "Star";
        star.style = TableRowActionStyle::Normal;
        star.handler = [this](const TableRowAction&, const IndexPath& path) {
            showGalleryToast("Starred " + sections_[path.section].second[path.row].title);
            // Starring leaves the row in place, so its open actions are closed here. The delete
            // handler makes no such call, as it takes the row itself out of the table.
            table_->hideRowActions();
        };
        return {remove, star};
    }
    bool shouldShowMenuForRow(TableView&, const IndexPath&) override { return true; }
    bool canPerformAction(TableView&, const std::string& action, const IndexPath&) override {
        return action == "playNext" || action == "addToQueue";
    }
    void performAction(TableView&, const std::string& action, const IndexPath& path) override {
        const std::string& title = sections_[path.section].second[path.row].title;
        // Two outcomes are enough because canPerformAction admits just these two actions. A third
        // menu item would need a case here and there, or it would be reported as added to the
        // queue.
        showGalleryToast((action == "playNext" ? "Playing next: " : "Added to the queue: ") + title);
    }

    // Search.
    void textDidChange(SearchBar&, const std::string& text) override {
        // Stored in lower case because regroup looks for it in lowered text. The regroup has to
        // come before the reload, whose queries read sections_.
        filter_ = galleryLowerCase(text);
        regroup();
        table_->reloadData();
    }
    void searchButtonClicked(SearchBar& bar) override { bar.resignFirstResponder(); }
    void cancelButtonClicked(SearchBar& bar) override {
        bar.setText("");
        // Called directly, so the full list returns whether or not setText reports the change to
        // the delegate.
        textDidChange(bar, "");
        bar.resignFirstResponder();
    }

private:
    // Rebuilds sections_ from all_ and filter_. The map orders its keys by character code, so "#"
    // comes before "A", and albums under one key keep their order from all_. An empty filter lets
    // each album through; a filter without a match leaves no sections at all.
    void regroup() {
        std::map<std::string, std::vector<GalleryAlbum>> byLetter;
        for (const auto& album : all_) {
            // Title and artist are searched as one string, so a query may run across both: "hours
            // mara" finds Blue Hours by Mara Lind, and "lind" finds her three albums.
            if (!filter_.empty() && galleryLowerCase(album.title + " " + album.artist).find(filter_) == std::string::npos)
                continue;
            // An empty title is allowed: title[0] then yields the null character, which is no
            // letter and goes under "#", as do digits and the title that starts with "<".
            const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(album.title[0])));
            byLetter[std::isalpha(static_cast<unsigned char>(first)) ? std::string(1, first) : "#"].push_back(album);
        }
        sections_.assign(byLetter.begin(), byLetter.end());
    }

    void removeAlbum(TableView& table, const IndexPath& path) {
        const std::string title = sections_[path.section].second[path.row].title;
        // The album has to leave all_ as well, or the next regroup would bring it back. It is
        // looked up by title because the path counts rows in the filtered sections_, not in all_.
        std::erase_if(all_, [&](const GalleryAlbum& a) { return a.title == title; });
        auto& rows = sections_[path.section].second;
        rows.erase(rows.begin() + path.row);
        table.beginUpdates();
        // The data is already changed when the table hears of it, so its counts agree with the
        // deletion. Removing Velvet Hours, the one album under V, takes out the whole section;
        // removing one of the two under A takes out a row.
        if (rows.empty()) {
            // The reference rows points into sections_ and must not be used after this erase.
            sections_.erase(sections_.begin() + path.section);
            table.deleteSections({path.section}, TableRowAnimation::Automatic);
        } else {
            table.deleteRows({path}, TableRowAnimation::Automatic);
        }
        (void)table.endUpdates();
    }

    // The whole list whatever the filter says; regroup reads it and only removeAlbum shortens it.
    std::vector<GalleryAlbum> all_;
    // In lower case; empty means that nothing is filtered out.
    std::string filter_;
    // What the table shows: the section letter and its albums, with the position as the section
    // number. The albums are copies of those in all_, so a deletion has to be made in both.
    std::vector<std::pair<std::string, std::vector<GalleryAlbum>>> sections_;
    std::shared_ptr<TableView> table_;
    std::shared_ptr<SearchBar> search_;
};

// --- the controls page -----------------------------------------------------------------------

class SheetContentController : public ViewController {
public:
    TONARIC_UI_CLASS("SheetContentController", ViewController)
    void viewDidLoad() override {
        // White ground and black text are set outright, with no theme callback, so the sheet does
        // not change with the theme.
        view()->setBackgroundColor(Color::whiteColor());
        auto text = galleryLabel("A form sheet. Tap beside it or on Close.", 15);
        text->setNumberOfLines(0);
        text->setFrame({16, 16, 252, 60});
        text->setTextColor(Color::blackColor());
        auto close = Button::make(ButtonType::System);
        close->setTitle("Close");
        close->setFrame({16, 220, 252, 44});
        close->addAction(kControlEventTouchUpInside, [this](Control&, unsigned) {
            // Inside a container it is the container that was presented, so the parent's presenter
            // is asked first; without a parent this controller's own presenter is used. If there
            // is none, the tap does nothing.
            if (auto presenter = parent() ? parent()->presentingViewController() : presentingViewController())
                presenter->dismiss(true);
        });
        view()->addSubview(text);
        view()->addSubview(close);
    }
};

// A scrolling page of controls. row and button append to rows_, and the layout stacks the entries
// in that order, so moving a call in viewDidLoad moves the control on the page.
class ControlsController : public ViewController {
public:
    TONARIC_UI_CLASS("ControlsController", ViewController)
    ControlsController() {
        setTitle("Controls");
        setTabBarItem(std::make_shared<TabBarItem>("Controls", Image::named("gear"), 2));
    }

    void viewDidLoad() override {
        // Has to exist before the first call of row or button, since both add their views to it.
        scroll_ = std::make_shared<ScrollView>();
        view()->addSubview(scroll_);

        auto toggle = std::make_shared<Switch>();
        toggle->setAccessibilityIdentifier("gallerySwitch");
        auto toggleState = galleryLabel("Off");
        toggleState->setAccessibilityIdentifier("switchState");
        // The closure shares ownership of the label, so the label lives as long as the action
        // does. The action runs on a change of value, which is why the label starts with the text
        // for the initial state. The cast holds because this action is added to a Switch only.
        toggle->addAction(kControlEventValueChanged, [toggleState](Control& c, unsigned) {
            toggleState->setText(static_cast<Switch&>(c).isOn() ? "On" : "Off");
        });
        row("Shuffle", toggle, toggleState);

        auto slider = std::make_shared<Slider>();
        slider->setAccessibilityIdentifier("gallerySlider");
        slider->setValue(0.25);
        auto sliderValue = galleryLabel("25 %");
        sliderValue->setAccessibilityIdentifier("sliderValue");
        slider->addAction(kControlEventValueChanged, [sliderValue](Control& c, unsigned) {
            char text[16];
            // Rounds to a whole percent: 0.25 gives "25 %", the same text the label starts with,
            // and 1 gives "100 %". snprintf would cut off anything beyond the buffer.
            std::snprintf(text, sizeof text, "%.0f %%", static_cast<Slider&>(c).value() * 100);
            sliderValue->setText(text);
        });
        row("Volume", slider, sliderValue);

        auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"Songs", "Albums", "Artists"});
        segments->setSelectedSegmentIndex(0);
        segments->setAccessibilityIdentifier("gallerySegments");
        // With no value view the layout gives its 56 points to the control.
        row("Show", segments, nullptr);

        auto stepper = std::make_shared<Stepper>();
        stepper->setAccessibilityIdentifier("galleryStepper");
        stepper->setMaximumValue(10);
        stepper->setValue(3);
        auto stepperValue = galleryLabel("3");
        stepperValue->setAccessibilityIdentifier("stepperValue");
        stepper->addAction(kControlEventValueChanged, [stepperValue](Control& c, unsigned) {
            // Converted to int first, because std::to_string of the double 3 would read
            // "3.000000".
            stepperValue->setText(std::to_string(static_cast<int>(static_cast<Stepper&>(c).value())));
        });
        row("Repeat", stepper, stepperValue);

        auto name = std::make_shared<TextField>();
        name->setPlaceholder("Server name");
        name->setAccessibilityIdentifier("nameField");
        name->setBackgroundColor(Color::white(0.5, 0.15));
        row("Name", name, nullptr);
        auto password = std::make_shared<TextField>();
        password->setPlaceholder("Password");
        password->setSecureTextEntry(true);
        password->setAccessibilityIdentifier("passwordField");
        password->setBackgroundColor(Color::white(0.5, 0.15));
        row("Password", password, nullptr);

        auto progress = std::make_shared<ProgressView>();
        progress->setProgress(0.4);
        progress->setAccessibilityIdentifier("galleryProgress");
        auto activity = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Medium);
        activity->startAnimating();
        row("Download", progress, activity);

        button("Show alert", "showAlert", [this] {
            auto alert = AlertController::make("Remove the download?", "The file leaves this device.", AlertControllerStyle::Alert);
            alert->addAction({"Cancel", AlertActionStyle::Cancel, {}});
            alert->addAction({"Remove", AlertActionStyle::Destructive, [](const AlertAction&) { showGalleryToast("Removed"); }});
            (void)present(alert, true);
        });
        button("Show action sheet", "showActionSheet", [this] {
            auto sheet = AlertController::make("Sort albums", std::nullopt, AlertControllerStyle::ActionSheet);
            sheet->addAction({"By name", AlertActionStyle::Default, [](const AlertAction&) { showGalleryToast("Sorted by name"); }});
            sheet->addAction({"By year", AlertActionStyle::Default, [](const AlertAction&) { showGalleryToast("Sorted by year"); }});
            sheet->addAction({"Cancel", AlertActionStyle::Cancel, {}});
            (void)present(sheet, true);
        });
        // Both looks, one after the other.
        button("Show toast", "showToast", [] {
            showGalleryToast("Added to the queue");
            showErrorMessageWithTitle("Download failed", "The server did not answer", kToastLongSeconds);
        });
        button("Show form sheet", "showFormSheet", [this] {
            auto sheet = std::make_shared<FormSheetController>(std::make_shared<SheetContentController>());
            (void)present(sheet, true);
        });

        // Registered after the rows are made, so captions_ already holds the labels that the
        // callback colours.
        onThemeChange<ControlsController>(*this, [](ControlsController& c, const TNThemePtr& theme, TNThemeChangeType) {
            if (!theme) return;
            theme->applyThemeToViewControllerView(c);
            for (auto& label : c.captions_) label->setTextColor(theme->titleColor());
        });
    }

    void viewDidLayoutSubviews() override {
        const Rect b = view()->bounds();
        scroll_->setFrame(b);
        insetGalleryScrollView(*scroll_, view()->safeAreaInsets());
        double y = 12;
        for (auto& r : rows_) {
            // Rows other than buttons are at least 36 high. The height read here may be the one an
            // earlier pass set, which does no harm: a control 30 high gets 36, and 36 gives 36
            // again.
            const double height = r.control->isKindOfClass("Button") ? 44 : std::max(36.0, r.control->bounds().height());
            if (r.caption) r.caption->setFrame({16, y, 96, height});
            const double left = r.caption ? 116 : 16;
            const double valueWidth = r.value ? 56 : 0;
            // At a page width of 375, a row with caption and value leaves 375 - 116 - 16 - 56 =
            // 187 for the control, which ends at 303 where the value begins. A button has neither
            // and gets 343.
            double width = b.width() - left - 16 - valueWidth;
            if (r.control->isKindOfClass("Switch") || r.control->isKindOfClass("Stepper"))
                width = r.control->bounds().width();
            // The progress bar stays a thin line in the middle of its row: in a row 36 high it
            // starts 16 below the top.
            const double controlHeight = r.control->isKindOfClass("ProgressView") ? 4 : height;
            r.control->setFrame({left, y + (height - controlHeight) / 2, width, controlHeight});
            if (r.value) r.value->setFrame({b.width() - 16 - valueWidth, y, valueWidth, height});
            y += height + 12;
        }
        // y already includes the gap of 12 after the last row, which serves as the bottom margin.
        scroll_->setContentSize({b.width(), y});
    }

private:
    // caption is null for buttons and value is null for controls without a read-out; the layout
    // tests both before use.
    struct ControlRow {
        std::shared_ptr<Label> caption;
        std::shared_ptr<View> control, value;
    };

    void row(const std::string& caption, std::shared_ptr<View> control, std::shared_ptr<View> value) {
        auto label = galleryLabel(caption);
        captions_.push_back(label);
        // A value may be another kind of view, such as the activity indicator beside the progress
        // bar. The class test keeps such views out of captions_ and makes the cast valid.
        if (value && value->isKindOfClass("Label")) captions_.push_back(std::static_pointer_cast<Label>(value));
        scroll_->addSubview(label);
        scroll_->addSubview(control);
        if (value) scroll_->addSubview(value);
        rows_.push_back({label, control, value});
    }

    void button(const std::string& title, const std::string& id, std::function<void()> action) {
        auto b = Button::make(ButtonType::System);
        b->setTitle(title);
        b->setAccessibilityIdentifier(id);
        // Wraps the action because the button passes two arguments that the callers have no use
        // for.
        b->addAction(kControlEventTouchUpInside, [action](Control&, unsigned) { action(); });
        scroll_->addSubview(b);
        // The null caption makes the layout start the button at the left margin and stretch it
        // over the full row.
        rows_.push_back({nullptr, b, nullptr});
    }

    std::shared_ptr<ScrollView> scroll_;
    std::vector<ControlRow> rows_;
    // Row captions and value labels together, for the theme callback to colour.
    std::vector<std::shared_ptr<Label>> captions_;
};

}  // namespace

// The tab bar holds the navigation controllers, not the screens inside them, so each gets an item
// of its own. Library and Controls repeat the title, image and number that their screens set in
// their constructors; keep the two places in step.
std::shared_ptr<ViewController> makeGalleryRoot() {
    auto library = std::make_shared<NavigationController>(std::make_shared<AlbumsController>());
    library->setTabBarItem(std::make_shared<TabBarItem>("Library", Image::named("library-tabbar"), 1));
    auto controls = std::make_shared<NavigationController>(std::make_shared<ControlsController>());
    controls->setTabBarItem(std::make_shared<TabBarItem>("Controls", Image::named("gear"), 2));
    auto views = std::make_shared<NavigationController>(makeSharedViewsScreen());
    views->setTabBarItem(std::make_shared<TabBarItem>("Views", Image::named("album-tabbar"), 3));
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({library, controls, views});
    return tabs;
}

}  // namespace tonaric::gallery
