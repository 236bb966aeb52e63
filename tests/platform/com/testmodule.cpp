// The tests' module: one add-in class that records every call it gets and,
// on request, uses the host's object model as a real add-in would.

#include "tests/platform/com/testmodule.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/com/connection.h"
#include "platform/com/module.h"
#include "platform/office/addin.h"
#include "platform/office/outlook.h"
#include "platform/office/word.h"

using namespace lexaro;
using com::ComPtr;
using com::Variant;

namespace {

// Adds no methods to IDispatch. It gives the class an interface id of its own, the same constant
// that the entry in kInterfaces carries.
struct ITestAddin : com::IDispatch {
    using Base = com::IDispatch;
    static constexpr GUID kIid = test::kITestAddin;

protected:
    ~ITestAddin() = default;
};

// Puts commas round both the list and the name, so that whole entries match: "bar,cancel" is
// searched as ",bar,cancel," and contains ",bar,", while an entry "sidebar" would not count as
// "bar". Spaces are not trimmed. The environment is read on each call.
bool Behaviour(const std::string& name) {
    const char* v = std::getenv("LEXARO_TEST_ADDIN");
    if (!v)
        return false;
    const std::string list = std::string(",") + v + ",";
    return list.find("," + name + ",") != std::string::npos;
}

// Opens and closes the file within the call, so a test can read or delete it while the module
// stays loaded; the next call creates it again. Without the variable nothing is written.
void Record(const std::string& line) {
    if (const char* file = std::getenv("LEXARO_TEST_RECORD")) {
        std::ofstream out(file, std::ios::app);
        out << line << '\n';
    }
}

// Makes carriage returns and form feeds visible, so that a test can tell them apart in a recorded
// line. Other characters pass unchanged.
std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\f')
            out += "\\f";
        else
            out += c;
    }
    return out;
}

class TestAddin final : public com::Object<office::IDTExtensibility2, ITestAddin> {
public:
    TestAddin() {
        m_table.property(1, "Calls", [this] { return Variant(m_calls); });
    }

    HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count,
                          com::DISPID* ids) override {
        return m_table.getIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(com::DISPID id, std::uint16_t flags, const Variant* args, std::uint32_t argCount,
                   Variant* result) override {
        return m_table.invoke(id, flags, args, argCount, result);
    }

    HRESULT OnConnection(com::IDispatch* application, office::ConnectMode mode,
                         com::IDispatch* addInInst, office::CustomArray*) override {
        // Exceptions must not cross into the host; they come back as a failure result, which for
        // the runtime_error below is expected to be E_FAIL.
        return com::CatchToResult([&]() -> HRESULT {
            ++m_calls;
            const std::string name = com::GetProperty(application, "Name").toString();
            const std::string progId =
                com::GetProperty(addInInst, office::kAddInProgIdProperty).toString();
            // Written before either failure is chosen, so a refused connection still leaves its
            // line in the record.
            Record("OnConnection mode=" + std::to_string(mode) + " host=" + name +
                   " addin=" + progId);
            if (Behaviour("fail-connection"))
                return E_FAIL;
            if (Behaviour("throw-connection"))
                throw std::runtime_error("thrown inside the add-in");
            // Stays empty when the host does not offer Word's interface; addBar() tests for that.
            m_word = ComPtr<com::IDispatch>(application).query<office::word::Application>();
            if (Behaviour("outlook")) {
                m_outlookSink = com::MakeObject<com::EventSink>(
                    office::outlook::kApplicationEvents,
                    [](com::DISPID id, std::span<const Variant> args) {
                        Record("Outlook event " + std::to_string(id));
                        // The second argument refers to the sender's cancel flag, so assigning to
                        // its target changes the sender's own variable. The size check guards the
                        // index.
                        if (id == office::outlook::kItemSend && args.size() == 2)
                            args[1].target()->assign(Variant(true));
                    });
                m_outlook.connect(application, office::outlook::kApplicationEvents,
                                  m_outlookSink.get());
            }
            return S_OK;
        });
    }

    // Also runs without OnBeginShutdown when the user unloads the add-in, so it releases
    // everything itself but leaves the bar in the host. After a full shutdown m_clicks is
    // disconnected a second time, and m_outlook may never have been connected; disconnect() has to
    // accept both.
    HRESULT OnDisconnection(office::DisconnectMode mode, office::CustomArray*) override {
        return com::CatchToResult([&] {
            ++m_calls;
            Record("OnDisconnection mode=" + std::to_string(mode));
            // The sinks point at this object: they go before it does.
            m_clicks.disconnect();
            m_button.reset();
            m_bar.reset();
            m_outlook.disconnect();
            m_word.reset();
        });
    }

    HRESULT OnAddInsUpdate(office::CustomArray*) override {
        ++m_calls;
        Record("OnAddInsUpdate");
        return S_OK;
    }

    HRESULT OnStartupComplete(office::CustomArray*) override {
        return com::CatchToResult([&] {
            ++m_calls;
            Record("OnStartupComplete");
            if (Behaviour("throw-startup"))
                throw std::runtime_error("thrown inside the add-in");
            if (Behaviour("bar"))
                addBar();
        });
    }

    // The click connection and the button go before their bar is deleted. If Delete fails, Check
    // throws, m_bar keeps its pointer and OnDisconnection lets go of it.
    HRESULT OnBeginShutdown(office::CustomArray*) override {
        return com::CatchToResult([&] {
            ++m_calls;
            Record("OnBeginShutdown");
            m_clicks.disconnect();
            m_button.reset();
            if (m_bar)
                com::Check(m_bar->Delete(), "CommandBar.Delete");
            m_bar.reset();
        });
    }

private:
    // Looks for the bar and the button first and creates whichever is absent, so repeated starts
    // do not pile up copies. Errors leave as exceptions, which OnStartupComplete turns into its
    // result.
    void addBar() {
        if (!m_word)
            return;
        ComPtr<office::CommandBars> bars;
        com::Check(m_word->get_CommandBars(bars.put()), "CommandBars");
        // A failed lookup is taken to mean that there is no such bar, so it does not go through
        // Check; a failed Add does. An existing bar keeps its position.
        if (com::Failed(bars->Item(Variant("Test"), m_bar.put())))
            com::Check(bars->Add(Variant("Test"), Variant(office::msoBarFloating),
                                 Variant::missing(), Variant::missing(), m_bar.put()),
                       "CommandBars.Add");
        ComPtr<office::CommandBarControl> control;
        // Searches by tag alone. A control that is not found has to arrive as success with an
        // empty pointer, because Check would throw on a failure code before the button could be
        // created.
        com::Check(m_bar->FindControl(Variant::missing(), Variant::missing(), Variant("Test"),
                                      Variant::missing(), Variant::missing(), control.put()),
                   "FindControl");
        const bool found = static_cast<bool>(control);
        if (!found) {
            ComPtr<office::CommandBarControls> controls;
            com::Check(m_bar->get_Controls(controls.put()), "Controls");
            com::Check(controls->Add(Variant(office::msoControlButton), Variant::missing(),
                                     Variant::missing(), Variant::missing(), Variant::missing(),
                                     control.put()),
                       "Controls.Add");
        }
        m_button = control.query<office::CommandBarButton>();
        if (!m_button)
            throw com::ComError(E_NOINTERFACE, "not a button");
        // A reused button keeps the caption and style it has. The tag set on a new one is what
        // lets a later start find it.
        if (!found) {
            com::Check(m_button->put_Tag("Test"), "Tag");
            com::Check(m_button->put_Caption("&Test"), "Caption");
            com::Check(m_button->put_Style(office::msoButtonCaption), "Style");
            com::Check(m_button->put_Visible(true), "Visible");
        }
        m_clickSink = com::MakeObject<com::EventSink>(
            office::kCommandBarButtonEvents,
            [this](com::DISPID id, std::span<const Variant> args) { onClick(id, args); });
        m_clicks.connect(m_button.get(), office::kCommandBarButtonEvents, m_clickSink.get());
        Record(found ? "Button reused" : "Button added");
    }

    // Expects the button first and a by-reference cancel flag second; other events and shorter
    // lists are ignored. A failed object-model call throws before the flag is written, so the flag
    // then keeps its value.
    void onClick(com::DISPID id, std::span<const Variant> args) {
        if (id != office::kClickEvent || args.size() < 2)
            return;
        std::string tag;
        ComPtr<office::CommandBarButton> ctrl = args[0].objectAs<office::CommandBarButton>();
        if (ctrl)
            ctrl->get_Tag(&tag);
        ComPtr<office::word::Selection> sel;
        // m_word is set whenever this runs: addBar() connects the sink only if it is, and
        // OnDisconnection cuts the click connection before resetting it.
        com::Check(m_word->get_Selection(sel.put()), "Selection");
        std::string text;
        com::Check(sel->get_Text(&text), "Selection.Text");
        if (text.empty()) {
            ComPtr<office::word::Document> doc;
            com::Check(m_word->get_ActiveDocument(doc.put()), "ActiveDocument");
            ComPtr<office::word::Sections> sections;
            com::Check(doc->get_Sections(sections.put()), "Sections");
            std::int32_t count = 0;
            com::Check(sections->get_Count(&count), "Sections.Count");
            // Word's collections count from 1, so the last index is count itself. A count of 0
            // leaves the text empty.
            for (std::int32_t i = 1; i <= count; ++i) {
                ComPtr<office::word::Section> section;
                com::Check(sections->Item(i, section.put()), "Sections.Item");
                ComPtr<office::word::Range> range;
                com::Check(section->get_Range(range.put()), "Section.Range");
                std::string part;
                com::Check(range->get_Text(&part), "Range.Text");
                text += part;
            }
        }
        Record("Click tag=" + tag + " text=" + Escaped(text));
        if (Behaviour("paste")) {
            ComPtr<office::word::Range> range;
            com::Check(sel->get_Range(range.put()), "Selection.Range");
            // The result is recorded and not checked, so a refused paste still lets the cancel
            // step below run.
            Record("Paste " + com::DescribeResult(range->Paste()));
        }
        if (Behaviour("cancel"))
            args[1].target()->assign(Variant(true));
    }

    // Counts the host's lifecycle calls; clicks and Outlook events do not add to it.
    int m_calls = 0;
    com::DispatchTable m_table;
    ComPtr<office::word::Application> m_word;
    ComPtr<office::CommandBar> m_bar;
    ComPtr<office::CommandBarButton> m_button;
    // Members are destroyed in reverse order, so each connection goes before the sink declared
    // ahead of it.
    ComPtr<com::EventSink> m_clickSink;
    com::EventConnection m_clicks;
    ComPtr<com::EventSink> m_outlookSink;
    com::EventConnection m_outlook;
};

constexpr const char* kImports[] = {"stdole2.tlb"};
constexpr com::InterfaceInfo kInterfaces[] = {
    {"ITestAddin", test::kITestAddin, "IDispatch",
     com::kInterfaceDual | com::kInterfaceOleAutomation | com::kInterfaceDispatchable,
     "Dispatch interface for TestAddin Object"},
};
constexpr com::CoClassInfo kCoClasses[] = {
    {"TestAddin", test::kTestAddinClsid, "ITestAddin", true, "TestAddin Object"},
};
constexpr com::TypeLibrary kTypeLibrary{"LexaroTest", test::kTestAddinLibid, 1,        0,
                                        0x0409,       "LexaroTest Library",  kImports, kInterfaces,
                                        kCoClasses};

// The statics are built on the first call and stay in place afterwards, which the pointers to the
// factory and the type library need. The attribute serves the build without a class-object export,
// where nothing calls this function.
[[maybe_unused]] const com::ModuleDefinition& Definition() {
    static com::ClassFactory factory(com::CreatorOf<TestAddin>());
    static const com::ClassEntry classes[] = {
        {test::kTestAddinClsid, test::kTestAddinProgId, "TestAddin Object", "Apartment", "1.0",
         &factory},
    };
    static const com::ModuleDefinition def{classes, &kTypeLibrary};
    return def;
}

}  // namespace

#if defined(LEXARO_TEST_ABI_VERSION)
// A module built against another version of the runtime.
LEXARO_COM_EXPORT std::uint32_t LexaroComAbiVersion(void) {
    return LEXARO_TEST_ABI_VERSION;
}
LEXARO_COM_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
    return com::ModuleGetClassObject(Definition(), clsid, iid, out);
}
LEXARO_COM_EXPORT HRESULT DllCanUnloadNow(void) {
    return com::ModuleCanUnloadNow();
}
#elif defined(LEXARO_TEST_NO_CLASS_OBJECT)
// A module that lacks the class-object export.
LEXARO_COM_EXPORT std::uint32_t LexaroComAbiVersion(void) {
    // Reports the runtime's own version, so that a version check does not fail first and hide the
    // absent export.
    return LEXARO_COM_ABI_VERSION;
}
LEXARO_COM_EXPORT HRESULT DllCanUnloadNow(void) {
    return com::ModuleCanUnloadNow();
}
#elif defined(LEXARO_TEST_REGISTER_THROWS)
// A module that lets an exception out of its registration exports, as one
// written without the runtime's guard may.
LEXARO_COM_EXPORT std::uint32_t LexaroComAbiVersion(void) {
    return LEXARO_COM_ABI_VERSION;
}
LEXARO_COM_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
    return com::ModuleGetClassObject(Definition(), clsid, iid, out);
}
LEXARO_COM_EXPORT HRESULT DllCanUnloadNow(void) {
    return com::ModuleCanUnloadNow();
}
LEXARO_COM_EXPORT HRESULT DllRegisterServer(void) {
    // Nothing here turns the exception into a result, so it reaches whatever code called the
    // export.
    throw std::runtime_error("the test module refuses to register");
}
LEXARO_COM_EXPORT HRESULT DllUnregisterServer(void) {
    throw std::runtime_error("the test module refuses to unregister");
}
#else
LEXARO_COM_MODULE(Definition)
#endif
