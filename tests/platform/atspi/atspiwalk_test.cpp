// The menu walk over a model of the accessibility tree: which frame counts,
// the Qt and GTK shapes, the bounds, and programs that stop answering.
#include "platform/atspi/atspiwalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lexaro::atspi;

namespace lexaro::atspi {
// gtest finds PrintTo by argument-dependent lookup, so this has to sit in the namespace of
// MenuEntry, not in the unnamed one below. A failed list comparison then reads like 1:Cut.
void PrintTo(const MenuEntry& e, std::ostream* os) {
    *os << e.depth << ":" << e.text;
}
}  // namespace lexaro::atspi

namespace {

// One node of the pretend tree. Fields left out of a braced initialiser keep their defaults, so a
// node is inactive, answers at once and has pid 0, which means it belongs to the program of its
// parent.
struct Model {
    Role role = Role::Other;
    std::string name;
    std::vector<Model> children;
    bool active = false;
    long pid = 0;
    bool hangs = false;  // every read times out, as with a blocked program
};

// Shared by reference between all nodes made from one root, so that the count covers the whole
// tree although nodes are created and dropped during the walk.
struct Counter {
    int reads = 0;
};

// Presents a Model through the interface the walk reads. It keeps references only: the Model tree
// and the Counter must outlive each node, and the tree must not change while nodes exist, since
// children refer into the parent's vector.
class ModelNode final : public AccessibleNode {
public:
    ModelNode(const Model& m, long pid, Counter& counter)
        : m_m(m), m_pid(pid), m_counter(counter) {}
    Role role() const override { return read().role; }
    std::string name() const override { return read().name; }
    int childCount() const override { return static_cast<int>(read().children.size()); }
    // Costs one read, charged to this node and not to the child. The desktop can therefore still
    // hand out a hung program, and the timeout comes only when that program is itself read. An
    // index out of range throws from at().
    std::unique_ptr<AccessibleNode> child(int i) const override {
        const Model& c = read().children.at(static_cast<std::size_t>(i));
        // A pid set on the model wins; otherwise the parent's is passed down. In desktop (0), app
        // (7), frame (0), the frame and all below it report 7.
        return std::make_unique<ModelNode>(c, c.pid ? c.pid : m_pid, m_counter);
    }
    bool isActive() const override { return read().active; }
    // Answered by the bus, not by the program.
    long processId() const override { return m_pid; }
    // Bypasses read(), so a hung program can still be named in the problem text. The prefix
    // differs from the "app7" that name() gives, so the rows can tell which of the two sources was
    // used.
    std::string programName() const override { return "prog" + std::to_string(m_pid); }

private:
    // Every accessor that stands for a call into the program goes through here. The count goes up
    // before the throw, so reads that time out are counted as well.
    const Model& read() const {
        ++m_counter.reads;
        if (m_m.hangs)
            throw AccessError(AccessError::Kind::TimedOut, "Did not receive a reply");
        return m_m;
    }
    const Model& m_m;
    long m_pid;
    Counter& m_counter;
};

Model item(std::string name, std::vector<Model> children = {}) {
    return {Role::MenuItem, std::move(name), std::move(children)};
}
Model menu(std::string name, std::vector<Model> children) {
    return {Role::Menu, std::move(name), std::move(children)};
}
Model separator() {
    return {Role::Separator, ""};
}
Model frame(std::vector<Model> children, bool active = true) {
    Model f{Role::Frame, "Window", std::move(children)};
    f.active = active;
    return f;
}
Model app(long pid, std::vector<Model> frames) {
    Model a{Role::Application, "app" + std::to_string(pid), std::move(frames)};
    a.pid = pid;
    return a;
}
Model desktop(std::vector<Model> apps) {
    return {Role::Other, "main", std::move(apps)};
}
Model bar(std::vector<Model> items) {
    return {Role::MenuBar, "", std::move(items)};
}

// Qt: each item that opens a menu holds one Menu with the entries.
Model qtMenus() {
    // The inner Menu nodes must add neither an entry nor a depth: "&File" is 0, its Menu is passed
    // through, and "Open..." is 1. The separator and the nameless item must leave no trace in the
    // result.
    return bar({item("&File",
                     {menu("File", {item("&Open...\tCtrl+O"), separator(),
                                    item("Recent", {menu("Recent", {item("a.txt")})}), item("")})}),
                item("&Edit", {menu("Edit", {item("Cu&t"), item("Fish && Chips")})})});
}

// GTK: the item that opens a menu is itself the Menu, the entries right below;
// the bar sits in a box.
Model gtkMenus() {
    // Must give the same list as qtMenus(). Here the Menu is itself the entry, so "Recent" is
    // listed at depth 1 and "a.txt" at 2. The texts carry no marks, and the single "&" in "Fish &
    // Chips" has to survive.
    return bar(
        {menu("File", {item("Open..."), separator(), menu("Recent", {item("a.txt")}), item("")}),
         menu("Edit", {item("Cut"), item("Fish & Chips")})});
}

const std::vector<MenuEntry> kExpected = {{"File", 0},        {"Open...", 1}, {"Recent", 1},
                                          {"a.txt", 2},       {"Edit", 0},    {"Cut", 1},
                                          {"Fish & Chips", 1}};

Model deep(int levels) {
    Model m = item("L" + std::to_string(levels));
    // Built from the innermost item outwards, each pass wrapping the last result in a nameless
    // Menu. deep(6) gives seven nested items, L0 to L6.
    for (int l = levels - 1; l >= 0; --l) m = item("L" + std::to_string(l), {menu("", {m})});
    return bar({m});
}

Model wide(int count, bool named) {
    std::vector<Model> items;
    for (int i = 0; i < count; ++i) items.push_back(item(named ? "Item " + std::to_string(i) : ""));
    return bar({item("Big", {menu("Big", items)})});
}

// One case for the Walk test. The optional fields differ in what empty means: an empty problem is
// checked to be empty, while an empty application or a zero maxReads switches that check off.
struct Row {
    const char* name;
    Model tree;
    Snapshot::Outcome outcome;
    std::vector<MenuEntry> items;
    bool truncated = false;
    std::string problem = "";  // a part of it; empty: no problem
    std::string application = "";
    int maxReads = 0;  // when set: reads of the tree stay below
};

std::vector<Row> rows() {
    std::vector<Row> r;
    r.push_back({"QtShape", desktop({app(7, {frame({qtMenus()})})}), Snapshot::Outcome::Collected,
                 kExpected, false, "", "app7"});
    // Two boxes lie between the frame and the bar, so the search has to go down and not just look
    // at the frame's direct children.
    r.push_back({"GtkShapeBarInABox",
                 desktop({app(7, {frame({{Role::Other, "", {{Role::Other, "", {gtkMenus()}}}}})})}),
                 Snapshot::Outcome::Collected, kExpected, false, "", "app7"});
    r.push_back({"NoActiveWindow",
                 desktop({app(7, {frame({qtMenus()}, false)}), app(8, {frame({}, false)})}),
                 Snapshot::Outcome::NoActiveWindow,
                 {}});
    // 99 is the pid the test passes to TakeSnapshot as its own, so even an active frame with a
    // full menu bar does not count.
    r.push_back({"OwnWindowIsNeverTheOneInFront",
                 desktop({app(99, {frame({qtMenus()})})}),
                 Snapshot::Outcome::NoActiveWindow,
                 {}});
    // The search must go on past two things: a whole program with the walker's own pid, and an
    // inactive frame standing before the active one in the same program.
    r.push_back({"InactiveFramesAndOwnWindowSkipped",
                 desktop({app(99, {frame({gtkMenus()})}),
                          app(7, {frame({}, false), frame({bar({item("Only")})})})}),
                 Snapshot::Outcome::Collected,
                 {{"Only", 0}},
                 false,
                 "",
                 "app7"});
    r.push_back({"NoMenuBar",
                 desktop({app(7, {frame({{Role::Other, "toolbar", {item("X")}}})})}),
                 Snapshot::Outcome::NoMenuBar,
                 {}});
    // Five nested boxes put the bar six levels below the frame; the GTK row, with two boxes, is
    // still found.
    r.push_back(
        {"MenuBarBelowSearchDepthIsNotFound",
         desktop(
             {app(7, {frame({{Role::Other,
                              "",
                              {{Role::Other,
                                "",
                                {{Role::Other,
                                  "",
                                  {{Role::Other, "", {{Role::Other, "", {qtMenus()}}}}}}}}}}})})}),
         Snapshot::Outcome::NoMenuBar,
         {}});
    Model hung = app(7, {frame({qtMenus()})});
    hung.hangs = true;
    // Nothing else is in front, yet the outcome is Unreadable and not NoActiveWindow: the hung
    // program may have owned the active window.
    r.push_back({"HungProgramInFront",
                 desktop({hung}),
                 Snapshot::Outcome::Unreadable,
                 {},
                 false,
                 "\"prog7\" did not answer in time"});
    // The hung program comes first on the desktop, so its timeout must not end the search. The
    // menu of the next program is collected and the problem is reported beside it.
    r.push_back({"HungProgramBesideTheOneInFront",
                 desktop({hung, app(8, {frame({bar({item("Only")})})})}),
                 Snapshot::Outcome::Collected,
                 {{"Only", 0}},
                 false,
                 "\"prog7\" did not answer in time",
                 "app8"});
    Model hungMenu = qtMenus();
    // Only the "&Edit" item hangs, so the entries gathered under File before it are kept and the
    // outcome stays Collected.
    hungMenu.children[1].hangs = true;
    r.push_back({"ProgramStopsAnsweringMidWalk",
                 desktop({app(7, {frame({hungMenu})})}),
                 Snapshot::Outcome::Collected,
                 {{"File", 0}, {"Open...", 1}, {"Recent", 1}, {"a.txt", 2}},
                 false,
                 "stopped answering"});
    r.push_back({"DepthBoundedToThreeLevels",
                 desktop({app(7, {frame({deep(6)})})}),
                 Snapshot::Outcome::Collected,
                 {{"L0", 0}, {"L1", 1}, {"L2", 2}}});
    std::vector<MenuEntry> first500{{"Big", 0}};
    // "Big" takes the first of the 500 places, which leaves 499 for Item 0 to Item 498.
    for (int i = 0; i < 499; ++i) first500.push_back({"Item " + std::to_string(i), 1});
    r.push_back({"TwoThousandItemsBounded", desktop({app(7, {frame({wide(2000, true)})})}),
                 Snapshot::Outcome::Collected, first500, true, "", "", 3000});
    // Nameless items never reach the list, so a bound on entries alone would not stop this walk.
    // The ceiling is 16100 reads, less than one for each of the 20000 items.
    r.push_back({"TwoThousandNamelessItemsBoundedByReads",
                 desktop({app(7, {frame({wide(20000, false)})})}),
                 Snapshot::Outcome::Collected,
                 {{"Big", 0}},
                 true,
                 "",
                 "",
                 4 * 4000 + 100});
    return r;
}

// Keeps gtest from dumping the raw bytes of a Row when it prints the parameter.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class Walk : public ::testing::TestWithParam<Row> {};

TEST_P(Walk, CollectsWhatTheRulesAllow) {
    const Row& row = GetParam();
    Counter counter;
    const ModelNode root(row.tree, 0, counter);
    const Snapshot s = TakeSnapshot(root, 99);
    EXPECT_EQ(s.outcome, row.outcome);
    EXPECT_EQ(s.items, row.items);
    EXPECT_EQ(s.truncated, row.truncated);
    if (row.problem.empty()) {
        EXPECT_EQ(s.problem, "");
    } else {
        EXPECT_NE(s.problem.find(row.problem), std::string::npos) << s.problem;
    }
    if (!row.application.empty()) {
        EXPECT_EQ(s.application, row.application);
    }
    if (row.maxReads) {
        EXPECT_LT(counter.reads, row.maxReads);
    }
}

// Row names become part of the test names, as in Trees/Walk.CollectsWhatTheRulesAllow/QtShape, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, Walk, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Walk, OwnerCanStopItBetweenReads) {
    Counter counter;
    const Model tree = desktop({app(7, {frame({wide(100, true)})})});
    const ModelNode root(tree, 0, counter);
    int allowed = 40;
    // The callback says whether to go on: it returns true 39 times, then false on the 40th call
    // and after. The own pid is 0 here, which matches no program in the tree, so app 7 counts as
    // in front.
    const Snapshot s = TakeSnapshot(root, 0, {}, [&] { return --allowed > 0; });
    EXPECT_TRUE(s.truncated);
    EXPECT_LT(s.items.size(), 40u);
    EXPECT_LT(counter.reads, 200);  // 100 items walked would take over 400
}

TEST(Walk, OutOfBudgetStopsWithASay) {
    Counter counter;
    const Model tree = desktop({app(7, {frame({qtMenus()})})});
    const ModelNode root(tree, 0, counter);
    WalkLimits limits;
    // With no time at all the walk gives up before it has a menu to show, so the outcome is
    // Unreadable and the reason must be given in the problem text.
    limits.budget = std::chrono::milliseconds(0);
    const Snapshot s = TakeSnapshot(root, 0, limits);
    EXPECT_EQ(s.outcome, Snapshot::Outcome::Unreadable);
    EXPECT_NE(s.problem.find("took too long"), std::string::npos);
}

struct StripRow {
    const char* in;
    const char* out;
};

// These cases have no name generator and are only numbered, so the quoted input is what identifies
// a failing one. The quotes make outer spaces visible.
void PrintTo(const StripRow& row, std::ostream* os) {
    *os << '"' << row.in << '"';
}

class Strip : public ::testing::TestWithParam<StripRow> {};

TEST_P(Strip, RemovesAcceleratorMarks) {
    EXPECT_EQ(StripAccelerator(GetParam().in), GetParam().out);
}

// In "&&&x" the first two make one literal "&" and the third marks the x, giving "&x". An "&" at
// the end or before a space marks nothing and stays. A tab cuts off the rest, so "\tCtrl+Q"
// becomes empty. Underscores and UTF-8 bytes pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, Strip,
    ::testing::Values(StripRow{"&File", "File"}, StripRow{"Save &As...", "Save As..."},
                      StripRow{"Fish && Chips", "Fish & Chips"}, StripRow{"&&&x", "&x"},
                      StripRow{"Open\tCtrl+O", "Open"}, StripRow{"  Spaced  ", "Spaced"},
                      StripRow{"&", "&"}, StripRow{"Fish & Chips", "Fish & Chips"},
                      StripRow{"snake_case", "snake_case"}, StripRow{"\tCtrl+Q", ""},
                      StripRow{"Caf\xc3\xa9", "Caf\xc3\xa9"}));

}  // namespace

namespace {

TEST(SnapshotText, RoundTripsAndAnEarlyEndIsUnreadable) {
    Snapshot s;
    s.outcome = Snapshot::Outcome::Collected;
    s.application = "gedit";
    // The text form has one record per line, so a line break inside a title must come back as a
    // space. The items below test inner double spaces and an empty text, which must survive
    // exactly.
    s.window = "Two\nlines";
    s.items = {{"File", 0}, {"Open recent file", 1}, {"a b  c", 2}, {"", 1}};
    s.truncated = true;
    s.problem = "It stopped answering.";
    const Snapshot back = ParseSnapshot(FormatSnapshot(s));
    EXPECT_EQ(back.outcome, s.outcome);
    EXPECT_EQ(back.application, "gedit");
    EXPECT_EQ(back.window, "Two lines");
    EXPECT_EQ(back.items, s.items);
    EXPECT_TRUE(back.truncated);
    EXPECT_EQ(back.problem, s.problem);
    for (const auto o : {Snapshot::Outcome::NoActiveWindow, Snapshot::Outcome::NoMenuBar,
                         Snapshot::Outcome::Unreadable}) {
        Snapshot only;
        only.outcome = o;
        EXPECT_EQ(ParseSnapshot(FormatSnapshot(only)).outcome, o);
    }
    // The reader died before its last line: what it said is kept.
    const Snapshot cut = ParseSnapshot("frame\nitem 0 File\nitem x\nitem 99999999999 Deep\n");
    EXPECT_EQ(cut.outcome, Snapshot::Outcome::Unreadable);
    // ASSERT and not EXPECT, because the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(cut.items.size(), 2u);
    EXPECT_EQ(cut.items[0], (MenuEntry{"File", 0}));
}

}  // namespace
