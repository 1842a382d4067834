/*
 * Passes the selected server, or null when there is none, to the lookup that picks the variant
 * icon.
 */
#include "Application/ServerVariantIcon.h"

#include "Application/ApplicationState.h"
#include "Themes/AppImages.h"

namespace tonaric {

platform::graphics::ImagePtr tn_serverVariantImageForCurrentMediaProvider(const ApplicationState& state) {
    return tn_serverVariantImageForMediaProvider(state.selectedMediaProvider().get());
}

}  // namespace tonaric
