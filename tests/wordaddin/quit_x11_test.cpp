// Brevant inside the program lexaro-office on a private X server, driven as
// a person drives it (xdotool): the dialog opened from the add-in's bar,
// used or left open, and File > Exit. The program itself, not a window in
// this process, because only there the add-in's module brings the browser
// engine's libraries in and takes them away again.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "tests/support/publishpeers.h"
#include "tests/support/testsupport.h"
#include "tests/support/windowenvironment.h"

using namespace lexaro;
using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

std::string Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, std::chrono::seconds(20)).output;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The program's viewable windows named exactly `name`.
std::vector<std::string> Visible(const std::string& name) {
    return Words(Xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}));
}

bool IsDialog(const std::string& window) {
    return Xdotool({"getwindowgeometry", window}).find("Geometry: 432x273") != std::string::npos;
}

// The add-in's floating bar and its dialog share the caption "Lexaro".
std::string FindWindow(bool dialog) {
    for (const std::string& w : Visible("Lexaro"))
        if (IsDialog(w) == dialog)
            return w;
    return {};
}

void Click(const std::string& window, int x, int y) {
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

// The dialog's buttons, where its fixed layout puts them.
constexpr int kButtonsY = 100;
constexpr int kTranslateX = 343;
constexpr int kReturnX = 395;

class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(m_old); }

private:
    fs::path m_old = fs::current_path();
};

struct QuitRow {
    const char* name;
    bool translateAndReturn;  // else the dialog is still open at Exit
};

void PrintTo(const QuitRow& row, std::ostream* os) {
    *os << row.name;
}

class QuitAfterDialog : public testing::TestWithParam<QuitRow> {
protected:
    static void SetUpTestSuite() { peers = new PublishPeers; }
    static void TearDownTestSuite() {
        delete peers;
        peers = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(peers->ready()) << peers->logs();
        peers->configure(env.dir() / "lexaro.conf");
        ASSERT_EQ(RegisterOfficeAddIn(BREVANT_MODULE, "Brevant.TestIt", "Lexaro"), "");
    }

    static PublishPeers* peers;
    WindowEnvironment env;
    CurrentFolder folder{env.dir().path()};
};

PublishPeers* QuitAfterDialog::peers = nullptr;

TEST_P(QuitAfterDialog, TheProgramEndsWithStatusZero) {
    const QuitRow row = GetParam();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const fs::path doc = env.dir() / ("doc" + std::to_string(run) + ".txt");
        writeFile(doc, "hello world");
        auto office = std::async(std::launch::async, [&] {
            return runProcess({(binaryDir() / "lexaro-office").string(), doc.string()},
                              std::chrono::seconds(120));
        });
        std::string bar;
        ASSERT_TRUE(waitUntil([&] { return !(bar = FindWindow(false)).empty(); }));
        // A click that reaches a bar mapped a moment ago may be lost (no
        // window manager here): clicked again until the dialog shows.
        std::string dialog;
        ASSERT_TRUE(waitUntil(
            [&] {
                Click(bar, 20, 15);
                return waitUntil([&] { return !(dialog = FindWindow(true)).empty(); },
                                 std::chrono::seconds(5));
            },
            std::chrono::seconds(40)));
        if (row.translateAndReturn) {
            Click(dialog, kTranslateX, kButtonsY);
            // Return says "nothing to return yet" until the page is there,
            // then pastes and closes the dialog.
            ASSERT_TRUE(waitUntil(
                [&] {
                    Click(dialog, kReturnX, kButtonsY);
                    return waitUntil([&] { return FindWindow(true).empty(); },
                                     std::chrono::seconds(1));
                },
                std::chrono::seconds(60)));
        }
        const std::string main = Words(Xdotool({"search", "--onlyvisible", "--name",
                                                "^" + doc.filename().string() + " "}))
                                     .at(0);
        Xdotool({"windowfocus", "--sync", main});
        if (row.translateAndReturn) {
            Xdotool({"key", "ctrl+s"});
            ASSERT_TRUE(waitUntil([&] { return readFile(doc).find("[en_fr]") == 0; }))
                << readFile(doc);
        }
        const std::size_t before = Words(Xdotool({"search", "--onlyvisible", "--name", ""})).size();
        Xdotool({"key", "alt+f"});
        ASSERT_TRUE(waitUntil([&] {
            return Words(Xdotool({"search", "--onlyvisible", "--name", ""})).size() > before;
        }));  // the menu is up
        Xdotool({"key", "x"});
        const ProcessResult result = office.get();
        EXPECT_FALSE(result.timedOut) << result.output;
        EXPECT_EQ(result.signal, 0) << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, QuitAfterDialog,
                         testing::Values(QuitRow{"DialogUsed", true},
                                         QuitRow{"DialogStillOpen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
