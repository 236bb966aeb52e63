/*
 * Runs the lexaro-regsvr tool as a separate process and checks its exit status, its output and
 * what it did to the registry. Tool and test share the hive files through a folder named in the
 * environment, so the test drops its own cache before it reads what the tool wrote. The table
 * covers runs that must fail, and a further test registers and removes a module together with its
 * add-in entry. The last part takes write access away and expects the machine hive to stay as it
 * was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/com/guid.h"
#include "platform/office/addins.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
namespace fs = std::filesystem;

namespace {

struct RegsvrCase {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    const char* output;
};

void PrintTo(const RegsvrCase& c, std::ostream* os) {
    *os << c.label;
}

class Regsvr : public testing::TestWithParam<RegsvrCase> {
protected:
    // Takes the arguments by value so that the path of the tool can be put in front of them. A run
    // gets at most 30 seconds.
    test::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), (test::binaryDir() / "lexaro-regsvr").string());
        return test::runProcess(args, std::chrono::seconds(30),
                                {"LEXARO_REGISTRY_DIR=" + registry.dir().string()});
    }
    bool classRegistered() {
        // The hive was changed by another process, which the cache in this one cannot know.
        reg::ResetCache();
        reg::Registry r(reg::Access::Read);
        r.setRoot(reg::Root::ClassesRoot);
        return r.keyExists("CLSID\\" + com::FormatGuid(test::kTestAddinClsid));
    }
    test::ScopedRegistry registry;
};

TEST_P(Regsvr, ReportsTheResultAndExitsWithItsStatus) {
    const RegsvrCase& c = GetParam();
    const auto r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << r.output;
    // Each row of the table fails, so the class must be absent afterwards, whether the run was to
    // register or to unregister.
    EXPECT_FALSE(classRegistered());
}

// The exit status tells the stages apart: 1 for wrong arguments, 3 for a module that cannot be
// loaded, 4 for a missing export and 5 when the called export fails.
INSTANTIATE_TEST_SUITE_P(
    Rows, Regsvr,
    testing::Values(
        RegsvrCase{"no arguments", {}, 1, "usage"},
        RegsvrCase{"unknown switch", {"/x", TEST_ADDIN}, 1, "usage"},
        RegsvrCase{"missing module", {"/nonexistent/lib.so"}, 3, "does not exist"},
        RegsvrCase{"other ABI version", {TEST_ADDIN_ABI}, 3, "ABI version 99"},
        RegsvrCase{"no class-object export",
                   {TEST_ADDIN_NOEXPORT},
                   4,
                   "does not export DllGetClassObject"},
        RegsvrCase{"unregister, other ABI version", {"/u", TEST_ADDIN_ABI}, 3, "ABI version"},
        RegsvrCase{"registration throws",
                   {TEST_ADDIN_THROWS},
                   5,
                   "failed: the test module refuses to register"},
        RegsvrCase{"unregistration throws",
                   {"/u", TEST_ADDIN_THROWS},
                   5,
                   "failed: the test module refuses to unregister"},
        RegsvrCase{
            "bad load behaviour", {"--office-addin", "A.B", "--load-behavior", "x"}, 1, "usage"}));

// Shares the fixture of the table but runs once and has no parameter, so GetParam must not be
// called here.
TEST_F(Regsvr, RegistersUnregistersAndInstallsTheAddin) {
    auto r = run(
        {TEST_ADDIN, "--office-addin", test::kTestAddinProgId, "--friendly-name", "Test add-in"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("DllRegisterServer in"), std::string::npos);
    EXPECT_NE(r.output.find("succeeded: S_OK (0x00000000)"), std::string::npos) << r.output;
    EXPECT_TRUE(classRegistered());
    // Reads fresh data because classRegistered, called just before, has dropped the cache.
    auto list = office::ReadAddinList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].progId, test::kTestAddinProgId);
    EXPECT_EQ(list[0].friendlyName, "Test add-in");
    // No load behaviour was given on the command line, so this is the tool's default.
    EXPECT_EQ(list[0].loadBehavior, office::kLoadAtStartup);

    // With the unregister switch, the same add-in option removes the entry and needs no friendly
    // name.
    r = run({"/u", TEST_ADDIN, "--office-addin", test::kTestAddinProgId});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("DllUnregisterServer in"), std::string::npos);
    EXPECT_FALSE(classRegistered());
    reg::ResetCache();
    EXPECT_TRUE(office::ReadAddinList().empty());
}

}  // namespace

namespace {

// A person who may not write the machine hive: unregistering fails, says
// which hive, and leaves every key; so does registering.
struct HiveRow {
    const char* label;
    const char* module;
};

void PrintTo(const HiveRow& row, std::ostream* os) {
    *os << row.label;
}

class RegsvrWithoutWriteAccess : public testing::TestWithParam<HiveRow> {};

TEST_P(RegsvrWithoutWriteAccess, FailsNamingTheHiveAndKeepsTheKeys) {
    const HiveRow& row = GetParam();
    test::ScopedRegistry registry;
    const std::string regsvr = (test::binaryDir() / "lexaro-regsvr").string();
    const std::vector<std::string> env = {"LEXARO_REGISTRY_DIR=" + registry.dir().string()};
    // Registers while the folder can still be written. This gives the later runs keys to lose and
    // a hive text to compare with.
    const auto owner = test::runProcess({regsvr, row.module}, std::chrono::seconds(30), env);
    ASSERT_EQ(owner.exitCode, 0) << owner.output;
    const fs::path hive = registry.dir() / "machine.reg";
    const std::string registered = test::readFile(hive);

    // Root writes whatever the modes say: then the tool runs as a user of its own.
    std::optional<test::ThrowawayUser> other;
    namespace p = std::filesystem;
    if (::geteuid() == 0) {
        other.emplace();
        // Mode 0755: the other user can enter the folder and read the hive but cannot create or
        // replace files there.
        p::permissions(registry.dir(), p::perms::owner_all | p::perms::group_read |
                                           p::perms::group_exec | p::perms::others_read |
                                           p::perms::others_exec);
    } else {
        // Mode 0500 takes the right to write from the owner as well, so a new file cannot be
        // renamed over the hive.
        p::permissions(registry.dir(), p::perms::owner_read | p::perms::owner_exec);
    }
    // The files become read-only too (0444), because folder rights alone would not stop a write
    // into an existing file.
    for (const auto& e : p::directory_iterator(registry.dir()))
        p::permissions(e.path(),
                       p::perms::owner_read | p::perms::group_read | p::perms::others_read);
    // Under root the command is wrapped to run as the other user, and otherwise it runs as it is.
    const auto as = [&](std::vector<std::string> argv) {
        return test::runProcess(other ? other->command(argv) : argv, std::chrono::seconds(30), env);
    };
    // The empty mode stands for registering. Unregistering comes first, while the keys are known
    // to be there.
    for (const char* mode : {"/u", ""}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> argv = {regsvr, row.module};
        // The switch goes behind the program path, giving tool, "/u", module.
        if (*mode)
            argv.insert(argv.begin() + 1, mode);
        const auto r = as(argv);
        EXPECT_NE(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("no write access to the machine hive " + hive.string()),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("succeeded"), std::string::npos) << r.output;
        EXPECT_EQ(test::readFile(hive), registered);  // every key still there
    }
    // Removing files from a folder needs write access to it, so the owner's rights are restored
    // for the cleanup. The checks in the loop use EXPECT and do not leave the test early, so this
    // step is still reached after a failed one.
    p::permissions(registry.dir(), p::perms::owner_all);
}

// Further modules join when the build defines their paths. Each brings its own leading comma, so
// the list stays valid with either, both or none of them.
INSTANTIATE_TEST_SUITE_P(Rows, RegsvrWithoutWriteAccess,
                         testing::Values(HiveRow{"runtime", TEST_ADDIN}
#ifdef TEST_BREVANT
                                         ,
                                         HiveRow{"Brevant", TEST_BREVANT}
#endif
#ifdef TEST_OSTREL
                                         ,
                                         HiveRow{"Ostrel", TEST_OSTREL}
#endif
                                         ));

}  // namespace
