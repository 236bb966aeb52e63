// Registering and unregistering the band module against a private hive
// folder: the keys and values the register steps make, the caches they
// drop, and what unregistering leaves alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "band/ostrelids.h"
#include "platform/com/loader.h"
#include "platform/registry/registry.h"
#include "platform/window/shellobjects.h"
#include "tests/support/testsupport.h"

using namespace lexaro;

namespace {

const std::string kClsid = com::FormatGuid(band::kOstrelClsid);
const std::string kLibid = com::FormatGuid(band::kOstrelLibid);
const std::string kCache =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Discardable\\PostSetup\\Component "
    "Categories\\";
const std::string kInfoCache = kCache + "{00021493-0000-0000-C000-000000000046}";
const std::string kCommCache = kCache + "{00021494-0000-0000-C000-000000000046}";
// Stands for a class and a toolbar entry of some other program, which registering and
// unregistering must leave in place.
const std::string kOtherClsid = "{11111111-2222-3333-4444-555555555555}";

// Every key (with "" for a key without values) and value of a root, as
// "key|name" -> data, in lower case (names ignore case).
using Snapshot = std::map<std::string, std::string>;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Walks the tree depth first and returns quietly for a key that cannot be opened. Value data keeps
// its case, as Take later lowers the names alone. Data that is not a string is noted as "(other)",
// so a change from one such value to another goes unseen.
void Dump(reg::Root root, const std::string& path, Snapshot& out) {
    reg::Registry r(reg::Access::Read);
    r.setRoot(root);
    if (!r.openKeyReadOnly(path))
        return;
    std::string lower;
    for (char c : path) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto values = r.readAllValues();
    // A key with values shows up through them, as "key|name". One without values gets an entry of
    // its own, so that creating or deleting an empty key is noticed too. The root itself is left
    // out.
    if (values.empty() && !path.empty())
        out[lower] = "";
    for (const auto& [name, value] : values)
        out[lower + "|" + name] = value.type == reg::ValueType::Sz ? value.text : "(other)";
    // The root has an empty path, so its subkeys are joined without a leading backslash.
    for (const std::string& sub : r.subkeyNames())
        Dump(root, path.empty() ? sub : path + "\\" + sub, out);
}

// Resets the cache first, so that the snapshot shows what is stored and not what an earlier read
// kept. What is written through ClassesRoot turns up here under HKLM\SOFTWARE\Classes, so two
// roots are enough.
Snapshot Take() {
    reg::ResetCache();
    Snapshot s;
    Snapshot machine, user;
    Dump(reg::Root::LocalMachine, "", machine);
    Dump(reg::Root::CurrentUser, "", user);
    for (auto& [k, v] : machine) s[Lower("HKLM\\" + k)] = v;
    for (auto& [k, v] : user) s[Lower("HKCU\\" + k)] = v;
    return s;
}

void Write(reg::Root root, const std::string& key, const std::string& name,
           const std::string& value) {
    reg::Registry r;
    r.setRoot(root);
    // A failed assertion leaves this helper but not the test that called it. The true argument
    // creates the key if it is missing.
    ASSERT_TRUE(r.openKey(key, true)) << key;
    r.writeString(name, value);
}

class Registration : public testing::Test {
protected:
    void SetUp() override {
        module = com::LoadedModule::Load(OSTREL_MODULE);
        module->leaveLoaded();
        // What another program left: Explorer's band caches, another band
        // in the host's list and another class.
        Write(reg::Root::CurrentUser, kInfoCache + "\\Enum\\Sub", "x", "1");
        Write(reg::Root::CurrentUser, kCommCache + "\\Enum", "y", "2");
        Write(reg::Root::CurrentUser, kCommCache + "\\Other", "z", "3");
        Write(reg::Root::LocalMachine, win::kToolbarListKey, kOtherClsid, "");
        Write(reg::Root::ClassesRoot, "CLSID\\" + kOtherClsid, "", "Other");
        reg::ResetCache();
    }
    // Builds a snapshot key in lower case, as Take stores them. A "|" with nothing after it means
    // the key's default value, so classKey("\\InprocServer32|") is the default value of that
    // subkey.
    std::string classKey(const std::string& rest = "") const {
        return Lower("HKLM\\SOFTWARE\\Classes\\CLSID\\" + kClsid + rest);
    }

    // Constructed before SetUp runs, so the entries planted there already go into the private
    // folder.
    test::ScopedRegistry registry;
    std::shared_ptr<com::LoadedModule> module;
};

}  // namespace

TEST_F(Registration, RegisterWritesTheStepsKeysAndDropsTheCaches) {
    const Snapshot before = Take();
    ASSERT_EQ(module->registerServer(), S_OK);
    const Snapshot after = Take();

    Snapshot added, removed;
    // Takes in values that changed as well as new ones, so an overwritten entry of another program
    // would appear in added and fail the check on unexpected keys below.
    for (const auto& [k, v] : after)
        if (!before.count(k) || before.at(k) != v)
            added[k] = v;
    for (const auto& [k, v] : before)
        if (!after.count(k))
            removed[k] = v;

    // The path is compared in its normal form, without "." or ".." parts, and in its own case,
    // because snapshots lower the names but not the data.
    const std::string path = std::filesystem::path(OSTREL_MODULE).lexically_normal().string();
    // The class: caption, server with its threading model, one category.
    EXPECT_EQ(added.at(classKey("|")), "&Lexaro");
    EXPECT_EQ(added.at(classKey("\\InprocServer32|")), path);
    EXPECT_EQ(added.at(classKey("\\InprocServer32|ThreadingModel")), "Apartment");
    // The category is a key without values, so it is looked up by the bare key, with no bar at the
    // end.
    EXPECT_EQ(added.count(classKey("\\Implemented Categories\\{00021494-0000-0000-C000-"
                                   "000000000046}")),
              1u);
    // The host's list names the class with an empty string.
    EXPECT_EQ(added.at(Lower("HKLM\\" + std::string(win::kToolbarListKey) + "|" + kClsid)), "");
    // The type library, registered with the module's path.
    EXPECT_EQ(added.at(Lower("HKLM\\SOFTWARE\\Classes\\TypeLib\\" + kLibid + "\\1.0|")),
              "Ostrel Library");
    EXPECT_EQ(added.at(Lower("HKLM\\SOFTWARE\\Classes\\TypeLib\\" + kLibid + "\\1.0\\409\\linux|")),
              path);
    // Nothing else under the class key: no ProgID, no TypeLib link.
    std::size_t classEntries = 0;
    // rfind with position 0 is a prefix test, and each match adds 1. The five entries are the
    // caption, the server path, the threading model, the "Implemented Categories" key and the
    // category below it; the last two are empty keys.
    for (const auto& [k, v] : after) classEntries += k.rfind(classKey(), 0) == 0;
    EXPECT_EQ(classEntries, 5u);
    for (const auto& [k, v] : added) {
        const std::string typeLib = Lower("HKLM\\SOFTWARE\\Classes\\TypeLib\\" + kLibid);
        // The test typeLib.rfind(k, 0) runs the other way round: it accepts a key that is itself a
        // prefix of the library's key. That allows for parents such as the TypeLib key, which may
        // be created on the way down.
        const bool ours = k.rfind(classKey(), 0) == 0 || typeLib.rfind(k, 0) == 0 ||
                          k.rfind(Lower("HKLM\\SOFTWARE\\Classes\\TypeLib\\" + kLibid), 0) == 0 ||
                          k == Lower("HKLM\\" + std::string(win::kToolbarListKey) + "|" + kClsid);
        EXPECT_TRUE(ours) << "unexpected: " << k;
    }
    // Both caches gone with their subkeys; their neighbour stays.
    EXPECT_EQ(removed, (Snapshot{{Lower("HKCU\\" + kInfoCache + "\\Enum"), ""},
                                 {Lower("HKCU\\" + kInfoCache + "\\Enum\\Sub|x"), "1"},
                                 {Lower("HKCU\\" + kCommCache + "\\Enum|y"), "2"}}));
    EXPECT_EQ(after.count(Lower("HKCU\\" + kCommCache + "\\Other|z")), 1u);
}

TEST_F(Registration, RegisteringTwiceLeavesTheSameEntries) {
    ASSERT_EQ(module->registerServer(), S_OK);
    const Snapshot once = Take();
    ASSERT_EQ(module->registerServer(), S_OK);
    // The second run finds the caches already gone and its own entries present, and must neither
    // fail nor add anything.
    EXPECT_EQ(Take(), once);
}

TEST_F(Registration, UnregisterRemovesOnlyWhatTheStepsName) {
    const Snapshot initial = Take();
    ASSERT_EQ(module->registerServer(), S_OK);
    // Caches rebuilt by Explorer meanwhile are not the band's to touch, and
    // a key another program put under the class goes with the class.
    Write(reg::Root::CurrentUser, kCommCache + "\\Enum", "rebuilt", "1");
    Write(reg::Root::ClassesRoot, "CLSID\\" + kClsid + "\\Extra", "", "x");
    const Snapshot registered = Take();
    ASSERT_EQ(module->unregisterServer(), S_OK);
    const Snapshot after = Take();

    // The class identifier is searched for in the whole entry name. This covers the class key with
    // the foreign "Extra" key below it, and also the toolbar list, where the identifier is a value
    // name.
    for (const auto& [k, v] : after)
        EXPECT_EQ(k.find(Lower(kClsid)), std::string::npos) << "left behind: " << k;
    EXPECT_EQ(after.count(Lower("HKLM\\SOFTWARE\\Classes\\TypeLib\\" + kLibid + "\\1.0|")), 0u);
    EXPECT_EQ(after.at(Lower("HKCU\\" + kCommCache + "\\Enum|rebuilt")), "1");
    // Everything that was there before registering is there still.
    for (const auto& [k, v] : initial) {
        // The planted cache entries were dropped by registerServer, not by unregistering, so their
        // absence says nothing here.
        if (k.find(Lower("\\Enum")) != std::string::npos)
            continue;  // the caches went at registration
        EXPECT_EQ(after.count(k), 1u) << "lost: " << k;
    }
    EXPECT_EQ(after.at(Lower("HKLM\\" + std::string(win::kToolbarListKey) + "|" + kOtherClsid)),
              "");
    (void)registered;
}

TEST_F(Registration, UnregisterWhenNothingIsRegisteredSucceedsAndCreatesNothing) {
    reg::Registry r;
    r.setRoot(reg::Root::LocalMachine);
    // SetUp planted an entry in this list, so the key exists and the deletion must succeed.
    // Unregistering then finds neither the list nor the class.
    ASSERT_TRUE(r.deleteTree(win::kToolbarListKey));
    const Snapshot before = Take();
    EXPECT_EQ(module->unregisterServer(), S_OK);
    EXPECT_EQ(Take(), before);  // in particular no empty Toolbar key
}

TEST_F(Registration, AnUnreadableUserHiveSkipsTheCacheStepsOnly) {
    const auto userHive = registry.dir() / "user.reg";
    {
        std::ofstream out(userHive, std::ios::trunc);
        out << "this is not a hive\n";
    }
    reg::ResetCache();
    // The caches lie in the user hive, and failing to reach them does not fail the registration.
    EXPECT_EQ(module->registerServer(), S_OK);
    std::ifstream in(userHive);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "this is not a hive\n");  // never overwritten
    reg::ResetCache();
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::LocalMachine);
    ASSERT_TRUE(r.openKeyReadOnly(win::kToolbarListKey));
    // The toolbar list lies in the machine hive, so the steps that don't need the user hive were
    // still carried out.
    EXPECT_TRUE(r.valueExists(kClsid));
}

TEST_F(Registration, AFailingBaseStepFailsAndRunsNoBandStep) {
    const auto machineHive = registry.dir() / "machine.reg";
    {
        std::ofstream out(machineHive, std::ios::trunc);
        out << "damaged\n";
    }
    reg::ResetCache();
    // Here the damage is in the machine hive, which holds the class entries. Unlike the user hive
    // above, this one makes the whole registration fail.
    EXPECT_EQ(module->registerServer(), E_FAIL);
    // The caches of the first band steps are still there.
    reg::ResetCache();
    reg::Registry r(reg::Access::Read);
    r.setRoot(reg::Root::CurrentUser);
    // The user hive is intact, so the cache steps could have worked. That both caches survive
    // shows that the base registration comes first and that its failure ends the run.
    EXPECT_TRUE(r.keyExists(kInfoCache + "\\Enum"));
    EXPECT_TRUE(r.keyExists(kCommCache + "\\Enum"));
}

TEST_F(Registration, RegsvrRegistersAndUnregistersTheModule) {
    // The tool runs as a process of its own, so the private folder has to be handed to it through
    // the environment.
    const std::vector<std::string> env{"LEXARO_REGISTRY_DIR=" + registry.dir().string()};
    auto r = test::runProcess({REGSVR, "/s", OSTREL_MODULE}, std::chrono::seconds(60), env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Another process changed the hives, so what this one has cached is dropped before it looks.
    reg::ResetCache();
    EXPECT_EQ(com::InprocServerPath(band::kOstrelClsid),
              std::filesystem::path(OSTREL_MODULE).lexically_normal());
    r = test::runProcess({REGSVR, "/s", "/u", OSTREL_MODULE}, std::chrono::seconds(60), env);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    reg::ResetCache();
    reg::Registry check(reg::Access::Read);
    check.setRoot(reg::Root::ClassesRoot);
    // The class key itself must be gone, not just emptied of its values.
    EXPECT_FALSE(check.keyExists("CLSID\\" + kClsid));
}
