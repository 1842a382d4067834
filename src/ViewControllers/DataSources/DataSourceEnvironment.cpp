#include "ViewControllers/DataSources/DataSourceEnvironment.h"

#include "Themes/TNTheme.h"

namespace tonaric {

namespace {
DataSourceEnvironment& dataSourceEnvironmentSlot() {
    static DataSourceEnvironment environment;
    return environment;
}
}  // namespace

const DataSourceEnvironment& DataSourceEnvironment::current() { return dataSourceEnvironmentSlot(); }
void DataSourceEnvironment::set(DataSourceEnvironment environment) { dataSourceEnvironmentSlot() = std::move(environment); }

std::shared_ptr<platform::UserDefaults> DataSourceEnvironment::userDefaults() {
    const auto& e = current();
    auto defaults = e.defaults ? e.defaults() : nullptr;
    return defaults ? defaults : platform::UserDefaults::standard();
}

platform::graphics::ImagePtr DataSourceEnvironment::placeholder() {
    const auto& e = current();
    if (e.coverArtPlaceholderImage) return e.coverArtPlaceholderImage();
    auto theme = TNTheme::activeTheme();
    return theme ? theme->coverArtPlaceholderImage() : nullptr;
}

std::shared_ptr<ApplicationState> DataSourceEnvironment::application() {
    const auto& e = current();
    return e.applicationState ? e.applicationState() : nullptr;
}

}  // namespace tonaric
