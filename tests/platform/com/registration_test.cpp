/*
 * Checks which registry entries a module writes when it registers and removes when it unregisters.
 * The fixture first writes neighbouring entries, then loads the module, and each test calls its
 * register and unregister exports. Results are read either value by value or as the text of the
 * whole machine hive. Comparing that text before and after reveals both entries left behind and
 * neighbours removed by mistake.
 */
#include <gtest/gtest.h>

#include "platform/com/loader.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::com;
namespace fs = std::filesystem;

namespace {

// An empty name reads the default value of the key. A missing key and a missing value both give
// the marker text, so a failed comparison shows what was absent.
std::string ReadDefault(const std::string& key, const std::string& name = "") {
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::ClassesRoot);
    if (!r.openKeyReadOnly(key) || !r.valueExists(name))
        return "<missing>";
    return r.readString(name);
}

class Registration : public testing::Test {
protected:
    void SetUp() override {
        // Neighbours that registration must leave alone.
        write("CLSID\\{05424FC3-3504-42FC-9928-2C47507C4347}\\InprocServer32", "", "/other.so");
        write("Interface\\{05424FC3-3504-42FC-9928-2C47507C4347}", "", "IOther");
        // Another version of the same type library: unregistering 1.0 must not take the shared
        // parent key with it.
        write("TypeLib\\" + FormatGuid(test::kTestAddinLibid) + "\\2.0", "", "a later version");
        write("Other.Class\\Clsid", "", "{05424FC3-3504-42FC-9928-2C47507C4347}");
        // Loading alone does not register, so each test starts with only the neighbours in place.
        module = LoadedModule::Load(TEST_ADDIN);
    }
    void write(const std::string& key, const std::string& name, const std::string& value) {
        reg::Registry r;
        r.setRoot(reg::Root::ClassesRoot);
        ASSERT_TRUE(r.openKey(key, true));
        r.writeString(name, value);
    }
    // The machine hive's keys and values: its first line only counts changes.
    std::string hive() const {
        const std::string text = test::readFile(registry.dir() / "machine.reg");
        // Should the text have no line break, find gives npos, adding 1 wraps to 0 and the whole
        // text is returned.
        return text.substr(text.find('\n') + 1);
    }

    test::ScopedRegistry registry;
    std::shared_ptr<LoadedModule> module;
};

TEST_F(Registration, WritesTheClassAndTypeLibraryKeys) {
    ASSERT_EQ(module->registerServer(), S_OK);
    const std::string clsid = "CLSID\\" + FormatGuid(test::kTestAddinClsid);
    const std::string libid = FormatGuid(test::kTestAddinLibid);
    const std::string iface = "Interface\\" + FormatGuid(test::kITestAddin);
    // The module registers its resolved path, so the expected one is made absolute and free of
    // symbolic links too.
    const std::string path = fs::canonical(TEST_ADDIN).string();
    // An empty name stands for the default value of the key.
    struct Row {
        std::string key, name, data;
    };
    const Row rows[] = {
        {clsid, "", "TestAddin Object"},
        {clsid + "\\InprocServer32", "", path},
        {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {clsid + "\\ProgID", "", test::kTestAddinProgId},
        {clsid + "\\Version", "", "1.0"},
        {clsid + "\\TypeLib", "", libid},
        {test::kTestAddinProgId, "", "TestAddin Object"},
        {std::string(test::kTestAddinProgId) + "\\Clsid", "", FormatGuid(test::kTestAddinClsid)},
        {"TypeLib\\" + libid + "\\1.0", "", "LexaroTest Library"},
        {"TypeLib\\" + libid + "\\1.0\\FLAGS", "", "0"},
        {"TypeLib\\" + libid + "\\1.0\\HELPDIR", "", fs::path(path).parent_path().string()},
        {"TypeLib\\" + libid + "\\1.0\\409\\linux", "", path},
        {iface, "", "ITestAddin"},
        // Dual: marshalled as an automation interface.
        {iface + "\\ProxyStubClsid32", "", "{00020424-0000-0000-C000-000000000046}"},
        {iface + "\\ProxyStubClsid", "", "{00020424-0000-0000-C000-000000000046}"},
        {iface + "\\TypeLib", "", libid},
        {iface + "\\TypeLib", "Version", "1.0"},
    };
    for (const Row& row : rows) EXPECT_EQ(ReadDefault(row.key, row.name), row.data) << row.key;

    // Nothing under the office host's own keys.
    reg::Registry user(reg::Access::Read);
    // Registering the class does not install it as an add-in, which is a separate entry for each
    // user.
    user.setRoot(reg::Root::CurrentUser);
    EXPECT_FALSE(user.keyExists("Software\\Microsoft\\Office"));
}

TEST_F(Registration, RegisteringTwiceChangesNothing) {
    ASSERT_EQ(module->registerServer(), S_OK);
    // Works only because hive() drops the change counter, which may move even when the same values
    // are written again.
    const std::string once = hive();
    ASSERT_EQ(module->registerServer(), S_OK);
    EXPECT_EQ(hive(), once);
}

TEST_F(Registration, UnregisteringRemovesExactlyWhatWasWritten) {
    const std::string before = hive();
    ASSERT_EQ(module->registerServer(), S_OK);
    // Without this check, a registration that wrote nothing would let the comparison after
    // unregistering pass.
    ASSERT_NE(hive(), before);
    ASSERT_EQ(module->unregisterServer(), S_OK);
    EXPECT_EQ(hive(), before);
    // Unregistering what is not registered completes as well.
    EXPECT_EQ(module->unregisterServer(), S_OK);
    EXPECT_EQ(hive(), before);
}

TEST_F(Registration, AProgIdTakenOverByAnotherClassStays) {
    ASSERT_EQ(module->registerServer(), S_OK);
    // The ProgID now names another class, so unregistering has to look at its Clsid value before
    // deleting it. The module's own CLSID key must still go.
    write(std::string(test::kTestAddinProgId) + "\\Clsid", "",
          "{05424FC3-3504-42FC-9928-2C47507C4347}");
    ASSERT_EQ(module->unregisterServer(), S_OK);
    EXPECT_EQ(ReadDefault(std::string(test::kTestAddinProgId) + "\\Clsid"),
              "{05424FC3-3504-42FC-9928-2C47507C4347}");
    EXPECT_EQ(ReadDefault("CLSID\\" + FormatGuid(test::kTestAddinClsid)), "<missing>");
}

TEST_F(Registration, AHiveThatCannotBeWrittenFailsTheExport) {
    // A folder where the machine hive should be: nothing can be written.
    test::TempDir broken;
    // A folder cannot be opened for writing as a file, even by root, so this fails for any user,
    // which file permissions would not ensure.
    fs::create_directory(broken / "machine.reg");
    test::ScopedEnv env("LEXARO_REGISTRY_DIR", broken.path().string());
    // The hive already read from the fixture's folder must be dropped, or the new folder would not
    // be looked at.
    reg::ResetCache();
    // Refused, and said as such: the caller can tell the person which hive.
    EXPECT_EQ(module->registerServer(), E_ACCESSDENIED);
}

}  // namespace
