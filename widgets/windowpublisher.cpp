/*
 * Builds a window's publisher, whose error callback rethrows a failed request's exception inside
 * Guarded and does nothing for a null one.
 */
#include "widgets/windowpublisher.h"

#include <QWidget>

#include "widgets/errorreport.h"

namespace lexaro {

Publisher* MakeWindowPublisher(QWidget* window, Browser& browser, StatusSink setStatus) {
    return new Publisher(
        browser, std::move(setStatus),
        [window](std::exception_ptr error) {
            if (error)
                Guarded(window, [&] { std::rethrow_exception(error); });
        },
        window);
}

}  // namespace lexaro
