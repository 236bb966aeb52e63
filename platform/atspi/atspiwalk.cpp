/*
 * Finds the active window among the desktop's applications, then its menu bar, and flattens the
 * menus into a list of entries with depths. TakeSnapshot runs these steps in order and turns every
 * way they can end into an outcome, a truncated flag and a problem text. Two kinds of limit apply:
 * a KeepGoing that answers false throws Stop through all levels at once, while a bound on nodes or
 * items makes the walk return false level by level. Either way the entries gathered so far are
 * kept. FormatSnapshot and ParseSnapshot carry a result as lines of text and share one table of
 * outcome words.
 */
#include "platform/atspi/atspiwalk.h"

#include <deque>

#include "platform/text/ascii.h"

namespace lexaro::atspi {

namespace {

class Stop {};  // the owner gave up, or the budget ran out

// An empty function means no limit. The search and collect functions let Stop pass, and
// TakeSnapshot catches it.
void check(const KeepGoing& keepGoing) {
    if (keepGoing && !keepGoing())
        throw Stop();
}

bool isItem(Role r) {
    return r == Role::MenuItem || r == Role::Menu;
}

std::string describe(const AccessibleNode& app) {
    std::string name = app.programName();
    if (name.empty())
        name = "process " + std::to_string(app.processId());
    return "\"" + name + "\"";
}

void addProblem(std::string& problem, const std::string& text) {
    if (!problem.empty())
        problem += ' ';
    problem += text;
}

std::string failure(const AccessibleNode& app, const AccessError& e) {
    if (e.kind() == AccessError::Kind::TimedOut)
        return describe(app) + " did not answer in time; its windows could not be read.";
    return describe(app) + " could not be read: " + e.what();
}

// State of one walk through a menu bar. The node count runs over all menus together, not per menu,
// and the references must outlive the walk.
struct Walk {
    const WalkLimits& limits;
    Snapshot& into;
    const KeepGoing& keepGoing;
    int nodes = 0;

    // False once a bound is reached.
    bool countNode() {
        check(keepGoing);
        // Children are counted before they are fetched, so separators and missing ones use up the
        // bound too. With maxNodes 3, the fourth child ends the walk.
        if (++nodes > limits.maxNodes) {
            into.truncated = true;
            return false;
        }
        return true;
    }

    // Items of a menu bar or menu. Returns false once a bound stopped it.
    bool collect(const AccessibleNode& container, int depth) {
        // Goes depth first, so each entry is followed directly by what opens under it: File
        // holding Open gives "File" at depth 0, then "Open" at depth 1.
        const int count = container.childCount();
        for (int i = 0; i < count; ++i) {
            if (!countNode())
                return false;
            const auto item = container.child(i);
            if (!item)
                continue;
            const Role role = item->role();
            if (!isItem(role))
                continue;  // separators and anything foreign
            std::string text = StripAccelerator(item->name());
            // An item without a name is not recorded, but its submenu is still walked, one level
            // deeper as usual.
            if (!text.empty()) {
                if (static_cast<int>(into.items.size()) >= limits.maxItems) {
                    into.truncated = true;
                    return false;
                }
                into.items.push_back({std::move(text), depth});
            }
            if (!submenu(*item, depth + 1))
                return false;
        }
        return true;
    }

    // What opens under an item: GTK puts the entries right under it, Qt
    // puts one Menu there that holds them.
    bool submenu(const AccessibleNode& item, int depth) {
        // Menus at this depth are left out without marking the snapshot truncated: with maxDepth
        // 2, entries of depth 0 and 1 are recorded.
        if (depth >= limits.maxDepth)
            return true;
        const int count = item.childCount();
        if (count == 0)
            return true;
        // Qt's inner Menu is neither recorded nor given a depth of its own, so both toolkits yield
        // the same depths for the same menus.
        if (item.role() == Role::MenuItem) {
            for (int i = 0; i < count; ++i) {
                if (!countNode())
                    return false;
                const auto menu = item.child(i);
                if (menu && menu->role() == Role::Menu && !collect(*menu, depth))
                    return false;
            }
            return true;
        }
        return collect(item, depth);
    }
};

}  // namespace

std::string StripAccelerator(std::string_view text) {
    const std::size_t tab = text.find('\t');
    // What follows a tab is the shortcut: "&Save\tCtrl+S" ends as "Save". Without a tab, find
    // gives npos and the whole text stays.
    text = text.substr(0, tab);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A mark stands right before its letter; "Fish & Chips" has none.
        if (text[i] == '&' && i + 1 < text.size() && !ascii::IsSpace(text[i + 1])) {
            // A doubled mark stands for a real one, so "Cut && Paste" becomes "Cut & Paste". A
            // mark at the very end is kept.
            if (text[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return std::string(ascii::Trim(out));
}

// An application that fails is noted in the problem text and the search goes on, so a frame can be
// returned along with a problem. Errors from the desktop node itself are not caught here.
std::unique_ptr<AccessibleNode> FindActiveFrame(const AccessibleNode& desktop, long ownPid,
                                                std::string& application, std::string& problem,
                                                const KeepGoing& keepGoing) {
    const int apps = desktop.childCount();
    for (int a = 0; a < apps; ++a) {
        check(keepGoing);
        const auto app = desktop.child(a);
        if (!app)
            continue;
        try {
            // An ownPid of 0 skips no application.
            if (ownPid != 0 && app->processId() == ownPid)
                continue;
            const int frames = app->childCount();
            for (int f = 0; f < frames; ++f) {
                check(keepGoing);
                auto frame = app->child(f);
                if (frame && frame->role() == Role::Frame && frame->isActive()) {
                    application = app->name();
                    if (application.empty())
                        application = app->programName();
                    return frame;
                }
            }
        } catch (const AccessError& e) {
            addProblem(problem, failure(*app, e));
        }
    }
    return nullptr;
}

// Searches breadth first, so the bar nearest the frame wins. The frame's children have depth 1;
// with menuBarSearchDepth 3, nodes down to depth 3 are looked at.
std::unique_ptr<AccessibleNode> FindMenuBar(const AccessibleNode& frame, const WalkLimits& limits,
                                            const KeepGoing& keepGoing) {
    struct Pending {
        std::unique_ptr<AccessibleNode> node;
        int depth;
    };
    std::deque<Pending> queue;
    int visited = 0;
    auto push = [&](const AccessibleNode& parent, int depth) {
        const int count = parent.childCount();
        // The count of visited children is shared by all levels. Once it reaches maxNodes nothing
        // more is queued, but nodes already waiting are still examined.
        for (int i = 0; i < count && visited < limits.maxNodes; ++i, ++visited) {
            check(keepGoing);
            if (auto c = parent.child(i))
                queue.push_back({std::move(c), depth});
        }
    };
    push(frame, 1);
    while (!queue.empty()) {
        Pending p = std::move(queue.front());
        queue.pop_front();
        check(keepGoing);
        const Role role = p.node->role();
        if (role == Role::MenuBar)
            return std::move(p.node);
        // Menus and the items in them belong to a bar, never hold one.
        if (p.depth < limits.menuBarSearchDepth && role != Role::Menu && role != Role::MenuItem)
            push(*p.node, p.depth + 1);
    }
    return nullptr;
}

// A program that fails midway leaves the entries collected before it in place, with a note that
// they are incomplete.
void CollectMenuItems(const AccessibleNode& menuBar, const WalkLimits& limits, Snapshot& into,
                      const KeepGoing& keepGoing) {
    Walk walk{limits, into, keepGoing};
    try {
        walk.collect(menuBar, 0);
    } catch (const AccessError& e) {
        addProblem(into.problem, e.kind() == AccessError::Kind::TimedOut
                                     ? "The program stopped answering; its menus are incomplete."
                                     : std::string("Its menus are incomplete: ") + e.what());
    }
}

Snapshot TakeSnapshot(const AccessibleNode& desktop, long ownPid, const WalkLimits& limits,
                      const KeepGoing& keepGoing, const std::function<void()>& frameKnown) {
    const auto deadline = std::chrono::steady_clock::now() + limits.budget;
    bool outOfTime = false;
    const KeepGoing bounded = [&] {
        // The caller is asked before the clock, so outOfTime stays false when the caller gave up,
        // and the message about time appears only when the budget ran out.
        if (keepGoing && !keepGoing())
            return false;
        outOfTime = std::chrono::steady_clock::now() >= deadline;
        return !outOfTime;
    };
    Snapshot s;
    try {
        const auto frame = FindActiveFrame(desktop, ownPid, s.application, s.problem, bounded);
        // Called once the search has ended, also when it found no frame, but not when the search
        // was stopped or failed.
        if (frameKnown)
            frameKnown();
        if (!frame) {
            // Without a frame, a noted problem makes the result Unreadable: the active window may
            // belong to the application that could not be read.
            s.outcome = s.problem.empty() ? Snapshot::Outcome::NoActiveWindow
                                          : Snapshot::Outcome::Unreadable;
            return s;
        }
        s.window = frame->name();
        const auto bar = FindMenuBar(*frame, limits, bounded);
        if (!bar) {
            s.outcome = Snapshot::Outcome::NoMenuBar;
            return s;
        }
        // Set before collecting, so that a Stop in the middle of the menus still counts as
        // Collected, only truncated.
        s.outcome = Snapshot::Outcome::Collected;
        CollectMenuItems(*bar, limits, s, bounded);
    } catch (const Stop&) {
        if (s.outcome != Snapshot::Outcome::Collected)
            s.outcome = Snapshot::Outcome::Unreadable;
        s.truncated = true;
        if (outOfTime)
            addProblem(s.problem, "Reading the menus took too long; the walk stopped.");
    } catch (const AccessError& e) {
        // Reached by errors from the desktop, the frame or the search for the bar; those from the
        // menus are handled in CollectMenuItems.
        s.outcome = Snapshot::Outcome::Unreadable;
        addProblem(s.problem,
                   e.kind() == AccessError::Kind::TimedOut
                       ? "The window in front did not answer in time."
                       : std::string("The window in front could not be read: ") + e.what());
    }
    return s;
}

namespace {

constexpr std::pair<Snapshot::Outcome, std::string_view> kOutcomes[] = {
    {Snapshot::Outcome::Collected, "collected"},
    {Snapshot::Outcome::NoActiveWindow, "no-window"},
    {Snapshot::Outcome::NoMenuBar, "no-menu-bar"},
    {Snapshot::Outcome::Unreadable, "unreadable"},
};

// A line break in a title would end its line early, and the rest would be parsed as a key of its
// own.
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

}  // namespace

// Writes one key and value per line, leaving out what is empty. An entry "Open" at depth 1 becomes
// "item 1 Open". The outcome comes last.
std::string FormatSnapshot(const Snapshot& s) {
    std::string out;
    if (!s.application.empty())
        out += "application " + oneLine(s.application) + "\n";
    if (!s.window.empty())
        out += "window " + oneLine(s.window) + "\n";
    for (const MenuEntry& e : s.items)
        out += "item " + std::to_string(e.depth) + " " + oneLine(e.text) + "\n";
    if (s.truncated)
        out += "truncated\n";
    if (!s.problem.empty())
        out += "problem " + oneLine(s.problem) + "\n";
    for (const auto& [outcome, word] : kOutcomes)
        if (outcome == s.outcome)
            out += "outcome " + std::string(word) + "\n";
    return out;
}

Snapshot ParseSnapshot(std::string_view text) {
    Snapshot s;
    // Only a known outcome word changes this, so text cut off before its last line does not pass
    // for a complete snapshot. Lines with unknown keys are skipped.
    s.outcome = Snapshot::Outcome::Unreadable;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line break is accepted and uses up the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t blank = line.find(' ');
        const std::string_view key = line.substr(0, blank);
        const std::string_view value =
            blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        if (key == "application") {
            s.application = value;
        } else if (key == "window") {
            s.window = value;
        } else if (key == "item") {
            const std::size_t gap = value.find(' ');
            int depth = 0;
            for (char c : value.substr(0, gap)) {
                // Stops at the first character that is not a digit and once the value exceeds 100,
                // which keeps it from overflowing: "1234" is read as 123.
                if (!ascii::IsDigit(c) || depth > 100)
                    break;
                depth = depth * 10 + (c - '0');
            }
            // Only the first blank after the depth separates, so "item 1 Save As" keeps "Save As"
            // whole. An item with no such blank is dropped.
            if (gap != std::string_view::npos)
                s.items.push_back({std::string(value.substr(gap + 1)), depth});
        } else if (key == "truncated") {
            s.truncated = true;
        } else if (key == "problem") {
            s.problem = value;
        } else if (key == "outcome") {
            for (const auto& [outcome, word] : kOutcomes)
                if (word == value)
                    s.outcome = outcome;
        }
    }
    return s;
}

}  // namespace lexaro::atspi
