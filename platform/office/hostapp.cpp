/*
 * Presents the host's document and command bars as COM objects, callable through typed interfaces
 * or by name through IDispatch. The application object is the way in: it leads to selection,
 * document, sections and ranges on one side, and to bars, controls and buttons on the other. These
 * objects are thin views made anew when asked for; what they show lives in one shared OfficeState
 * and in the bar and control models, so two views of one button agree. Helpers throw ComError, and
 * CatchToResult turns that into an HRESULT at the interface.
 */
#include "platform/office/hostapp.h"

namespace lexaro::office {

using com::CatchToResult;
using com::ComError;
using com::ComPtr;
using com::DispatchTable;
using com::DISPID;
using com::MakeObject;
using com::OptionalArg;
using com::RequiredArg;

// The destructor calls this too, so after an explicit call it runs a second time and each step
// must cope with nothing left to drop. Both event sources are used without a null check and have
// to be set for the whole life of the state.
void OfficeState::closeConnections() {
    wordEvents->clear();
    outlookEvents->clear();
    bars.disconnectAll();
}

OfficeState::~OfficeState() {
    closeConnections();
}

namespace {

// IDispatch answered from a table the object fills in its constructor.
template <class... Interfaces>
class DispatchObject : public com::Object<Interfaces...> {
public:
    HRESULT GetIDsOfNames(const char* const* names, std::uint32_t count, DISPID* ids) override {
        return m_dispatch.getIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, std::uint16_t flags, const Variant* args, std::uint32_t argCount,
                   Variant* result) override {
        return m_dispatch.invoke(id, flags, args, argCount, result);
    }

protected:
    // Derived constructors fill this with lambdas that capture `this`, so such an object must not
    // be copied or moved. The number of each entry is its DISPID; 0 marks the default member,
    // which lets a script write Sections(2) for Sections.Item(2).
    DispatchTable m_dispatch;
};

// Passes ownership to the caller: detach() gives up the pointer without releasing it. The argument
// is worked out before this runs, so if making it throws, *out is left as it was. A null pointer
// is passed on with S_OK.
template <class T, class U>
HRESULT Out(ComPtr<U> p, T** out) {
    if (!out)
        return E_POINTER;
    *out = p.detach();
    return S_OK;
}

// T must come out the same from both arguments, which is why sizes are cast to std::int32_t before
// they get here.
template <class T>
HRESULT OutValue(T value, T* out) {
    if (!out)
        return E_POINTER;
    *out = std::move(value);
    return S_OK;
}

// Looked up again on each call, so an object that a caller has kept works on the document open at
// that moment, or fails with E_FAIL when there is none.
DocumentModel& OpenDocument(const std::shared_ptr<OfficeState>& state) {
    if (!state->document)
        throw ComError(E_FAIL, "No document is open.");
    return *state->document;
}

// Optional argument as integer / text, or the fallback when left out.
std::int32_t IntArg(const Variant& v, std::int32_t fallback) {
    // An Empty variant, such as a script variable never assigned, counts as left out too; a 0 that
    // is passed counts as given.
    return v.value().isMissing() || v.value().isEmpty() ? fallback : v.toInt32();
}

// A pair of byte offsets fixed when the range was fetched. Edits elsewhere do not move them: after
// ten bytes are inserted in front of [20, 25), the object still reads bytes 20 to 25 of the new
// text. Offsets past the end of a shortened text are clamped by the model, so reading them gives
// less text or none, not an error.
class RangeObject final : public DispatchObject<word::Range> {
public:
    RangeObject(std::shared_ptr<OfficeState> state, std::size_t start, std::size_t end)
        : m_state(std::move(state)), m_start(start), m_end(end) {
        m_dispatch.property(1, "Text", [this] { return Variant(text()); })
            .method(2, "Paste", [this](auto) {
                paste();
                return Variant();
            });
    }
    HRESULT get_Text(std::string* out) override {
        return CatchToResult([&] { return OutValue(text(), out); });
    }
    HRESULT Paste() override {
        return CatchToResult([&] { paste(); });
    }

private:
    std::string text() const { return OpenDocument(m_state).rangeText(m_start, m_end); }
    void paste() {
        DocumentModel& doc = OpenDocument(m_state);
        // Checked ahead of the hook, so a read-only document refuses the paste whichever way it
        // would be done. The ReadOnlyError is built just for its text, to keep one wording.
        if (doc.readOnly())
            throw ComError(E_ACCESSDENIED, ReadOnlyError().what());
        // When set, the hook does the whole paste: the clipboard text is not read here and m_end
        // stays as it is.
        if (m_state->pasteRange) {
            m_state->pasteRange(m_start, m_end);
            return;
        }
        if (!m_state->clipboardText)
            throw ComError(E_FAIL, "There is no clipboard to paste from.");
        const std::string content = m_state->clipboardText();
        doc.replace(m_start, m_end, content);
        // replace() leaves the insertion point right after the new text, so that is the new end
        // and Text now gives what was pasted. The size of `content` would not do: "x\r\ny" has 4
        // bytes on the clipboard but 3 in the document, so a range that starts at 2 ends at 5.
        m_end = doc.selectionEnd();
    }

    std::shared_ptr<OfficeState> m_state;
    std::size_t m_start;
    std::size_t m_end;
};

// Holds no offsets: Text reads what is selected at the time of the call, while Range copies the
// current ends into a new RangeObject, which does not follow the selection afterwards.
class SelectionObject final : public DispatchObject<word::Selection> {
public:
    explicit SelectionObject(std::shared_ptr<OfficeState> state) : m_state(std::move(state)) {
        m_dispatch
            .property(1, "Text", [this] { return Variant(OpenDocument(m_state).selectedText()); })
            .property(2, "Range", [this] { return Variant(range()); });
    }
    HRESULT get_Text(std::string* out) override {
        return CatchToResult([&] { return OutValue(OpenDocument(m_state).selectedText(), out); });
    }
    HRESULT get_Range(word::Range** out) override {
        return CatchToResult([&] { return Out(range(), out); });
    }

private:
    ComPtr<word::Range> range() {
        const DocumentModel& doc = OpenDocument(m_state);
        return MakeObject<RangeObject>(m_state, doc.selectionStart(), doc.selectionEnd());
    }
    std::shared_ptr<OfficeState> m_state;
};

// Keeps the section's number, not its offsets, and works out the bounds for each Range. If an
// earlier break is removed, the same object stands for whichever section now has that number.
class SectionObject final : public DispatchObject<word::Section> {
public:
    SectionObject(std::shared_ptr<OfficeState> state, int index)
        : m_state(std::move(state)), m_index(index) {
        m_dispatch.property(1, "Range", [this] { return Variant(range()); });
    }
    HRESULT get_Range(word::Range** out) override {
        return CatchToResult([&] { return Out(range(), out); });
    }

private:
    ComPtr<word::Range> range() {
        const DocumentModel& doc = OpenDocument(m_state);
        // Breaks may have gone since this object was made. The test gives the caller
        // DISP_E_BADINDEX, where sectionBounds() would throw std::out_of_range. The lower limit is
        // kept by SectionsObject, which makes sections from 1 up.
        if (m_index > doc.sectionCount())
            throw ComError(DISP_E_BADINDEX, "The section no longer exists.");
        const auto [start, end] = doc.sectionBounds(m_index);
        return MakeObject<RangeObject>(m_state, start, end);
    }
    std::shared_ptr<OfficeState> m_state;
    int m_index;
};

class SectionsObject final : public DispatchObject<word::Sections> {
public:
    explicit SectionsObject(std::shared_ptr<OfficeState> state) : m_state(std::move(state)) {
        m_dispatch.property(1, "Count", [this] { return Variant(count()); })
            .method(0, "Item", [this](std::span<const Variant> args) {
                return Variant(item(RequiredArg(args, 0).toInt32()));
            });
    }
    HRESULT get_Count(std::int32_t* out) override {
        return CatchToResult([&] { return OutValue(count(), out); });
    }
    HRESULT Item(std::int32_t index, word::Section** out) override {
        return CatchToResult([&] { return Out(item(index), out); });
    }

private:
    std::int32_t count() const { return OpenDocument(m_state).sectionCount(); }
    ComPtr<word::Section> item(std::int32_t index) {
        if (index < 1 || index > count())
            throw ComError(DISP_E_BADINDEX, "There is no section " + std::to_string(index) + ".");
        return MakeObject<SectionObject>(m_state, index);
    }
    std::shared_ptr<OfficeState> m_state;
};

class DocumentObject final : public DispatchObject<word::Document> {
public:
    explicit DocumentObject(std::shared_ptr<OfficeState> state) : m_state(std::move(state)) {
        m_dispatch
            .property(1, "Sections",
                      [this] { return Variant(MakeObject<SectionsObject>(m_state)); })
            .property(2, "ReadOnly", [this] { return Variant(OpenDocument(m_state).readOnly()); });
    }
    HRESULT get_Sections(word::Sections** out) override {
        return CatchToResult([&] {
            // Called for its throw alone: with no document open the caller learns it here, not at
            // the first use of the Sections object.
            OpenDocument(m_state);
            return Out(MakeObject<SectionsObject>(m_state), out);
        });
    }
    HRESULT get_ReadOnly(bool* out) override {
        return CatchToResult([&] { return OutValue(OpenDocument(m_state).readOnly(), out); });
    }

private:
    std::shared_ptr<OfficeState> m_state;
};

// A view of one control; each lookup makes a new one. The fields and the click source are in the
// shared ControlModel, which stays valid memory after the control leaves its bar. Its deleted flag
// then makes calls through a kept object fail.
class ButtonObject final : public DispatchObject<CommandBarButton, com::IConnectionPointContainer> {
public:
    ButtonObject(std::shared_ptr<OfficeState> state, std::shared_ptr<BarModel> bar,
                 std::shared_ptr<ControlModel> control)
        : m_state(std::move(state)), m_bar(std::move(bar)), m_control(std::move(control)) {
        // The entries here and the typed methods below go through the same live(), set(), remove()
        // and execute(), so callers by name and by interface meet the same checks. A new rule
        // belongs in those helpers, not in one of the two paths.
        m_dispatch.property(1, "Type", [this] { return Variant(live().type); })
            .property(
                2, "Tag", [this] { return Variant(live().tag); },
                [this](const Variant& v) { set(live().tag, v.toString()); })
            .property(
                3, "Caption", [this] { return Variant(live().caption); },
                [this](const Variant& v) { set(live().caption, v.toString()); })
            .property(
                4, "Style", [this] { return Variant(live().style); },
                [this](const Variant& v) { set(live().style, v.toInt32()); })
            .property(
                5, "Visible", [this] { return Variant(live().visible); },
                [this](const Variant& v) { set(live().visible, v.toBool()); })
            .method(6, "Delete",
                    [this](auto) {
                        remove();
                        return Variant();
                    })
            .method(7, "Execute", [this](auto) {
                execute();
                return Variant();
            });
    }

    HRESULT get_Type(std::int32_t* out) override {
        return CatchToResult([&] { return OutValue(live().type, out); });
    }
    HRESULT get_Tag(std::string* out) override {
        return CatchToResult([&] { return OutValue(live().tag, out); });
    }
    HRESULT put_Tag(const std::string& value) override {
        return CatchToResult([&] { set(live().tag, value); });
    }
    HRESULT get_Caption(std::string* out) override {
        return CatchToResult([&] { return OutValue(live().caption, out); });
    }
    HRESULT put_Caption(const std::string& value) override {
        return CatchToResult([&] { set(live().caption, value); });
    }
    HRESULT get_Visible(bool* out) override {
        return CatchToResult([&] { return OutValue(live().visible, out); });
    }
    HRESULT put_Visible(bool value) override {
        return CatchToResult([&] { set(live().visible, value); });
    }
    HRESULT get_Style(std::int32_t* out) override {
        return CatchToResult([&] { return OutValue(live().style, out); });
    }
    HRESULT put_Style(std::int32_t value) override {
        return CatchToResult([&] { set(live().style, value); });
    }
    HRESULT Delete(const Variant&) override {
        return CatchToResult([&] { remove(); });
    }
    HRESULT Execute() override {
        return CatchToResult([&] { execute(); });
    }
    HRESULT FindConnectionPoint(const IID& events, com::IConnectionPoint** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // A deleted control refuses even its own event interface, so no new sink can attach to a
        // button that can no longer be executed.
        if (!(events == kCommandBarButtonEvents) || m_control->deleted)
            return CONNECT_E_NOCONNECTION;
        // The click source belongs to the control, not to this view, so sinks attached through
        // different button objects for one control end up in the same place.
        return Out(ComPtr<com::IConnectionPoint>(m_control->clicks.get()), out);
    }

private:
    // Fetch the control through here on each access and do not keep the reference, since the
    // control may be deleted between two calls.
    ControlModel& live() const {
        if (m_control->deleted)
            throw ComError(E_FAIL, "The control has been deleted.");
        return *m_control;
    }
    template <class T>
    void set(T& field, T value) {
        // `field` was obtained through live(), so a deleted control has thrown before anything is
        // assigned. changed() has to follow the assignment, so that what reacts to it finds the
        // new value; it is called even if the value is the same as before.
        field = std::move(value);
        m_state->bars.changed();
    }
    void remove() {
        // Makes a second Delete fail instead of asking the set to remove the same control again.
        live();
        m_state->bars.removeControl(*m_bar, *m_control);
    }
    void execute() {
        live();
        // Hands this object on with the click, so it must stay alive until click() returns. A COM
        // caller holds a reference for that long, and ClickButton() keeps its own.
        m_state->bars.click(*m_control, this);
    }

    std::shared_ptr<OfficeState> m_state;
    std::shared_ptr<BarModel> m_bar;
    std::shared_ptr<ControlModel> m_control;
};

class ControlsObject final : public DispatchObject<CommandBarControls> {
public:
    ControlsObject(std::shared_ptr<OfficeState> state, std::shared_ptr<BarModel> bar)
        : m_state(std::move(state)), m_bar(std::move(bar)) {
        m_dispatch.property(1, "Count", [this] { return Variant(count()); })
            .method(0, "Item",
                    [this](std::span<const Variant> args) {
                        return Variant(item(RequiredArg(args, 0)));
                    })
            .method(2, "Add", [this](std::span<const Variant> args) {
                // Turns an argument that was not passed into the same "missing" value the typed
                // Add() receives, so both can share add(). Positions 0 and 3 are the type and the
                // control to insert before; the others are ignored, as are the unnamed parameters
                // of Add().
                auto arg = [&](std::size_t i) {
                    const Variant* v = OptionalArg(args, i);
                    return v ? *v : Variant::missing();
                };
                return Variant(add(arg(0), arg(3)));
            });
    }
    HRESULT get_Count(std::int32_t* out) override {
        return CatchToResult([&] { return OutValue(count(), out); });
    }
    HRESULT Item(const Variant& index, CommandBarControl** out) override {
        return CatchToResult([&] { return Out(item(index), out); });
    }
    HRESULT Add(const Variant& type, const Variant&, const Variant&, const Variant& before,
                const Variant&, CommandBarControl** out) override {
        return CatchToResult([&] { return Out(add(type, before), out); });
    }

private:
    BarModel& live() const {
        if (m_bar->deleted)
            throw ComError(E_FAIL, "The command bar has been deleted.");
        return *m_bar;
    }
    std::int32_t count() const { return static_cast<std::int32_t>(live().controls.size()); }
    ComPtr<CommandBarControl> item(const Variant& index) {
        const std::int32_t i = index.toInt32();
        // Callers count from 1: with three controls, 3 is controls[2], while 0 and 4 give
        // DISP_E_BADINDEX.
        if (i < 1 || i > count())
            throw ComError(DISP_E_BADINDEX, "There is no control " + std::to_string(i) + ".");
        return MakeButtonObject(m_state, m_bar, live().controls[static_cast<std::size_t>(i - 1)]);
    }
    ComPtr<CommandBarControl> add(const Variant& type, const Variant& before) {
        // A type left out means a button. Another type is refused before the bar is touched, so a
        // failed call leaves no control behind.
        const std::int32_t t = IntArg(type, msoControlButton);
        if (t != msoControlButton)
            throw ComError(E_INVALIDARG, "Only buttons can be added to a command bar here.");
        // live() throws for a deleted bar, so nothing is added to one. A missing `before` is
        // passed on as 0, which is below the first index Item() accepts.
        auto control = m_state->bars.addControl(live(), t, IntArg(before, 0));
        return MakeButtonObject(m_state, m_bar, control);
    }
    std::shared_ptr<OfficeState> m_state;
    std::shared_ptr<BarModel> m_bar;
};

// Shares the bar's model with the set, so an object kept after the bar was removed still points at
// valid memory, and live() reports the deletion as E_FAIL.
class CommandBarObject final : public DispatchObject<CommandBar> {
public:
    CommandBarObject(std::shared_ptr<OfficeState> state, std::shared_ptr<BarModel> bar)
        : m_state(std::move(state)), m_bar(std::move(bar)) {
        m_dispatch.property(1, "Name", [this] { return Variant(live().name); })
            .property(2, "Position", [this] { return Variant(live().position); })
            .property(
                3, "Visible", [this] { return Variant(live().visible); },
                [this](const Variant& v) { setVisible(v.toBool()); })
            .property(4, "Controls", [this] { return Variant(controls()); })
            .method(5, "FindControl",
                    [this](std::span<const Variant> args) {
                        return Variant(find(OptionalArg(args, 0), OptionalArg(args, 1),
                                            OptionalArg(args, 2), OptionalArg(args, 3)));
                    })
            .method(6, "Delete", [this](auto) {
                remove();
                return Variant();
            });
    }
    HRESULT get_Name(std::string* out) override {
        return CatchToResult([&] { return OutValue(live().name, out); });
    }
    HRESULT get_Position(std::int32_t* out) override {
        return CatchToResult([&] { return OutValue(live().position, out); });
    }
    HRESULT get_Visible(bool* out) override {
        return CatchToResult([&] { return OutValue(live().visible, out); });
    }
    HRESULT put_Visible(bool value) override {
        return CatchToResult([&] { setVisible(value); });
    }
    HRESULT get_Controls(CommandBarControls** out) override {
        return CatchToResult([&] { return Out(controls(), out); });
    }
    HRESULT FindControl(const Variant& type, const Variant& id, const Variant& tag,
                        const Variant& visible, const Variant&, CommandBarControl** out) override {
        // Maps a missing argument to null, which find() takes as no condition. The pointers refer
        // to the caller's variants and are used only during this call. An Empty argument is not
        // treated as missing, so unlike in IntArg() it does act as a condition.
        auto given = [](const Variant& v) { return v.value().isMissing() ? nullptr : &v.value(); };
        return CatchToResult(
            [&] { return Out(find(given(type), given(id), given(tag), given(visible)), out); });
    }
    HRESULT Delete() override {
        return CatchToResult([&] { remove(); });
    }

private:
    BarModel& live() const {
        if (m_bar->deleted)
            throw ComError(E_FAIL, "The command bar has been deleted.");
        return *m_bar;
    }
    void setVisible(bool on) {
        live().visible = on;
        m_state->bars.changed();
    }
    ComPtr<CommandBarControls> controls() {
        // Fails at once for a deleted bar. ControlsObject checks again at each use, as the bar may
        // be deleted later.
        live();
        return MakeObject<ControlsObject>(m_state, m_bar);
    }
    // Custom controls all have the identifier 1, as in Office.
    ComPtr<CommandBarControl> find(const Variant* type, const Variant* id, const Variant* tag,
                                   const Variant* visible) {
        // Returns the first control, in the bar's order, that meets the conditions given: looking
        // for tag "a" among "b", "a", "a" finds the second control. With no conditions it is the
        // first control of the bar.
        for (const auto& c : live().controls) {
            if (type && c->type != type->toInt32())
                continue;
            if (id && id->toInt32() != 1)
                continue;
            if (tag && c->tag != tag->toString())
                continue;
            // Only a true value narrows the search; false accepts hidden and visible controls
            // alike.
            if (visible && visible->toBool() && !c->visible)
                continue;
            return MakeButtonObject(m_state, m_bar, c);
        }
        // No match is not an error: the caller gets S_OK with a null pointer and has to test the
        // pointer as well as the result.
        return nullptr;
    }
    void remove() { m_state->bars.remove(live()); }

    std::shared_ptr<OfficeState> m_state;
    std::shared_ptr<BarModel> m_bar;
};

class CommandBarsObject final : public DispatchObject<CommandBars> {
public:
    explicit CommandBarsObject(std::shared_ptr<OfficeState> state) : m_state(std::move(state)) {
        m_dispatch
            .property(1, "Count",
                      [this] { return Variant(static_cast<std::int32_t>(bars().size())); })
            .method(0, "Item",
                    [this](std::span<const Variant> args) {
                        return Variant(item(RequiredArg(args, 0)));
                    })
            .method(2, "Add", [this](std::span<const Variant> args) {
                auto arg = [&](std::size_t i) {
                    const Variant* v = OptionalArg(args, i);
                    return v ? *v : Variant::missing();
                };
                return Variant(add(arg(0), arg(1), arg(3)));
            });
    }
    HRESULT get_Count(std::int32_t* out) override {
        return OutValue(static_cast<std::int32_t>(bars().size()), out);
    }
    HRESULT Item(const Variant& index, CommandBar** out) override {
        return CatchToResult([&] { return Out(item(index), out); });
    }
    HRESULT Add(const Variant& name, const Variant& position, const Variant&,
                const Variant& temporary, CommandBar** out) override {
        return CatchToResult([&] { return Out(add(name, position, temporary), out); });
    }

private:
    const std::vector<std::shared_ptr<BarModel>>& bars() const { return m_state->bars.bars(); }
    ComPtr<CommandBar> item(const Variant& index) {
        const Variant& v = index.value();
        std::shared_ptr<BarModel> bar;
        // A string is taken as a name even when it holds digits: "2" looks for a bar named 2,
        // while the number 2 takes the second bar.
        if (v.type() == com::VarType::String) {
            bar = m_state->bars.find(v.toString());
            if (!bar)
                throw ComError(DISP_E_BADINDEX,
                               "There is no command bar named \"" + v.toString() + "\".");
        } else {
            const std::int32_t i = v.toInt32();
            if (i < 1 || i > static_cast<std::int32_t>(bars().size()))
                throw ComError(DISP_E_BADINDEX,
                               "There is no command bar " + std::to_string(i) + ".");
            bar = bars()[static_cast<std::size_t>(i - 1)];
        }
        return MakeObject<CommandBarObject>(m_state, bar);
    }
    ComPtr<CommandBar> add(const Variant& name, const Variant& position, const Variant& temporary) {
        // An empty name is treated like a missing one. The loop then tries "Custom 1", "Custom 2"
        // and so on, and ends once a free one has filled n: with "Custom 1" and "Custom 3" taken,
        // the bar becomes "Custom 2".
        std::string n = name.value().isMissing() ? std::string() : name.toString();
        for (int i = 1; n.empty(); ++i)
            if (!m_state->bars.find("Custom " + std::to_string(i)))
                n = "Custom " + std::to_string(i);
        // Item() finds a bar by name, so a second bar of the same name could not be told from the
        // first. A generated name has already been tested by the loop.
        if (m_state->bars.find(n))
            throw ComError(E_INVALIDARG, "A command bar named \"" + n + "\" already exists.");
        // Left out, this gives a persistent bar, the kind SaveCommandBars() stores.
        const bool temp = !temporary.value().isMissing() && temporary.toBool();
        auto bar = m_state->bars.add(std::move(n), IntArg(position, msoBarTop), temp);
        return MakeObject<CommandBarObject>(m_state, bar);
    }
    std::shared_ptr<OfficeState> m_state;
};

// One object is both Word's and Outlook's application, and the name it reports comes from the
// state. An add-in for either one picks its event source by interface ID in FindConnectionPoint().
class ApplicationObject final : public DispatchObject<word::Application, outlook::Application,
                                                      com::IConnectionPointContainer> {
public:
    explicit ApplicationObject(std::shared_ptr<OfficeState> state) : m_state(std::move(state)) {
        m_dispatch.property(1, "Name", [this] { return Variant(m_state->applicationName); })
            .property(2, "CommandBars",
                      [this] { return Variant(MakeObject<CommandBarsObject>(m_state)); })
            .property(3, "Selection", [this] { return Variant(selection()); })
            .property(4, "ActiveDocument", [this] { return Variant(document()); });
    }
    HRESULT get_Name(std::string* out) override {
        return CatchToResult([&] { return OutValue(m_state->applicationName, out); });
    }
    HRESULT get_CommandBars(CommandBars** out) override {
        return CatchToResult([&] { return Out(MakeObject<CommandBarsObject>(m_state), out); });
    }
    HRESULT get_Selection(word::Selection** out) override {
        return CatchToResult([&] { return Out(selection(), out); });
    }
    HRESULT get_ActiveDocument(word::Document** out) override {
        return CatchToResult([&] { return Out(document(), out); });
    }
    HRESULT FindConnectionPoint(const IID& events, com::IConnectionPoint** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Both sources live in the state, not in this object, so a sink stays attached when this
        // application object is released while the state lives on.
        if (events == word::kApplicationEvents)
            return Out(ComPtr<com::IConnectionPoint>(m_state->wordEvents.get()), out);
        if (events == outlook::kApplicationEvents)
            return Out(ComPtr<com::IConnectionPoint>(m_state->outlookEvents.get()), out);
        return CONNECT_E_NOCONNECTION;
    }

private:
    ComPtr<word::Selection> selection() {
        sync();
        OpenDocument(m_state);
        return MakeObject<SelectionObject>(m_state);
    }
    ComPtr<word::Document> document() {
        sync();
        OpenDocument(m_state);
        return MakeObject<DocumentObject>(m_state);
    }
    // An optional hook, run before the open document is looked up for Selection and
    // ActiveDocument. The objects handed out do not run it again; they read the model as it
    // stands.
    void sync() {
        if (m_state->syncDocument)
            m_state->syncDocument();
    }
    std::shared_ptr<OfficeState> m_state;
};

}  // namespace

// Each call makes a new object over the same state and shares ownership of it, so the state lives
// at least until the last such object is released.
com::ComPtr<word::Application> MakeApplication(std::shared_ptr<OfficeState> state) {
    return MakeObject<ApplicationObject>(std::move(state));
}

// `bar` must be the one that holds `control`, because Delete passes the two together to
// removeControl().
com::ComPtr<CommandBarButton> MakeButtonObject(std::shared_ptr<OfficeState> state,
                                               std::shared_ptr<BarModel> bar,
                                               std::shared_ptr<ControlModel> control) {
    return MakeObject<ButtonObject>(std::move(state), std::move(bar), std::move(control));
}

// Goes the same way as an add-in's call to Execute, through a button object whose local reference
// keeps it alive during the click. Execute() reports errors as a result instead of throwing, and
// the result is not used, so clicking a deleted control simply ends here.
void ClickButton(const std::shared_ptr<OfficeState>& state, const std::shared_ptr<BarModel>& bar,
                 const std::shared_ptr<ControlModel>& control) {
    const auto button = MakeButtonObject(state, bar, control);
    button->Execute();
}

}  // namespace lexaro::office
