#pragma once

// The Word object model as the office host offers it: the application, its
// selection, the active document's sections and ranges. Texts are UTF-8;
// paragraphs end with Word's paragraph mark "\r".
//
// Each interface is dual (property and method names as in the comments).

#include <cstdint>
#include <string>

#include "platform/office/commandbars.h"

namespace lexaro::office::word {

struct Range : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{F1600059-1464-4F3B-AF86-B3EDB18CE5EB}");
    virtual HRESULT get_Text(std::string* out) = 0;  // Text
    // Paste: the clipboard's content (HTML or plain text) replaces the
    // range; E_ACCESSDENIED in a read-only document.
    virtual HRESULT Paste() = 0;

protected:
    ~Range() = default;
};

struct Selection : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{1CBE0402-B8A0-43D7-BDC4-C4F73DF45665}");
    virtual HRESULT get_Text(std::string* out) = 0;  // Text: empty when nothing is selected
    virtual HRESULT get_Range(Range** out) = 0;      // Range

protected:
    ~Selection() = default;
};

struct Section : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{D140FDCB-BC60-4105-853D-ACE9219A1278}");
    virtual HRESULT get_Range(Range** out) = 0;  // Range

protected:
    ~Section() = default;
};

struct Sections : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{2170E753-F243-4248-9AED-105037341081}");
    virtual HRESULT get_Count(std::int32_t* out) = 0;             // Count
    virtual HRESULT Item(std::int32_t index, Section** out) = 0;  // Item (1..Count)

protected:
    ~Sections() = default;
};

struct Document : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{A2313AC0-E55C-4E49-97C0-4E4D7107A65F}");
    virtual HRESULT get_Sections(Sections** out) = 0;  // Sections
    virtual HRESULT get_ReadOnly(bool* out) = 0;       // ReadOnly

protected:
    ~Document() = default;
};

// Word's _Application.
struct Application : IDispatch {
    using Base = IDispatch;
    static constexpr GUID kIid = com::GuidLiteral("{00020970-0000-0000-C000-000000000046}");
    virtual HRESULT get_Name(std::string* out) = 0;          // Name
    virtual HRESULT get_CommandBars(CommandBars** out) = 0;  // CommandBars
    // Selection and ActiveDocument: E_FAIL when no document is open.
    virtual HRESULT get_Selection(Selection** out) = 0;      // Selection
    virtual HRESULT get_ActiveDocument(Document** out) = 0;  // ActiveDocument

protected:
    ~Application() = default;
};

// Word's application events; the host raises none of them yet, but offers
// the connection point that wrappers connect to.
inline constexpr GUID kApplicationEvents =
    com::GuidLiteral("{00020A00-0000-0000-C000-000000000046}");

}  // namespace lexaro::office::word
