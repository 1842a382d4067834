#pragma once
// "Default browse lists": for each of the eleven browse lists, the list it opens with, or
// "Last Used List". The lists are made from their registered classes without a table view;
// they only answer their sub-types and keep the default in the user defaults. A class that is
// not registered has no row.
//
// Threads: main thread only.

#include <map>
#include <string>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class BrowseDataSourceConfigForm : public platform::ui::forms::Form {
public:
    static constexpr const char* kLastUsedList = "Last Used List";

    BrowseDataSourceConfigForm();

    const std::vector<BrowseViewControllerDataSource::Ptr>& orderedDataSources() const { return orderedDataSources_; }
    void addDataSource(const BrowseViewControllerDataSource::Ptr& dataSource, const std::string& title);
    std::vector<std::string> optionsForDataSource(const BrowseViewControllerDataSource& dataSource) const;

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Default browse lists"; }
    platform::Value valueForUndefinedKey(const std::string& key) const override;
    bool storesUndefinedKeys() const override { return true; }
    void setValueForUndefinedKey(const std::string& key, const platform::Value& value) override;

private:
    std::vector<BrowseViewControllerDataSource::Ptr> orderedDataSources_;
    std::map<std::string, BrowseViewControllerDataSource::Ptr> dataSources_;
};

}  // namespace tonaric
