#pragma once

// Identifiers of the tests' module, one add-in class that records the calls
// it receives. Built by the tests only.
//
// Environment read by the module:
//   LEXARO_TEST_RECORD  file that each call appends one line to
//   LEXARO_TEST_ADDIN   comma-separated behaviours: fail-connection,
//                       throw-startup, bar (a command bar "Test" with a
//                       button tagged "Test" at start-up complete), paste
//                       (a click pastes into the selection's range), cancel
//                       (a click sets the cancel flag), outlook (connects to
//                       Outlook's application events)

#include "platform/com/guid.h"

namespace lexaro::test {

inline constexpr GUID kTestAddinClsid = com::GuidLiteral("{29379EBB-25D5-45FF-99AF-D57795DC6F22}");
inline constexpr GUID kTestAddinLibid = com::GuidLiteral("{15B3B835-E528-4927-A0C8-CBEFF0F3D105}");
inline constexpr GUID kITestAddin = com::GuidLiteral("{2ED8D4E7-7F2F-4871-BED4-57246A695A3F}");
inline constexpr const char* kTestAddinProgId = "LexaroTest.TestAddin";

}  // namespace lexaro::test
