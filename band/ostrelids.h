#pragma once

// The band's fixed identifiers, shared by the module and the programs and
// tests that look for it in the registry.

#include "platform/com/guid.h"

namespace lexaro::band {

inline constexpr GUID kOstrelClsid = com::GuidLiteral("{71297E6E-58BB-49B7-A177-295C844F86FC}");
inline constexpr GUID kOstrelLibid = com::GuidLiteral("{08F350B3-D434-49F2-B212-FAEAF7BAEFED}");

}  // namespace lexaro::band
