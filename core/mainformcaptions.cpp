/*
 * Finds a control's caption by linear search; the first matching row wins, an unknown name gives
 * an empty view.
 */
#include "core/mainformcaptions.h"

#include "core/catalogue.h"

namespace lexaro {

std::string_view MainFormCaption(std::string_view control, int language) {
    for (const auto& row : MainFormCaptions)
        if (row.control == control)
            return language == kFrench ? row.french : row.english;
    return {};
}

}  // namespace lexaro
