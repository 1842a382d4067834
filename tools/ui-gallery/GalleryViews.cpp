// The "Views" tab of ui-gallery: the shared views of the list and header screens with
// made-up covers (a ten-cover collage, badges, playing and paused indicators, a header
// picture under its gradient, a message footer), the app's fixed colours, tinted, fitted and
// blurred pictures, the colour picker and the app's built-in artwork.
#include "GalleryScreens.h"

#include <cmath>
#include <string>
#include <vector>

#include "Themes/AppArtwork.h"
#include "Themes/AppColors.h"
#include "Themes/AppImages.h"
#include "Themes/ColorPickerViewController.h"
#include "Themes/NavigationBarTitleTap.h"
#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"
#include "Themes/Views/BadgeLabel.h"
#include "Themes/Views/KWXImageCollageLayout.h"
#include "Themes/Views/TNGradientView.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Screen.h"

namespace tonaric::gallery {

using namespace platform::ui;

namespace {

// Cover stand-ins: one colour per album.
ImagePtr galleryCover(int index) {
    // Built once, on the first call. The index wraps at the ten entries, so 12 gives the third
    // colour, and it must not be negative. A few pixels are enough because the callers stretch the
    // picture to their frame.
    static const Color colours[] = {Color::rgb255(200, 80, 60),  Color::rgb255(60, 120, 200), Color::rgb255(90, 170, 90),
                                    Color::rgb255(230, 180, 60), Color::rgb255(140, 90, 180), Color::rgb255(40, 160, 160),
                                    Color::rgb255(220, 120, 160), Color::rgb255(110, 110, 110), Color::rgb255(180, 140, 90),
                                    Color::rgb255(70, 70, 140)};
    return Image::filled(colours[index % 10], {8, 8});
}

// A round blot on a clear ground with a lighter band, so that tinting, fitting and blurring
// each show what they do.
ImagePtr galleryBlot() {
    platform::graphics::Bitmap b(48, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // An ellipse around the middle of the pixel grid with radii 22 and 14; pixels outside
            // are skipped and keep the bitmap's initial value. In row 15 the pixel at x = 1 gives
            // about 1.05 and is left out, while x = 2 gives about 0.96 and is painted.
            const double dx = (x - 23.5) / 22, dy = (y - 15.5) / 14;
            if (dx * dx + dy * dy > 1) continue;
            // Integer division makes bands six rows high: rows 0 to 5 are yellow, 6 to 11 blue, 12
            // to 17 yellow again.
            const Color c = (y / 6) % 2 ? Color::rgb255(60, 120, 200) : Color::rgb255(230, 180, 60);
            b.setPixel(x, y, c.packedPremultiplied());
        }
    return Image::withBitmap(std::move(b), 2);
}

// Each pair holds the ending of the accessibility identifier and the text to show. The position
// also picks the weight in viewDidLoad, so inserting a line swaps plain and bold for those after
// it.
std::vector<std::pair<const char*, const char*>> galleryScriptLines() {
    return {{"Japanese", "夜明けのうた"}, {"Chinese", "中文歌曲"},      {"Korean", "한국어 노래"},
            {"Cyrillic", "Привет, мир"},  {"Greek", "Καλημέρα κόσμε"}, {"Arabic", "مرحبا بالعالم"},
            {"Hebrew", "שלום עולם"},       {"Emoji", "Emoji 😀🎧❤️🇯🇵"}};
}

// Creates its views once in viewDidLoad, apart from the footer, and places them in
// viewDidLayoutSubviews from top to bottom with a running y. Captions belong to their sections by
// position, so a new section needs its text and its caption call at the same place in both orders.
class SharedViewsController : public ViewController {
public:
    TONARIC_UI_CLASS("SharedViewsController", ViewController)
    SharedViewsController() {
        setTitle("Views");
        setTabBarItem(std::make_shared<TabBarItem>("Views", Image::named("album-tabbar"), 3));
    }

    void viewDidLoad() override {
        scroll_ = std::make_shared<ScrollView>();
        view()->addSubview(scroll_);

        collage_ = std::make_shared<View>();
        collage_->setAccessibilityIdentifier("galleryCollage");
        // The count here and the loop bound below have to agree. The rectangles are divided by the
        // screen scale before they become frames, so at scale 2 a rectangle 100 wide gives a frame
        // of 50 points.
        const auto layout = KWXImageCollageLayout::layoutForItemCount(10, {200, 200});
        const double scale = Screen::main().scale();
        for (int i = 0; i < 10; ++i) {
            auto cover = std::make_shared<ImageView>(galleryCover(i));
            cover->setContentMode(ContentMode::ScaleToFill);
            const Rect r = layout.rectForIndex(static_cast<std::size_t>(i));
            cover->setFrame({r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale});
            collage_->addSubview(cover);
        }
        scroll_->addSubview(collage_);

        badgeSmall_ = badgeLabelWithCount(5);
        badgeSmall_->setAccessibilityIdentifier("galleryBadge5");
        badgeLarge_ = badgeLabelWithCount(42);
        badgeLarge_->setAccessibilityIdentifier("galleryBadge42");
        scroll_->addSubview(badgeSmall_);
        scroll_->addSubview(badgeLarge_);

        // The centre given here does not last: the layout sets the frames of both indicators.
        playing_ = TNPlaybackIndicatorView::initWithCenterPoint({0, 0});
        playing_->setPlaying(true);
        playing_->setAccessibilityIdentifier("galleryIndicatorPlaying");
        paused_ = TNPlaybackIndicatorView::initWithCenterPoint({0, 0});
        paused_->setPlaying(false);
        paused_->setAccessibilityIdentifier("galleryIndicatorPaused");
        scroll_->addSubview(playing_);
        scroll_->addSubview(paused_);

        header_ = std::make_shared<ImageView>(galleryCover(2));
        header_->setContentMode(ContentMode::ScaleToFill);
        header_->setAccessibilityIdentifier("galleryHeaderPicture");
        gradient_ = std::make_shared<TNGradientView>();
        gradient_->setAccessibilityIdentifier("galleryGradient");
        // Added before the title, so that the title lies over the gradient.
        header_->addSubview(gradient_);
        headerTitle_ = std::make_shared<Label>();
        headerTitle_->setText("Electric Meadow");
        headerTitle_->setFont(Font::boldSystemFont(22));
        headerTitle_->setTextColor(Color::whiteColor());
        header_->addSubview(headerTitle_);
        scroll_->addSubview(header_);

        // One swatch per entry of the table, so a colour added there shows up here with no further
        // change.
        for (const auto& entry : appColorTable()) {
            auto swatch = std::make_shared<ImageView>(imageWithColor(entry.color()));
            swatch->setContentMode(ContentMode::ScaleToFill);
            swatch->setAccessibilityIdentifier(std::string("gallerySwatch_") + entry.name);
            swatch->layer().cornerRadius = 4;
            swatches_.push_back(swatch);
            scroll_->addSubview(swatch);
        }
        // The same blot feeds the four pictures, so what differs between them comes from the
        // processing alone.
        const auto blot = galleryBlot();
        for (const auto& [picture, id] : {std::pair{blot, "galleryBlot"},
                                          std::pair{tintedImageWithColor(blot, tonaric_orange()), "galleryBlotTinted"},
                                          std::pair{imageScaledToFitToSize(blot, {64, 64}), "galleryBlotFitted"},
                                          std::pair{boxblurImage(blot->scaledToFit({64, 64}, 1)), "galleryBlurred"}}) {
            auto shown = std::make_shared<ImageView>(picture);
            // Shown at its own size instead of being stretched, which would hide what the fitting
            // did; the border marks the frame around it.
            shown->setContentMode(ContentMode::Center);
            shown->setAccessibilityIdentifier(id);
            shown->layer().borderWidth = 1;
            shown->layer().borderColor = Color::lightGrayColor();
            pictures_.push_back(shown);
            scroll_->addSubview(shown);
        }
        // The app's built-in artwork: covers fitted into 44-point tiles, icons at their size, the
        // generic server icon and the title arrow as the app shows them (in the tint colour).
        for (const auto& name : appArtworkNames()) {
            auto picture = appImageNamed(name);
            if (name == "subsonic-server") picture = tn_serverVariantImage("");
            // The lookup may yield no picture, so the pointer is tested before the call on it.
            if (name == kTitleTapArrowAsset && picture)
                picture = picture->withRenderingMode(platform::graphics::ImageRenderingMode::AlwaysTemplate);
            auto shown = std::make_shared<ImageView>(picture);
            // A search from position 0 backwards can match only at the start, so this tests for a
            // prefix.
            const bool cover = name.rfind("DefaultCover", 0) == 0;
            shown->setContentMode(cover ? ContentMode::ScaleAspectFit : ContentMode::Center);
            shown->setAccessibilityIdentifier("galleryArtwork_" + name);
            artwork_.push_back(shown);
            scroll_->addSubview(shown);
        }
        pickButton_ = Button::make(ButtonType::System);
        pickButton_->setTitle("Choose a colour");
        pickButton_->setAccessibilityIdentifier("galleryPickColour");
        pickButton_->addAction(kControlEventTouchUpInside, [this](Control&, unsigned) { showColorPicker(); });
        scroll_->addSubview(pickButton_);
        pickedSwatch_ = std::make_shared<View>();
        pickedSwatch_->setAccessibilityIdentifier("galleryPickedColour");
        // Starts with the same colour that showColorPicker hands to the picker.
        pickedSwatch_->setBackgroundColor(pickedColour_);
        pickedSwatch_->layer().cornerRadius = 6;
        scroll_->addSubview(pickedSwatch_);

        // One line of each script names come in, bold and plain: every one drawn with a face
        // that has its characters.
        for (const auto& [id, text] : galleryScriptLines()) {
            auto line = std::make_shared<Label>();
            line->setText(text);
            // The size before the push is this line's index: even lines are plain and odd ones
            // bold, so Japanese is plain and Chinese bold.
            line->setFont(scripts_.size() % 2 ? Font::boldSystemFont(17) : Font::systemFont(17));
            line->setAccessibilityIdentifier(std::string("galleryScript_") + id);
            scripts_.push_back(line);
            scroll_->addSubview(line);
        }

        // Nine texts for the nine caption calls in viewDidLayoutSubviews, matched by index:
        // "Badges" is number 1. A reordering here puts the texts over the wrong sections.
        for (const char* text : {"Collage of ten covers", "Badges", "Playing and paused", "Header picture", "App colours",
                                 "Picture, tinted, fitted, blurred", "Colour picker", "Artwork", "Scripts"}) {
            auto caption = std::make_shared<Label>();
            caption->setText(text);
            caption->setFont(Font::systemFont(13));
            captions_.push_back(caption);
            scroll_->addSubview(caption);
        }

        onThemeChange<SharedViewsController>(*this, [](SharedViewsController& c, const TNThemePtr& theme, TNThemeChangeType) {
            if (!theme) return;
            theme->applyThemeToViewControllerView(c);
            // Captions and script lines take their colours from the theme, while the header title
            // is left out and stays white over its gradient.
            for (auto& caption : c.captions_) caption->setTextColor(theme->detailColor());
            for (auto& line : c.scripts_) line->setTextColor(theme->titleColor());
            c.playing_->setTintColor(theme->tintColor());
            c.paused_->setTintColor(theme->tintColor());
            // Set again after the tint, so that one indicator ends up playing and the other paused
            // whatever the new tint did to them.
            c.playing_->setPlaying(true);
            c.paused_->setPlaying(false);
        });
    }

    void viewDidLayoutSubviews() override {
        const Rect b = view()->bounds();
        scroll_->setFrame(b);
        const auto safe = view()->safeAreaInsets();
        // Tested so that an ordinary layout pass does not throw a scrolled page back to the top.
        // When the top inset does change, the page returns to its start.
        if (scroll_->contentInset().top != safe.top) {
            // The content starts below the navigation bar and scrolls under it.
            scroll_->setContentInset({safe.top, 0, safe.bottom, 0});
            scroll_->setContentOffset({0, -safe.top});
        }
        double y = 12;
        // Captures y by reference and moves it on by 24, which leaves 6 points under a caption 18
        // high. The first caption stands at 12, the collage at 36 and, after 200 points of collage
        // and a gap of 12, the second caption at 248.
        auto caption = [&](std::size_t i) {
            captions_[i]->setFrame({16, y, b.width() - 32, 18});
            y += 24;
        };
        caption(0);
        collage_->setFrame({16, y, 200, 200});
        y += 212;
        caption(1);
        badgeSmall_->setFrame({16, y, badgeSmall_->bounds().width(), badgeSmall_->bounds().height()});
        badgeLarge_->setFrame({56, y, badgeLarge_->bounds().width(), badgeLarge_->bounds().height()});
        y += badgeLarge_->bounds().height() + 12;
        caption(2);
        playing_->setFrame({16, y, 32, 32});
        paused_->setFrame({64, y, 32, 32});
        y += 44;
        caption(3);
        header_->setFrame({16, y, b.width() - 32, 160});
        // Comes after the header's frame, whose bounds it copies.
        gradient_->setFrame(header_->bounds());
        // The title ends at 152, 8 above the lower edge of the header. Its width is the header's,
        // b.width() - 32, less 12 on either side.
        headerTitle_->setFrame({12, 160 - 36, b.width() - 56, 28});
        y += 172;
        // Made here because the footer needs the page width to be created. It is reused until the
        // width changes; then the old one is taken out first, or two footers would lie on top of
        // each other.
        if (!footer_ || footer_->bounds().width() != b.width()) {
            if (footer_) footer_->removeFromSuperview();
            footer_ = TNTableViewInfoHeaderFooterView::initWithText(
                "No albums are cached on this device yet. Downloaded albums show here.", b.width());
            footer_->setAccessibilityIdentifier("galleryInfoFooter");
            scroll_->addSubview(footer_);
        }
        // Keeps the height the footer was created with, and sets the width that the test above
        // compares on the next pass.
        footer_->setFrame({0, y, b.width(), footer_->bounds().height()});
        y += footer_->bounds().height() + 12;
        caption(4);
        // Six swatches to a row at steps of 36: index 7 falls in column 1 of row 1, at x = 52 and
        // 36 below y.
        for (std::size_t i = 0; i < swatches_.size(); ++i)
            swatches_[i]->setFrame({16 + static_cast<double>(i % 6) * 36, y + static_cast<double>(i / 6) * 36, 28, 28});
        // Room for two rows, so the table can hold up to twelve colours before the swatches run
        // into the next caption.
        y += 2 * 36 + 8;
        caption(5);
        // Steps of 76 leave 8 points between the frames, and the fourth picture ends at 312.
        for (std::size_t i = 0; i < pictures_.size(); ++i)
            pictures_[i]->setFrame({16 + static_cast<double>(i) * 76, y, 68, 68});
        y += 80;
        caption(6);
        pickButton_->setFrame({16, y, 160, 36});
        // Set 4 points lower than the button, which centres the 28-point swatch on the button's
        // 36.
        pickedSwatch_->setFrame({190, y + 4, 28, 28});
        y += 52;
        caption(7);
        for (std::size_t i = 0; i < artwork_.size(); ++i)
            artwork_[i]->setFrame({16 + static_cast<double>(i % 7) * 48, y + static_cast<double>(i / 7) * 48, 44, 44});
        // Adding 6 before the division rounds the number of rows up: 7 pictures take one row, 8
        // take two and move y on by 104.
        y += static_cast<double>((artwork_.size() + 6) / 7) * 48 + 8;
        // Whole points, so the text stands where both renderers round alike.
        y = std::ceil(y);
        caption(8);
        for (const auto& line : scripts_) {
            // As tall as puts the baseline on a whole point: the page rounds a glyph's baseline
            // to the pixel where the snapshot renderer draws it where it falls.
            const auto font = line->font();
            // With the text centred in the label, the baseline lies at half the spare height plus
            // the ascender. For an ascender of 16.4 and a line height of 20.3 the height is 27.5;
            // half of the spare 7.2 is 3.6, and 3.6 + 16.4 = 20, a whole point.
            const double height = font.lineHeight() + 2 * (std::ceil(font.ascender()) - font.ascender()) + 6;
            line->setFrame({16, y, b.width() - 32, height});
            // Rounded up so that the next line also starts on a whole point: a height of 27.5
            // moves y on by 32.
            y += std::ceil(height + 4);
        }
        scroll_->setContentSize({b.width(), y + 8});
    }

private:
    void showColorPicker() {
        auto picker = std::make_shared<ColorPickerViewController>();
        picker->setColor(pickedColour_);
        // Stands in for the controller's lifetime, since the completion captures this. Once the
        // swatch is gone the lock fails and no member is touched, which holds as long as nothing
        // else keeps the swatch alive after the controller.
        std::weak_ptr<View> swatch = pickedSwatch_;
        picker->setCompletion([this, swatch](const Color& colour) {
            if (!swatch.lock()) return;
            // Remembered as well as shown, so the next picker opens with the colour chosen last.
            pickedColour_ = colour;
            pickedSwatch_->setBackgroundColor(colour);
        });
        picker->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        (void)present(picker, true);
    }

    std::shared_ptr<ScrollView> scroll_;
    // Each in the order of creation; the position decides the place in the grid.
    std::vector<std::shared_ptr<ImageView>> swatches_, pictures_, artwork_;
    std::shared_ptr<Button> pickButton_;
    std::shared_ptr<View> pickedSwatch_;
    Color pickedColour_ = tonaric_blue();
    std::shared_ptr<View> collage_;
    std::shared_ptr<Label> badgeSmall_, badgeLarge_, headerTitle_;
    std::shared_ptr<TNPlaybackIndicatorView> playing_, paused_;
    std::shared_ptr<ImageView> header_;
    std::shared_ptr<TNGradientView> gradient_;
    // Null until the first layout pass, then the footer for the latest page width.
    std::shared_ptr<TNTableViewInfoHeaderFooterView> footer_;
    // captions_ is indexed by section number, so it has to be filled before the first layout.
    std::vector<std::shared_ptr<Label>> captions_, scripts_;
};

}  // namespace

// Returns the base type, so the class itself can stay private to this source file.
std::shared_ptr<ViewController> makeSharedViewsScreen() { return std::make_shared<SharedViewsController>(); }

}  // namespace tonaric::gallery
