#pragma once

// uTestIt: the add-in itself. At start-up complete it puts the floating bar
// "Lexaro" with its button "&Lexaro" into Word; a click takes the selected
// text (or the whole document) into a new translation dialog; at shutdown
// the bar goes again.

#include <memory>
#include <string>

#include "platform/com/unknown.h"
#include "wordaddin/officeplugin.h"

namespace lexaro::brevant {

inline constexpr GUID kTestItClsid = com::GuidLiteral("{24369002-CA19-4152-ABCD-30E468443576}");
inline constexpr GUID kBrevantLibid = com::GuidLiteral("{25DF74AA-BA9A-4857-A791-E2728364AE10}");
inline constexpr GUID kITestItIid = com::GuidLiteral("{2D3C3369-18A9-4A71-95E7-F290C937C8B4}");
inline constexpr const char* kProgId = "Brevant.TestIt";

inline constexpr const char* kBarName = "Lexaro";
inline constexpr const char* kButtonTag = "Lexaro";
inline constexpr const char* kButtonCaption = "&Lexaro";

// The add-in's own dispatch interface; it has no members of its own.
struct ITestIt : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = kITestItIid;

protected:
    ~ITestIt() = default;
};

// The Word application wrapper that the latest click handed over. Dialogs
// read it when they return text to Word; it is not theirs, and once the
// add-in that owns it has let it go they find it empty.
extern std::weak_ptr<TWordApplication> WordApp;

// What a click opens. The module installs the windows; tests a recorder.
class TranslationUi {
public:
    virtual ~TranslationUi() = default;
    // A new modeless dialog holding `text` in its source pane.
    virtual void OpenDialog(const std::string& text) = 0;
    // A message in place of the dialog (no document to take text from).
    virtual void ShowMessage(const std::string& text) = 0;
};
// Installs the interface clicks use (null: none; a click then says so).
void SetTranslationUi(TranslationUi* ui);
TranslationUi* CurrentTranslationUi();

// "No document is open..." in the interface language.
std::string NoDocumentText(int language);

class TSimpleOfficeButton : public TOfficeButton {
public:
    ServerData serverData() const override;
};

// The text a click takes: the selection's, or with nothing selected every
// section's range text joined as Word gives it. Throws NoDocumentError when
// the host has no document to read from.
class NoDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
std::string CollectText(IDispatch* wordApplication);

class TTestIt final : public com::Object<ITestIt, TOfficeAddIn> {
public:
    TTestIt();

    HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, com::DISPID* ids) override;
    HRESULT Invoke(com::DISPID id, std::uint16_t flags, const Variant* args, std::uint32_t argCount,
                   Variant* result) override;

    // The button's click handler; its arguments are not used. Whatever goes
    // wrong is shown to the person, never handed back to the host.
    void ButtonClick(IDispatch* ctrl, Variant& cancelDefault);

    IDispatch* commandBar() const { return FCommandBar.get(); }
    TOfficeButton* button() const { return FButton.get(); }

protected:
    ~TTestIt() override;
    void Initialize() override;
    void doStartupComplete() override;
    void doBeginShutdown() override;
    void doDisconnection(office::DisconnectMode mode) override;

private:
    ComPtr<IDispatch> FCommandBar;
    std::unique_ptr<TOfficeButton> FButton;
};

}  // namespace lexaro::brevant
