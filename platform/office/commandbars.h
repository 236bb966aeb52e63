#pragma once

// Command bars as the office host offers them: a collection of named bars,
// each holding controls; a button raises Click (event number 1) through its
// connection point for CommandBarButtonEvents, with the button and a
// by-reference cancel-default flag.
//
// Each interface is dual: the same members are reachable by name through
// IDispatch (property and method names as in the comments).

#include <cstdint>
#include <string>

#include "platform/com/connection.h"

namespace lexaro::office {

using com::IDispatch;
using com::Variant;

enum MsoBarPosition : std::int32_t {
    msoBarLeft = 0,
    msoBarTop = 1,
    msoBarRight = 2,
    msoBarBottom = 3,
    msoBarFloating = 4,
};
enum MsoControlType : std::int32_t { msoControlButton = 1 };
enum MsoButtonStyle : std::int32_t {
    msoButtonAutomatic = 0,
    msoButtonIcon = 1,
    msoButtonCaption = 2,
    msoButtonIconAndCaption = 3,
};

// Event numbers of CommandBarButtonEvents.
inline constexpr com::DISPID kClickEvent = 1;

struct CommandBarControl : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{EFC5CF5A-F766-4DE9-B5AA-9E176CECF254}");
    virtual HRESULT get_Type(std::int32_t* out) = 0;            // Type
    virtual HRESULT get_Tag(std::string* out) = 0;              // Tag
    virtual HRESULT put_Tag(const std::string& value) = 0;      //
    virtual HRESULT get_Caption(std::string* out) = 0;          // Caption
    virtual HRESULT put_Caption(const std::string& value) = 0;  //
    virtual HRESULT get_Visible(bool* out) = 0;                 // Visible
    virtual HRESULT put_Visible(bool value) = 0;                //
    virtual HRESULT Delete(const Variant& temporary) = 0;       // Delete
    virtual HRESULT Execute() = 0;                              // Execute: a click

protected:
    ~CommandBarControl() = default;
};

struct CommandBarButton : CommandBarControl {
    using Base = CommandBarControl;
    // Office's _CommandBarButton.
    static constexpr GUID kIid = com::GuidLiteral("{000C030E-0000-0000-C000-000000000046}");
    virtual HRESULT get_Style(std::int32_t* out) = 0;   // Style
    virtual HRESULT put_Style(std::int32_t value) = 0;  //

protected:
    ~CommandBarButton() = default;
};

// Office's _CommandBarButtonEvents: Click(Ctrl, CancelDefault by reference).
inline constexpr GUID kCommandBarButtonEvents =
    com::GuidLiteral("{000C0351-0000-0000-C000-000000000046}");

struct CommandBarControls : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{6BAA964F-B6AE-4936-B65E-B2167BE264BC}");
    virtual HRESULT get_Count(std::int32_t* out) = 0;                         // Count
    virtual HRESULT Item(const Variant& index, CommandBarControl** out) = 0;  // Item (1-based)
    // Add(Type, Id, Parameter, Before, Temporary): a new control at the end
    // (or before the 1-based position Before); only buttons are offered.
    virtual HRESULT Add(const Variant& type, const Variant& id, const Variant& parameter,
                        const Variant& before, const Variant& temporary,
                        CommandBarControl** out) = 0;

protected:
    ~CommandBarControls() = default;
};

struct CommandBar : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{651B1E87-56C7-4A2C-BAC3-C1D6E666A970}");
    virtual HRESULT get_Name(std::string* out) = 0;              // Name
    virtual HRESULT get_Position(std::int32_t* out) = 0;         // Position
    virtual HRESULT get_Visible(bool* out) = 0;                  // Visible
    virtual HRESULT put_Visible(bool value) = 0;                 //
    virtual HRESULT get_Controls(CommandBarControls** out) = 0;  // Controls
    // FindControl(Type, Id, Tag, Visible, Recursive): the first control that
    // matches every given criterion, or a null pointer with S_OK.
    virtual HRESULT FindControl(const Variant& type, const Variant& id, const Variant& tag,
                                const Variant& visible, const Variant& recursive,
                                CommandBarControl** out) = 0;
    virtual HRESULT Delete() = 0;  // Delete

protected:
    ~CommandBar() = default;
};

struct CommandBars : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{02FFCF60-FE37-4CAC-BA4C-ADCAB867F603}");
    virtual HRESULT get_Count(std::int32_t* out) = 0;  // Count
    // Item(index): by name (case-blind) or 1-based number; DISP_E_BADINDEX
    // when there is no such bar.
    virtual HRESULT Item(const Variant& index, CommandBar** out) = 0;
    // Add(Name, Position, MenuBar, Temporary): a new bar; a name already in
    // use is refused (E_INVALIDARG).
    virtual HRESULT Add(const Variant& name, const Variant& position, const Variant& menuBar,
                        const Variant& temporary, CommandBar** out) = 0;

protected:
    ~CommandBars() = default;
};

}  // namespace lexaro::office
