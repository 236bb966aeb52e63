/*
 * Makes the translation dialog's decisions without needing a window. Box entries pass through
 * kDialogLanguages to become service codes, which the catalogue then checks as a pair.
 * ReturnToWord copies the page into Word through the clipboard, and ReturnStatusText turns its
 * outcome into a line for the user.
 */
#include "wordaddin/dialogcore.h"

#include <stdexcept>

#include "core/catalogue.h"
#include "core/phrasebook.h"
#include "platform/com/dispatch.h"

namespace lexaro::brevant {

std::string_view DialogLanguageCode(int item) {
    if (item < 0 || item >= static_cast<int>(kDialogLanguages.size()))
        throw std::out_of_range("There is no language entry " + std::to_string(item) + ".");
    // Entries 0 to 9 equal their catalogue index, but entry 10 gives index 11, because index 10 is
    // left out of the list.
    return LanguageCode(kDialogLanguages[static_cast<std::size_t>(item)]);
}

bool DialogPairSupported(int fromItem, int toItem) {
    try {
        return IsPairSupported(PairCode(DialogLanguageCode(fromItem), DialogLanguageCode(toItem)));
    } catch (const std::out_of_range&) {
        return false;  // a box without a selection
    }
}

std::string TranslateCaption(int language) {
    return std::string(Phrase{"Translate", "Traduire"}.in(language));
}

std::string ReturnCaption(int language) {
    return std::string(Phrase{"Return", "Copier"}.in(language));
}

std::string ReadyText(int language) {
    return std::string(Phrase{"Ready...", "Pr\xC3\xAAt..."}.in(language));
}

ReturnOutcome ReturnToWord(Browser& browser, const std::weak_ptr<TWordApplication>& wordApp) {
    try {
        if (!browser.HasDocument())
            return ReturnOutcome::NothingShown;
        // The lock keeps the wrapper alive until the paste is done. A wrapper can also exist
        // without an object, once it is disconnected, hence the second test.
        const std::shared_ptr<TWordApplication> word = wordApp.lock();
        if (!word || !word->dispatch())
            return ReturnOutcome::DocumentGone;
        // The order matters: the copy takes what is selected, and the paste takes what the copy
        // left on the clipboard.
        browser.ExecWB(OleCmdId::SelectAll, OleCmdExecOpt::PromptUser);
        browser.ExecWB(OleCmdId::Copy, OleCmdExecOpt::PromptUser);
        const ComPtr<IDispatch> selection =
            com::GetProperty(word->dispatch(), "Selection").objectAs<IDispatch>();
        const ComPtr<IDispatch> range =
            com::GetProperty(selection.get(), "Range").objectAs<IDispatch>();
        com::CallMethod(range.get(), "Paste");
        return ReturnOutcome::Pasted;
    } catch (...) {
        return ReturnOutcome::Failed;
    }
}

std::string ReturnStatusText(ReturnOutcome outcome, int language) {
    switch (outcome) {
        case ReturnOutcome::NothingShown:
            return std::string(Phrase{"There is no translation to return yet.",
                                      "Aucune traduction \xC3\xA0 copier pour l'instant."}
                                   .in(language));
        case ReturnOutcome::DocumentGone:
            return std::string(Phrase{"The Word document is no longer available.",
                                      "Le document Word n'est plus disponible."}
                                   .in(language));
        case ReturnOutcome::Pasted:
        case ReturnOutcome::Failed:
            break;
    }
    return {};
}

}  // namespace lexaro::brevant
