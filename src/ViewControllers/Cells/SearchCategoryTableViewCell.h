#pragma once
// SearchCategoryTableViewCell: one category of a search summary: the category's icon and its
// title with the number of hits (or the result's display hint, "50+") in brackets. A category
// without hits is greyed whole, icon included; with hits only the bracketed count is.
// A result of a type that is no search category shows neither title nor icon.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "Themes/Views/ThemeAwareCell.h"
#include "ViewControllers/DataSources/LibrarySearchResult.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace tonaric {

inline constexpr const char* kSearchResultCellId = "SearchResultCell";

class SearchCategoryTableViewCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("SearchCategoryTableViewCell", ThemeAwareCell)
    explicit SearchCategoryTableViewCell(std::string reuseIdentifier = kSearchResultCellId);
    // The row\'s own set-up (its subviews need the cell owned), then the theme callback.
    void commonInit();

    // The title and icon asset of a category; none for a type that is not one.
    struct Category {
        std::string title, imageName;
    };
    static std::optional<Category> categoryForType(std::int32_t resultType);

    const std::shared_ptr<LibrarySearchResult>& searchResult() const { return searchResult_; }
    std::shared_ptr<platform::ui::ImageView> categoryImage() { return imageView(); }
    std::shared_ptr<platform::ui::Label> categoryLabel() { return textLabel(); }

    void configureCellForSearchResult(std::shared_ptr<LibrarySearchResult> result);
    platform::graphics::Color colorForResult() const;
    void updateCellImage();
    void updateCellText() override;
    void updateForTheme(const TNThemePtr& theme) override;

private:
    std::shared_ptr<LibrarySearchResult> searchResult_;
};

}  // namespace tonaric
