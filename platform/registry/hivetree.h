#pragma once

// A hive held in memory: a tree of keys, each with its subkeys (sorted
// without case) and its values (in creation order). The store changes it;
// the hive text codec (regformat) builds it from a file and writes it back.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry/regvalue.h"
#include "platform/text/ascii.h"

namespace lexaro::reg {

// A name as keys and value names are compared, sorted and indexed: ASCII
// letters upper-cased, other bytes kept.
inline std::string Fold(std::string_view s) {
    return ascii::ToUpperCopy(s);
}

// From this many values on, a key finds its values through an index.
inline constexpr std::size_t kIndexFrom = 16;

// One key of a hive; the hive's own root is a HiveKey without a name.
struct HiveKey {
    std::string name;    // as created
    std::string folded;  // the name folded: subkeys are found and sorted by it
    // Sorted without case. A flat list: a hive of 10,000 keys is walked on
    // every write, and a list is walked far faster than a tree of nodes.
    std::vector<std::unique_ptr<HiveKey>> children;
    std::vector<std::pair<std::string, RegValue>> values;  // creation order
    std::unordered_map<std::string, std::size_t> index;    // folded name to position
    // The value lines as last written: a write re-formats only the key it changed.
    mutable std::string lines;
    mutable bool linesValid = false;

    HiveKey() = default;
    HiveKey(const HiveKey&) = delete;
    HiveKey& operator=(const HiveKey&) = delete;
    // Subkeys are freed one by one from a list, never by recursion: a deep
    // hive must not exhaust the stack.
    ~HiveKey() {
        std::vector<std::unique_ptr<HiveKey>> pending;
        auto release = [&](HiveKey& n) {
            for (auto& c : n.children) pending.push_back(std::move(c));
            n.children.clear();
        };
        release(*this);
        while (!pending.empty()) {
            std::unique_ptr<HiveKey> n = std::move(pending.back());
            pending.pop_back();
            release(*n);
        }
    }

    // Where a subkey of folded name `f` is or would go.
    std::vector<std::unique_ptr<HiveKey>>::iterator place(const std::string& f) {
        return std::lower_bound(children.begin(), children.end(), f,
                                [](const std::unique_ptr<HiveKey>& c, const std::string& key) {
                                    return c->folded < key;
                                });
    }
    // The subkey named `n` (any case), or null.
    HiveKey* child(std::string_view n) {
        const std::string f = Fold(n);
        auto it = place(f);
        return it != children.end() && (*it)->folded == f ? it->get() : nullptr;
    }
    // The subkey named `n`, made when missing (`*created` is then set).
    HiveKey* addChild(std::string_view n, bool* created = nullptr) {
        std::string f = Fold(n);
        auto it = place(f);
        if (it != children.end() && (*it)->folded == f)
            return it->get();
        auto c = std::make_unique<HiveKey>();
        c->name = std::string(n);
        c->folded = std::move(f);
        if (created)
            *created = true;
        return children.insert(it, std::move(c))->get();
    }
    // Drops the subkey named `n` with everything below it, if there is one.
    void removeChild(std::string_view n) {
        const std::string f = Fold(n);
        auto it = place(f);
        if (it != children.end() && (*it)->folded == f)
            children.erase(it);
    }
    // The place of value `n` in `values`, or values.size() when it is missing.
    std::size_t position(std::string_view n) const {
        if (!index.empty()) {
            auto it = index.find(Fold(n));
            return it == index.end() ? values.size() : it->second;
        }
        for (std::size_t i = 0; i < values.size(); ++i)
            if (ascii::EqualNoCase(values[i].first, n))
                return i;
        return values.size();
    }
    // Value `n` (any case), or null.
    RegValue* value(std::string_view n) {
        const std::size_t i = position(n);
        return i < values.size() ? &values[i].second : nullptr;
    }
    // Sets value `n`; false when it was there already with this type and data.
    bool setValue(std::string n, RegValue v) {
        if (RegValue* existing = value(n)) {
            if (*existing == v)
                return false;
            linesValid = false;
            *existing = std::move(v);
            return true;
        }
        linesValid = false;
        values.emplace_back(std::move(n), std::move(v));
        if (!index.empty())
            index.emplace(Fold(values.back().first), values.size() - 1);
        else if (values.size() >= kIndexFrom)
            rebuildIndex();
        return true;
    }
    // Removes value `n`; false when there was none.
    bool eraseValue(std::string_view n) {
        const std::size_t i = position(n);
        if (i >= values.size())
            return false;
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
        linesValid = false;
        index.clear();
        if (values.size() >= kIndexFrom)
            rebuildIndex();
        return true;
    }
    // Makes `index` again from `values`.
    void rebuildIndex() {
        index.clear();
        index.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) index.emplace(Fold(values[i].first), i);
    }
};

}  // namespace lexaro::reg
