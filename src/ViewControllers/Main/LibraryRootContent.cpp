/*
 * Hands the list its root first, then overrides its data source class only when no class is
 * registered under the name given.
 */
#include "ViewControllers/Main/LibraryRootContent.h"

#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"

namespace tonaric {

void presentLibraryRoot(BrowseViewController& list, const AudioEntity::Ptr& root, const std::string& rootListClass) {
    list.setPresentedEntity(root);
    if (!DataSourceClass::named(rootListClass))
        list.setDataSourceClass(DataSourceClass::named(BrowseAudioEntityContainerDataSource::kClassName));
}

}  // namespace tonaric
