#pragma once

// The table of HTML's named character references, private to the decoder.

#include <span>
#include <string_view>

namespace lexaro::html::detail {

struct NamedReference {
    std::string_view name;  // without "&", with ";" where the name has one
    char32_t first;
    char32_t second;  // 0 when the name stands for one code point
};

// Every name, sorted by its bytes.
std::span<const NamedReference> NamedReferences();

}  // namespace lexaro::html::detail
