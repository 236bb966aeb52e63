/*
 * Covers finding a class in the registry, loading its module, creating objects from it and
 * unloading it again. The fixture registers the test add-in in a scoped registry, and a Loader
 * then goes from the class id to the module path stored there. Objects, class factories and server
 * locks each hold the module in memory, and the tests release them step by step. The failure table
 * stores unusable paths or modules and expects a matching code and message, with nothing left
 * loaded.
 */
#include "platform/com/loader.h"

#include <gtest/gtest.h>

#include "platform/office/addin.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/testmodule.h"
#include "tests/support/testsupport.h"

using namespace lexaro;
using namespace lexaro::com;
namespace fs = std::filesystem;

namespace {

// Turns a thrown ComError into its code, and no throw into S_OK. Any other exception passes
// through and fails the test. The message is filled in only when a ComError was caught.
HRESULT CodeOf(const std::function<void()>& fn, std::string* message = nullptr) {
    try {
        fn();
        return S_OK;
    } catch (const ComError& e) {
        if (message)
            *message = e.what();
        return e.code();
    }
}

void SetInprocServer(const GUID& clsid, const std::string& path) {
    reg::Registry r;
    r.setRoot(reg::Root::ClassesRoot);
    // ASSERT_TRUE works here because the function returns void. A failure leaves only this helper,
    // and the calling test goes on.
    ASSERT_TRUE(r.openKey("CLSID\\" + FormatGuid(clsid) + "\\InprocServer32", true));
    r.writeString("", path);
}

class Loading : public testing::Test {
protected:
    void SetUp() override {
        module = LoadedModule::Load(TEST_ADDIN);
        ASSERT_EQ(module->registerServer(), S_OK);
    }
    // Declared before the module, so it is destroyed after it.
    test::ScopedRegistry registry;
    std::shared_ptr<LoadedModule> module;
};

TEST_F(Loading, CreatesThroughTheRegistryAndAnswersItsInterfaces) {
    Loader loader;
    ComPtr<IUnknown> object = loader.create<IUnknown>(test::kTestAddinClsid);
    ASSERT_TRUE(object);
    EXPECT_TRUE(loader.isLoaded(TEST_ADDIN));

    struct Row {
        const char* name;
        GUID iid;
        HRESULT expected;
    };
    // The class factory row shows that the interface of the factory cannot be reached from an
    // object it made.
    const Row rows[] = {
        {"IUnknown", IUnknown::kIid, S_OK},
        {"IDispatch", IDispatch::kIid, S_OK},
        {"IDTExtensibility2", office::IDTExtensibility2::kIid, S_OK},
        {"own interface", test::kITestAddin, S_OK},
        {"IClassFactory", IClassFactory::kIid, E_NOINTERFACE},
        {"unknown", GuidLiteral("{05424FC3-3504-42FC-9928-2C47507C4347}"), E_NOINTERFACE},
    };
    for (const Row& row : rows) {
        // A pointer that is not null, so that a refused query has to be seen clearing it.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(row.iid, &p), row.expected) << row.name;
        if (row.expected == S_OK) {
            ASSERT_NE(p, nullptr) << row.name;
            // Every interface leads back to the same identity.
            ComPtr<IUnknown> viaIt = ComPtr<IUnknown>::adopt(static_cast<IUnknown*>(p));
            void* identity = nullptr;
            // COM identity rests on this query giving the same pointer whichever interface it is
            // asked through.
            ASSERT_EQ(viaIt->QueryInterface(IUnknown::kIid, &identity), S_OK);
            EXPECT_EQ(identity, object.get()) << row.name;
            // The query added a reference. Without this release the exact counts checked below
            // would be one too high for each row that succeeds.
            static_cast<IUnknown*>(identity)->Release();
        } else {
            EXPECT_EQ(p, nullptr) << row.name;
        }
    }
    EXPECT_EQ(object->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);

    // Counts: one reference here, back to zero on the last release.
    IUnknown* raw = object.detach();
    // The detached pointer carries the single reference, so AddRef gives 2 and the two releases
    // give 1 and 0. At 1 the object still lives, and the module must refuse to unload.
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(module->canUnloadNow(), S_FALSE);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(module->canUnloadNow(), S_OK);
}

TEST_F(Loading, UnloadsOnlyWhenNoObjectOrLockLives) {
    Loader loader;
    auto object = loader.create<IDispatch>(test::kTestAddinClsid);
    EXPECT_EQ(loader.freeUnusedModules(), 0u);
    EXPECT_TRUE(loader.isLoaded(TEST_ADDIN));
    object.reset();

    // A held class factory and a server lock each keep the module.
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module->getClassObject(test::kTestAddinClsid, IClassFactory::kIid, factory.putVoid()),
              S_OK);
    EXPECT_EQ(module->canUnloadNow(), S_FALSE);
    // The lock must outlast the factory that set it: the factory is released next and the module
    // still has to stay.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    factory.reset();
    EXPECT_EQ(module->canUnloadNow(), S_FALSE);
    // Locks are counted for the module and not for each factory, so a newly fetched factory can
    // undo the lock.
    ASSERT_EQ(module->getClassObject(test::kTestAddinClsid, IClassFactory::kIid, factory.putVoid()),
              S_OK);
    factory->LockServer(0);
    // Aggregation is not offered; a bad class is refused.
    void* out = nullptr;
    // Any outer object that is not null asks for aggregation, and the factory is simply at hand.
    IUnknown* outer = factory.get();
    EXPECT_EQ(factory->CreateInstance(outer, IUnknown::kIid, &out), CLASS_E_NOAGGREGATION);
    factory.reset();
    EXPECT_EQ(module->getClassObject(GuidLiteral("{05424FC3-3504-42FC-9928-2C47507C4347}"),
                                     IClassFactory::kIid, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(module->canUnloadNow(), S_OK);
    // The fixture's own pointer to the module does not stop the loader from dropping its entry.
    EXPECT_EQ(loader.freeUnusedModules(), 1u);
    EXPECT_FALSE(loader.isLoaded(TEST_ADDIN));
    // Loading again after the unload works.
    EXPECT_TRUE(loader.create<IDispatch>(test::kTestAddinClsid));
}

struct FailureCase {
    const char* label;
    std::string inprocServer;  // empty: the key is removed
    HRESULT expected;
    const char* inMessage;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.label;
}

class LoaderFailures : public testing::TestWithParam<FailureCase> {
protected:
    test::ScopedRegistry registry;
};

TEST_P(LoaderFailures, AreReportedWithAClearError) {
    const FailureCase& c = GetParam();
    const GUID clsid = test::kTestAddinClsid;
    std::string path = c.inprocServer;
    // The marker stands for a key with an empty path. An empty string in the row means something
    // else, namely that no key is written.
    if (path == "<empty>")
        path.clear();
    if (path == "<text file>") {
        // An existing file with an absolute path passes the path checks, so the failure comes from
        // loading it.
        path = (registry.dir() / "notamodule.so").string();
        test::writeFile(path, "plain text, no library\n");
    }
    if (!c.inprocServer.empty())
        SetInprocServer(clsid, path);
    Loader loader;
    std::string message;
    EXPECT_EQ(CodeOf([&] { loader.create<IUnknown>(clsid); }, &message), c.expected);
    EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
    // A module refused for its exports or ABI version must not stay in the loader's list either.
    EXPECT_EQ(loader.loadedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LoaderFailures,
    testing::Values(
        FailureCase{"not registered", "", REGDB_E_CLASSNOTREG, "is not registered"},
        FailureCase{"empty path", "<empty>", REGDB_E_CLASSNOTREG, "not an absolute module path"},
        FailureCase{"relative path", "liblexaro_test_addin.so", REGDB_E_CLASSNOTREG,
                    "not an absolute module path"},
        FailureCase{"missing module", "/nonexistent/liblexaro_missing.so", CO_E_DLLNOTFOUND,
                    "does not exist"},
        FailureCase{"not a module", "<text file>", CO_E_DLLNOTFOUND, "cannot be loaded"},
        FailureCase{"missing export", TEST_ADDIN_NOEXPORT, CO_E_ERRORINDLL,
                    "does not export DllGetClassObject"},
        FailureCase{"other ABI version", TEST_ADDIN_ABI, CO_E_ABIVERSION,
                    "built for runtime ABI version 99"}),
    [](const auto& info) {
        // GoogleTest does not accept blanks in test names, so "empty path" becomes "empty_path".
        std::string n = info.param.label;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(ProgIds, LeadToTheirClass) {
    test::ScopedRegistry registry;
    // The same lookup has to fail before registration, which shows that the later success comes
    // from the keys just written.
    EXPECT_EQ(CodeOf([] { ClsidFromProgId(test::kTestAddinProgId); }), REGDB_E_CLASSNOTREG);
    ASSERT_EQ(LoadedModule::Load(TEST_ADDIN)->registerServer(), S_OK);
    EXPECT_TRUE(ClsidFromProgId(test::kTestAddinProgId) == test::kTestAddinClsid);
}

}  // namespace
