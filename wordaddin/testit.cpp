/*
 * Puts a button into Word and turns a click on it into text for a translation dialog. Start-up
 * builds the command bar and the button, whose handler leads to ButtonClick; that reads the
 * document through CollectText and hands the text to the installed TranslationUi. Shutdown,
 * disconnection and destruction each drop the button, because its handler holds a bare pointer to
 * the add-in. Two globals link the add-in to the dialogs: the interface pointer, which has to be
 * set before a click can open anything, and WordApp, refreshed by a click before its dialog opens.
 */
#include "wordaddin/testit.h"

#include "core/catalogue.h"
#include "core/phrasebook.h"
#include "platform/com/dispatch.h"

namespace lexaro::brevant {

using com::CallMethod;
using com::ComError;
using com::GetProperty;

std::weak_ptr<TWordApplication> WordApp;

namespace {
// Not owned: nothing here deletes it, so whoever installs an interface must put null back before
// destroying it.
TranslationUi* g_ui = nullptr;
}

void SetTranslationUi(TranslationUi* ui) {
    g_ui = ui;
}

TranslationUi* CurrentTranslationUi() {
    return g_ui;
}

std::string NoDocumentText(int language) {
    return std::string(
        Phrase{"No document is open. Open a document to translate its text.",
               "Aucun document n'est ouvert. Ouvrez un document pour en traduire le texte."}
            .in(language));
}

TOleServer::ServerData TSimpleOfficeButton::serverData() const {
    return {office::CommandBarButton::kIid, office::CommandBarButton::kIid,
            office::kCommandBarButtonEvents};
}

std::string CollectText(IDispatch* wordApplication) {
    if (!wordApplication)
        throw NoDocumentError("no Word application");
    ComPtr<IDispatch> selection;
    // A failed read of Selection or ActiveDocument counts as having no document. A ComError from
    // the other calls below is not translated and leaves the function as it is.
    try {
        selection = GetProperty(wordApplication, "Selection").objectAs<IDispatch>();
    } catch (const ComError& e) {
        throw NoDocumentError(e.what());
    }
    if (!selection)
        throw NoDocumentError("no selection");
    std::string text = GetProperty(selection.get(), "Text").toString();
    if (!text.empty())
        return text;
    ComPtr<IDispatch> document;
    try {
        document = GetProperty(wordApplication, "ActiveDocument").objectAs<IDispatch>();
    } catch (const ComError& e) {
        throw NoDocumentError(e.what());
    }
    if (!document)
        throw NoDocumentError("no active document");
    const ComPtr<IDispatch> sections =
        GetProperty(document.get(), "Sections").objectAs<IDispatch>();
    const std::int32_t count = GetProperty(sections.get(), "Count").toInt32();
    // Item counts from 1, so a count of 3 asks for 1, 2 and 3; a count of 0 returns the empty
    // text.
    for (std::int32_t i = 1; i <= count; ++i) {
        const ComPtr<IDispatch> section =
            CallMethod(sections.get(), "Item", {Variant(i)}).objectAs<IDispatch>();
        const ComPtr<IDispatch> range = GetProperty(section.get(), "Range").objectAs<IDispatch>();
        text += GetProperty(range.get(), "Text").toString();
    }
    // UTF-8 is the 8-bit code page here: nothing to convert.
    return text;
}

TTestIt::TTestIt() {
    Initialize();
}

TTestIt::~TTestIt() {
    // Released without the protocol's last calls: the sink must not outlive us.
    FButton.reset();
}

void TTestIt::Initialize() {
    TOfficeAddIn::Initialize();
    FButtonClass = [] { return std::make_unique<TSimpleOfficeButton>(); };
}

HRESULT TTestIt::GetIDsOfNames(const char* const*, std::uint32_t count, com::DISPID* ids) {
    // Asking for two names marks both ids unknown and returns the error; asking for none is a
    // success.
    for (std::uint32_t i = 0; ids && i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
    return count ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT TTestIt::Invoke(com::DISPID, std::uint16_t, const Variant*, std::uint32_t, Variant*) {
    return DISP_E_MEMBERNOTFOUND;
}

void TTestIt::doStartupComplete() {
    TOfficeAddIn::doStartupComplete();
    if (!FWordApp)
        return;
    const ComPtr<IDispatch> bars =
        GetProperty(FWordApp->dispatch(), "CommandBars").objectAs<IDispatch>();
    FCommandBar = FindOrAddCommandBar(bars.get(), kBarName, true, office::msoBarFloating);
    if (FCommandBar)
        FButton = FindOrAddButton(
            FCommandBar.get(), kButtonTag, true,
            [this](IDispatch* ctrl, Variant& cancel) { ButtonClick(ctrl, cancel); }, kButtonCaption,
            office::msoButtonCaption, true, office::msoControlButton);
}

void TTestIt::doBeginShutdown() {
    TOfficeAddIn::doBeginShutdown();
    // The button's sink goes whatever happens to the bar.
    struct ButtonGoes {
        std::unique_ptr<TOfficeButton>& button;
        // Runs after the local bar reference is released, also while an exception from Delete
        // unwinds.
        ~ButtonGoes() { button.reset(); }
    } buttonGoes{FButton};
    if (FCommandBar) {
        const ComPtr<IDispatch> bar = std::move(FCommandBar);
        CallMethod(bar.get(), "Delete");
    }
}

void TTestIt::doDisconnection(office::DisconnectMode mode) {
    // Unloaded without a shutdown: bar and button stay in the host, but
    // their clicks no longer reach this object.
    FButton.reset();
    FCommandBar.reset();
    TOfficeAddIn::doDisconnection(mode);
}

void TTestIt::ButtonClick(IDispatch*, Variant&) {
    TranslationUi* ui = CurrentTranslationUi();
    if (!ui)
        return;
    try {
        std::string text;
        try {
            text = CollectText(FWordApp ? FWordApp->dispatch() : nullptr);
        } catch (const NoDocumentError&) {
            ui->ShowMessage(NoDocumentText(GetLanguage()));
            return;
        }
        // Only a click that got its text reaches this, so a failed one leaves the earlier value.
        // The reference is weak: an open dialog does not keep the Word wrapper alive.
        WordApp = FWordApp;
        ui->OpenDialog(text);
    } catch (const std::exception& e) {
        ui->ShowMessage(e.what());
    }
}

}  // namespace lexaro::brevant
