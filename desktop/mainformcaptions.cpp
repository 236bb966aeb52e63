/*
 * Finds a main window caption by searching MainFormCaptions through CaptionIn.
 */
#include "desktop/mainformcaptions.h"

namespace lexaro {

std::string_view MainFormCaption(std::string_view control, int language) {
    return CaptionIn(MainFormCaptions, control, language);
}

}  // namespace lexaro
