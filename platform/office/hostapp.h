#pragma once

// The office host's object model: the Application object that add-ins
// receive, and everything reachable from it (command bars, selection,
// document, sections, ranges), over the display-free document and command
// bars. Each object is reachable early-bound and through IDispatch.

#include <functional>
#include <memory>
#include <string>

#include "platform/com/connection.h"
#include "platform/office/commandbars.h"
#include "platform/office/commandbarset.h"
#include "platform/office/document.h"
#include "platform/office/outlook.h"
#include "platform/office/word.h"

namespace lexaro::office {

inline constexpr const char* kDefaultApplicationName = "Microsoft Word";

// What the host's objects share. Objects hold it by shared pointer, so one
// an add-in keeps past the host's end stays valid (and reports "no document").
struct OfficeState {
    std::string applicationName = kDefaultApplicationName;
    // Null while no document is open: Selection and ActiveDocument then fail.
    std::shared_ptr<DocumentModel> document;
    CommandBarSet bars;
    // The clipboard's content as plain text for Range.Paste (the window
    // renders HTML to text); may throw with the text the user sees.
    std::function<std::string()> clipboardText;
    // A host whose document lives in another program: `syncDocument` brings
    // `document` up to date before an add-in reaches Selection or
    // ActiveDocument, and `pasteRange` carries out Range.Paste there (the
    // range in `document`'s positions) instead of changing the model.
    std::function<void()> syncDocument;
    std::function<void(std::size_t start, std::size_t end)> pasteRange;
    com::ComPtr<com::ConnectionPoint> wordEvents =
        com::MakeObject<com::ConnectionPoint>(word::kApplicationEvents);
    com::ComPtr<com::ConnectionPoint> outlookEvents =
        com::MakeObject<com::ConnectionPoint>(outlook::kApplicationEvents);

    // Lets every event sink go: sinks may hold objects that hold this
    // state, so the host breaks those cycles when it closes.
    void closeConnections();
    ~OfficeState();
};

// The Application object (Word's and Outlook's _Application, and a
// connection point container for both application event interfaces).
com::ComPtr<word::Application> MakeApplication(std::shared_ptr<OfficeState> state);

// The object standing for one button, as FindControl gives it.
com::ComPtr<CommandBarButton> MakeButtonObject(std::shared_ptr<OfficeState> state,
                                               std::shared_ptr<BarModel> bar,
                                               std::shared_ptr<ControlModel> control);

// A click on a button as the person makes it: raises Click at its sinks.
void ClickButton(const std::shared_ptr<OfficeState>& state, const std::shared_ptr<BarModel>& bar,
                 const std::shared_ptr<ControlModel>& control);

}  // namespace lexaro::office
