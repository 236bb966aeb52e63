// The tray translator's display-free rules: the autostart entry (checked by
// the desktop's own tools), where the window goes, and where the hub program
// is found.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "tests/support/testsupport.h"
#include "tray/autostart.h"
#include "tray/trayshell.h"

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

const fs::path kGenerator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";

// What systemd's autostart generator makes of the entry's Exec line: the
// ExecStart= of the unit it writes.
std::string generatedExecStart(const fs::path& configDir) {
    TempDir out;
    const ProcessResult r = runProcess(
        {kGenerator.string(), out.path().string(), out.path().string(), out.path().string()},
        std::chrono::seconds(30),
        {"XDG_CONFIG_DIRS=" + configDir.string(),
         "XDG_CONFIG_HOME=" + (out.path() / "nohome").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const auto& e : fs::directory_iterator(out.path())) {
        if (e.path().extension() != ".service")
            continue;
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ExecStart=", 0) == 0)
                return line.substr(10);
    }
    return {};
}

}  // namespace

// Folder names that must leave the program's path one argument, whatever
// they hold. systemd's generator reads a backslash and "%%" differently from
// the desktop entry rules (it unescapes once), so those rows are checked by
// the validator only.
struct QuotingRow {
    const char* folder;
    bool generator;
};

class ExecQuoting : public ::testing::TestWithParam<QuotingRow> {};

TEST_P(ExecQuoting, ValidatorAcceptsAndTheGeneratorStartsThePathWithHide) {
    TempDir dir;
    fs::create_directories(dir / "xdg/autostart");
    const fs::path program = dir / "progs" / GetParam().folder / "pellisk";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/true", program);
    autostart::SetStartup(true, dir / "xdg/autostart", "Lexaro", program);
    const fs::path entry = dir / "xdg/autostart/Lexaro.desktop";
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    const ProcessResult valid = runProcess({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.output << readFile(entry);

    if (!GetParam().generator || !fs::exists(kGenerator))
        return;
    // The unit's command line quotes as the POSIX shell does inside double
    // quotes; the shell splits it back into the words systemd would start.
    std::string execStart = generatedExecStart(dir / "xdg");
    ASSERT_FALSE(execStart.empty()) << readFile(entry);
    if (execStart.front() == ':')
        execStart.erase(0, 1);
    const ProcessResult split = runProcess(
        {"/bin/sh", "-c", "eval \"set -- $0\"; printf '%s\\n' \"$#\" \"$@\"", execStart});
    EXPECT_EQ(split.output, "2\n" + program.string() + "\n/hide\n") << "ExecStart=" << execStart;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuoting,
    ::testing::Values(QuotingRow{"plain", true}, QuotingRow{"My Programs", true},
                      QuotingRow{"it's \"quoted\"", true}, QuotingRow{"$HOME", true},
                      QuotingRow{"tick`s", true}, QuotingRow{"semi;colon & more", true},
                      QuotingRow{"back\\slash", false}, QuotingRow{"100%", false}));

TEST(ExecQuoting, EscapesAsTheDesktopEntryRulesSay) {
    struct Row {
        const char* argument;
        const char* written;
    };
    for (const Row& row : {Row{"/a b/p", R"("/a b/p")"}, Row{R"(/a"b)", R"("/a\\"b")"},
                           Row{"/a$b", R"("/a\\$b")"}, Row{R"(/a\b)", R"("/a\\\\b")"},
                           Row{"/a`b", R"("/a\\`b")"}, Row{"/100%/p", R"("/100%%/p")"}})
        EXPECT_EQ(autostart::QuoteExecArgument(row.argument), row.written) << row.argument;
}

TEST(Autostart, MachineFolderIsTheFirstAbsoluteConfigDir) {
    struct Row {
        std::optional<std::string> dirs;
        const char* folder;
    };
    for (const Row& row :
         {Row{std::nullopt, "/etc/xdg/autostart"}, Row{"", "/etc/xdg/autostart"},
          Row{"/srv/xdg:/etc/xdg", "/srv/xdg/autostart"},
          Row{"relative:/srv/x", "/srv/x/autostart"}, Row{"::/srv/y", "/srv/y/autostart"}}) {
        ScopedEnv env("XDG_CONFIG_DIRS", row.dirs);
        EXPECT_EQ(autostart::MachineFolder(), fs::path(row.folder)) << row.dirs.value_or("(unset)");
    }
}

TEST(Autostart, EntryOfAnyCopyCountsAndAFailedWriteSaysSo) {
    TempDir dir;
    const fs::path folder = dir / "autostart";
    fs::create_directories(folder);
    EXPECT_FALSE(autostart::GetStartup(folder, "Lexaro"));
    writeFile(folder / "Lexaro.desktop", "[Desktop Entry]\nExec=\"/elsewhere/pellisk\" /hide\n");
    EXPECT_TRUE(autostart::GetStartup(folder, "Lexaro"));
    autostart::SetStartup(true, folder, "Lexaro", "/here/pellisk");
    EXPECT_EQ(readFile(folder / "Lexaro.desktop"), autostart::EntryText("Lexaro", "/here/pellisk"));
    // No temp files left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    autostart::SetStartup(false, folder, "Lexaro", "/here/pellisk");
    EXPECT_FALSE(autostart::GetStartup(folder, "Lexaro"));
    autostart::SetStartup(false, folder, "Lexaro", "/here/pellisk");  // nothing to delete

    // A folder that can't be written: no folder at all, or a file in its place.
    writeFile(dir / "plainfile", "x");
    for (const fs::path& bad : {dir / "missing", dir / "plainfile"}) {
        try {
            autostart::SetStartup(true, bad, "Lexaro", "/here/pellisk");
            ADD_FAILURE() << "no error for " << bad;
        } catch (const autostart::AutostartError& e) {
            EXPECT_STREQ(e.what(), "Failed to set data for 'Lexaro'");
        }
        EXPECT_NO_THROW(autostart::SetStartup(false, bad, "Lexaro", "/here/pellisk"));
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Placement, BottomRightCornerOfTheWorkArea) {
    struct Row {
        QRect work;
        QPoint topLeft;
    };
    const QSize outer(500, 190);
    for (const Row& row : {Row{{0, 0, 1280, 1024}, {780, 834}},
                           Row{{0, 0, 1280, 984}, {780, 794}},       // task bar at the bottom
                           Row{{0, 0, 1220, 1024}, {720, 834}},      // at the right
                           Row{{0, 40, 1280, 984}, {780, 834}},      // at the top
                           Row{{1280, 0, 1024, 768}, {1804, 578}}})  // second screen
        EXPECT_EQ(tray::BottomRightPlacement(row.work, outer), row.topLeft)
            << row.work.x() << "," << row.work.y();
}

// Once the frame is known: the start's corner with the frame counted, or
// where the window stands, moved back inside the work area.
struct FramedRow {
    const char* name;
    QRect outer;  // frame included
    QRect work;
    bool stillAtStart;
    QPoint topLeft;
};

class FramedPlacement : public ::testing::TestWithParam<FramedRow> {};

TEST_P(FramedPlacement, FrameLiesInsideTheWorkArea) {
    const FramedRow& row = GetParam();
    const QPoint at = tray::PlacementOnceFramed(row.outer, row.work, row.stillAtStart);
    EXPECT_EQ(at, row.topLeft) << at.x() << "," << at.y();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FramedPlacement,
    ::testing::Values(
        // Placed at start with the client size (500 x 190); the frame adds
        // 1 + 1 at the sides, 20 + 1 at the top and bottom.
        FramedRow{
            "StartCornerPanelBottom", {780, 794, 502, 211}, {0, 0, 1280, 984}, true, {778, 773}},
        FramedRow{
            "StartCornerPanelRight", {700, 834, 502, 211}, {0, 0, 1200, 1024}, true, {698, 813}},
        FramedRow{
            "StartCornerPanelTop", {780, 834, 502, 211}, {0, 30, 1280, 994}, true, {778, 813}},
        FramedRow{"StartCornerSecondScreen",
                  {1804, 578, 502, 211},
                  {1280, 0, 1024, 768},
                  true,
                  {1802, 557}},
        // Moved by the person: it stays where it is when inside...
        FramedRow{"InsideStays", {100, 200, 502, 211}, {0, 0, 1280, 984}, false, {100, 200}},
        // ...and comes back in by as much as it sticks out.
        FramedRow{
            "PastTheBottomRight", {1000, 900, 502, 211}, {0, 0, 1280, 984}, false, {778, 773}},
        FramedRow{"UnderTheTopPanel", {-40, 10, 502, 211}, {0, 30, 1280, 994}, false, {0, 30}},
        FramedRow{
            "UnderTheRightPanel", {900, 300, 502, 211}, {0, 0, 1200, 1024}, false, {698, 300}},
        // Larger than the work area: the top-left corner, where it is grabbed.
        FramedRow{
            "LargerThanTheWorkArea", {50, 50, 1400, 1100}, {0, 30, 1280, 994}, false, {0, 30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubProgram, ProgramFolderFirstThenThePathSkippingEmptyEntries) {
    TempDir dir;
    auto makeProgram = [&](const std::string& folder, bool executable) {
        fs::create_directories(dir / folder);
        writeFile(dir / folder / "Dovrel", "#!/bin/sh\n");
        ::chmod((dir / folder / "Dovrel").c_str(), executable ? 0755 : 0644);
    };
    makeProgram("prog", true);
    makeProgram("bin1", false);
    makeProgram("bin2", true);
    const std::string path = (dir / "bin1").string() + "::" + (dir / "bin2").string();
    EXPECT_EQ(tray::FindHubProgram(dir / "prog", path), dir / "prog" / "Dovrel");
    EXPECT_EQ(tray::FindHubProgram(dir / "elsewhere", path), dir / "bin2" / "Dovrel");
    EXPECT_EQ(tray::FindHubProgram(dir / "elsewhere", (dir / "bin1").string()), fs::path());
    // An empty entry would be the current folder: not searched.
    const fs::path here = fs::current_path();
    fs::current_path(dir / "bin2");
    EXPECT_EQ(tray::FindHubProgram(dir / "elsewhere", ":"), fs::path());
    fs::current_path(here);
}

// An entry that outlives its program (the package removed, the copy deleted)
// starts nothing: the session's autostart skips it by its TryExec.
TEST(Autostart, AnEntryWhoseProgramIsGoneStartsNothing) {
    if (!fs::exists(kGenerator))
        GTEST_SKIP() << "systemd's autostart generator is not installed";
    TempDir dir;
    fs::create_directories(dir / "xdg/autostart");
    const fs::path program = dir / "progs" / "pellisk";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/true", program);
    autostart::SetStartup(true, dir / "xdg/autostart", "Lexaro", program);
    EXPECT_FALSE(generatedExecStart(dir / "xdg").empty());
    fs::remove(program);
    EXPECT_EQ(generatedExecStart(dir / "xdg"), "");
}

// A person who cannot write the machine-wide folder gets their own entry;
// turning it off takes away what they may take away.
TEST(Autostart, MachineFolderFirstThenThePersonsOwn) {
    TempDir dir;
    const autostart::Folders folders{dir / "machine", dir / "home/.config/autostart"};
    fs::create_directories(folders.machine);
    autostart::SetStartup(true, folders, "Lexaro", "/here/pellisk");
    EXPECT_TRUE(fs::exists(folders.machine / "Lexaro.desktop"));
    EXPECT_FALSE(fs::exists(folders.user / "Lexaro.desktop"));
    autostart::SetStartup(false, folders, "Lexaro", "/here/pellisk");
    EXPECT_FALSE(autostart::GetStartup(folders, "Lexaro"));

    fs::remove_all(folders.machine);  // as a machine folder the person cannot write
    autostart::SetStartup(true, folders, "Lexaro", "/here/pellisk");
    EXPECT_TRUE(fs::exists(folders.user / "Lexaro.desktop"));
    EXPECT_TRUE(autostart::GetStartup(folders, "Lexaro"));
    EXPECT_EQ(readFile(folders.user / "Lexaro.desktop"),
              autostart::EntryText("Lexaro", "/here/pellisk"));
    autostart::SetStartup(false, folders, "Lexaro", "/here/pellisk");
    EXPECT_FALSE(autostart::GetStartup(folders, "Lexaro"));

    fs::remove_all(folders.user);
    writeFile(folders.user, "a file in the way");
    EXPECT_THROW(autostart::SetStartup(true, folders, "Lexaro", "/here/pellisk"),
                 autostart::AutostartError);
}
