// The module as hosts meet it: its registration entries, and the whole
// protocol through the office host's add-in manager, ending with the
// module unloaded.

#include <gtest/gtest.h>

#include <sstream>

#include "platform/com/loader.h"
#include "platform/office/addins.h"
#include "platform/office/hostapp.h"
#include "platform/registry/registry.h"
#include "tests/support/testsupport.h"
#include "wordaddin/testit.h"

using namespace lexaro;
namespace fs = std::filesystem;

namespace {

// Reads one value under the classes root; an empty name means the key's default value. An absent
// key or value comes back as "<missing>", which keeps it apart from a value that exists but is
// empty.
std::string ClassesValue(const std::string& key, const std::string& name = "") {
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::ClassesRoot);
    // The order matters: valueExists looks in the key that openKeyReadOnly has just opened.
    if (!r.openKeyReadOnly(key) || !r.valueExists(name))
        return "<missing>";
    return r.readString(name);
}

bool ClassesKeyExists(const std::string& key) {
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::ClassesRoot);
    return r.keyExists(key);
}

class Module : public testing::Test {
protected:
    void SetUp() override {
        // Registered from a folder whose name holds a blank: the full path
        // is written as it is (there is no short form of a path here).
        fs::create_directories(temp / "Program Files");
        module = temp / "Program Files" / "libBrevant.so";
        fs::copy_file(TEST_BREVANT, module);
    }
    // Splits at line feeds, so carriage returns inside an entry stay in it. No file yet counts as
    // an empty record.
    std::vector<std::string> record() const {
        std::vector<std::string> lines;
        std::istringstream in(fs::exists(recordFile) ? test::readFile(recordFile) : "");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The order of these members counts: recordFile is built from temp and recordEnv from
    // recordFile, so each must come after the one it uses.
    test::ScopedRegistry registry;
    test::TempDir temp;
    fs::path module;
    fs::path recordFile = temp / "record.txt";
    test::ScopedEnv recordEnv{"LEXARO_TEST_RECORD", recordFile.string()};
};

const std::string kClsid = "{24369002-CA19-4152-ABCD-30E468443576}";
const std::string kLibid = "{25DF74AA-BA9A-4857-A791-E2728364AE10}";
const std::string kIid = "{2D3C3369-18A9-4A71-95E7-F290C937C8B4}";

TEST_F(Module, RegistersExactlyItsTableAndUnregistersIt) {
    ASSERT_EQ(com::LoadedModule::Load(module)->registerServer(), S_OK);
    const std::string cls = "CLSID\\" + kClsid;
    struct Row {
        std::string key, name, data;
    };
    // An empty name stands for the key's default value. The InprocServer32 row expects the path
    // with the blank of "Program Files" in it, without quotes around it.
    const Row rows[] = {
        {cls, "", "TestIt Object"},
        {cls + "\\InprocServer32", "", module.string()},
        {cls + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {cls + "\\ProgID", "", "Brevant.TestIt"},
        {cls + "\\Version", "", "1.0"},
        {cls + "\\TypeLib", "", kLibid},
        {"Brevant.TestIt", "", "TestIt Object"},
        {"Brevant.TestIt\\Clsid", "", kClsid},
        {"TypeLib\\" + kLibid + "\\1.0", "", "Brevant Library"},
        {"Interface\\" + kIid, "", "ITestIt"},
        {"Interface\\" + kIid + "\\TypeLib", "", kLibid},
    };
    for (const Row& row : rows) EXPECT_EQ(ClassesValue(row.key, row.name), row.data) << row.key;
    // Looks the class up through the registry by its program name, which ties the text in kClsid
    // to the constant the code uses.
    EXPECT_EQ(com::ClsidFromProgId("Brevant.TestIt"), brevant::kTestItClsid);
    // Nothing goes under Office's own keys.
    reg::Registry user(reg::Access::Read);
    user.setRoot(reg::Root::CurrentUser);
    EXPECT_FALSE(user.keyExists("Software\\Microsoft\\Office"));

    ASSERT_EQ(com::LoadedModule::Load(module)->unregisterServer(), S_OK);
    // These are the topmost keys of the entries, so their absence covers the subkeys too: for the
    // type library the key above "1.0" must also be gone.
    for (const std::string& key :
         {cls, std::string("Brevant.TestIt"), "TypeLib\\" + kLibid, "Interface\\" + kIid})
        EXPECT_FALSE(ClassesKeyExists(key)) << key;
}

TEST_F(Module, AWholeHostRunEndsWithTheModuleUnloaded) {
    ASSERT_EQ(com::LoadedModule::Load(module)->registerServer(), S_OK);
    // Registering the server does not put it in the host's add-in list, as the test above shows
    // for Office's keys. This entry does, with the flag that has startup() load it.
    office::WriteAddinEntry({brevant::kProgId, "Lexaro", "Translation", office::kLoadAtStartup});
    auto state = std::make_shared<office::OfficeState>();
    state->document = std::make_shared<office::DocumentModel>();
    state->document->setText("first\fsecond\fthird");
    // The loader and reports are declared outside the block because the manager uses both and must
    // be gone before them.
    com::Loader loader;
    std::vector<std::string> reports;
    {
        office::AddinManager manager(loader,
                                     com::ComPtr<com::IDispatch>(office::MakeApplication(state)),
                                     [&](const std::string& m) { reports.push_back(m); });
        manager.startup();
        manager.startupComplete();
        ASSERT_TRUE(loader.isLoaded(module));
        const auto bar = state->bars.find("Lexaro");
        ASSERT_TRUE(bar);
        ASSERT_EQ(bar->controls.size(), 1u);
        office::ClickButton(state, bar, bar->controls[0]);
        // The form feeds between sections arrive as carriage returns, and one more closes the
        // text. With no line feed in it, the whole text is one record entry.
        EXPECT_EQ(record(), std::vector<std::string>{"dialog first\rsecond\rthird\r"});
        // Shutdown has to remove the bar and release the add-in by itself: both checks that follow
        // run while the manager still exists, so its destructor cannot help.
        manager.shutdown();
        EXPECT_FALSE(state->bars.find("Lexaro"));
        // Nothing of the module is alive: the host let it go.
        EXPECT_EQ(loader.loadedCount(), 0u);
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

}  // namespace
