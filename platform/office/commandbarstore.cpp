/*
 * Saves the non-temporary command bars to the user's registry and loads them back, one
 * multi-string value per bar, named after it. The first string holds position and visibility; each
 * control then takes three: its numbers, tag and caption. For example "4,1", "1,3,1", ":t", ":Go"
 * is a visible bar at position 4 with one visible button. Loading passes over values that do not
 * fit this shape, while saving throws when the key cannot be created.
 */
#include "platform/office/commandbarstore.h"

#include <cstdio>

#include "platform/com/variant.h"
#include "platform/registry/registry.h"

namespace lexaro::office {

namespace {

// "a,b,c" of whole numbers; false for anything else.
template <std::size_t N>
bool ReadNumbers(const std::string& text, std::int32_t (&out)[N]) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == N;
        // A comma must follow each number but the last: with N = 2, "4,1" passes, "4" fails at the
        // first number and "4,1,0" at the second.
        if (last != (comma == std::string::npos))
            return false;
        const auto n = com::ParseInt32(text.substr(start, comma - start));
        if (!n)
            return false;
        out[i] = *n;
        start = comma + 1;
    }
    return true;
}

// Texts are stored behind a mark, so an empty tag or caption is still a
// string of the list.
const std::string kMark = ":";

// Takes off one mark only, so the text ":x", stored as "::x", comes back whole; text without a
// mark is returned unchanged.
std::string Unmark(const std::string& s) {
    return s.rfind(kMark, 0) == 0 ? s.substr(kMark.size()) : s;
}

}  // namespace

void LoadCommandBars(CommandBarSet& bars) {
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::CurrentUser);
    if (!r.openKeyReadOnly(kCommandBarsKey))
        return;
    for (const std::string& name : r.valueNames()) {
        std::optional<reg::RegValue> v;
        try {
            v = r.readValue(name);
        } catch (const reg::RegistryError&) {
            continue;
        }
        // Seven strings fit as a head and two controls, since (7 - 1) % 3 is 0. Empty and taken
        // names are ruled out here because add would throw for them.
        if (!v || v->type != reg::ValueType::MultiSz || v->strings.empty() ||
            (v->strings.size() - 1) % 3 != 0 || name.empty() || bars.find(name))
            continue;
        std::int32_t head[2];
        if (!ReadNumbers(v->strings[0], head))
            continue;
        auto bar = bars.add(name, head[0], false);
        bar->visible = head[1] != 0;
        for (std::size_t i = 1; i + 2 < v->strings.size(); i += 3) {
            std::int32_t f[3];
            // An unreadable control is skipped by itself; the others keep their order, as
            // addControl appends.
            if (!ReadNumbers(v->strings[i], f))
                continue;
            auto c = bars.addControl(*bar, f[0]);
            c->style = f[1];
            c->visible = f[2] != 0;
            c->tag = Unmark(v->strings[i + 1]);
            c->caption = Unmark(v->strings[i + 2]);
        }
    }
}

void SaveCommandBars(const CommandBarSet& bars) {
    reg::Registry r;
    r.setRoot(reg::Root::CurrentUser);
    if (!r.openKey(kCommandBarsKey, true))
        throw reg::RegistryError(
            reg::kErrorAccessDenied,
            std::string("Cannot create key HKEY_CURRENT_USER\\") + kCommandBarsKey);
    // Values of bars that are gone or temporary are deleted first, or the next load would bring
    // them back.
    for (const std::string& name : r.valueNames()) {
        const auto bar = bars.find(name);
        if (!bar || bar->temporary)
            r.deleteValue(name);
    }
    for (const auto& bar : bars.bars()) {
        if (bar->temporary)
            continue;
        std::vector<std::string> lines{std::to_string(bar->position) + "," +
                                       (bar->visible ? "1" : "0")};
        for (const auto& c : bar->controls) {
            lines.push_back(std::to_string(c->type) + "," + std::to_string(c->style) + "," +
                            (c->visible ? "1" : "0"));
            lines.push_back(kMark + c->tag);
            lines.push_back(kMark + c->caption);
        }
        const reg::RegValue value = reg::RegValue::multiSz(std::move(lines));
        if (r.valueExists(bar->name) && r.readValue(bar->name) == value)
            continue;  // unchanged: no rewrite of the hive
        r.writeValue(bar->name, value);
    }
}

}  // namespace lexaro::office
