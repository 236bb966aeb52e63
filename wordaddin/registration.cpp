/*
 * Describes the module's COM class, its interface and its type library in constant tables, and
 * gives them out by reference. BrevantDefinition joins them with the factory that creates the
 * add-in object.
 */
#include "wordaddin/registration.h"

#include "wordaddin/testit.h"

namespace lexaro::brevant {

namespace {

constexpr const char* kImports[] = {"stdole2.tlb"};
constexpr com::InterfaceInfo kInterfaces[] = {
    {"ITestIt", kITestItIid, "IDispatch",
     com::kInterfaceDual | com::kInterfaceOleAutomation | com::kInterfaceDispatchable,
     "Dispatch interface for TestIt Object"},
};
constexpr com::CoClassInfo kCoClasses[] = {
    {"TestIt", kTestItClsid, "ITestIt", true, "TestIt Object"},
};
constexpr com::TypeLibrary kTypeLibrary{
    "Brevant", kBrevantLibid, 1, 0, 0x0409, "Brevant Library", kImports, kInterfaces, kCoClasses};

}  // namespace

const com::TypeLibrary& BrevantTypeLibrary() {
    return kTypeLibrary;
}

const com::ModuleDefinition& BrevantDefinition() {
    // One factory for the module's life; each request makes a new add-in.
    static com::ClassFactory factory(com::CreatorOf<TTestIt>());
    // The entry points at the factory, and the definition is built on the entries. All are static,
    // made on the first call, so the returned reference stays valid afterwards.
    static const com::ClassEntry classes[] = {
        {kTestItClsid, kProgId, "TestIt Object", "Apartment", "1.0", &factory},
    };
    static const com::ModuleDefinition def{classes, &kTypeLibrary};
    return def;
}

}  // namespace lexaro::brevant
