/*
 * Keeps command bars and their controls as shared models and passes clicks on to the event sinks.
 * Bars and controls draw their ids from one counter, and adding or removing either calls the
 * observer. Callers may still hold a model after its removal, so removal also sets its deleted
 * flag and drops its sinks.
 */
#include "platform/office/commandbarset.h"

#include <algorithm>
#include <stdexcept>

#include "platform/office/commandbars.h"
#include "platform/text/ascii.h"

namespace lexaro::office {

CommandBarSet::~CommandBarSet() {
    disconnectAll();
}

std::shared_ptr<BarModel> CommandBarSet::find(std::string_view name) const {
    for (const auto& b : m_bars)
        if (ascii::EqualNoCase(b->name, name))
            return b;
    return nullptr;
}

std::shared_ptr<BarModel> CommandBarSet::add(std::string name, std::int32_t position,
                                             bool temporary) {
    if (name.empty())
        throw std::invalid_argument("A command bar needs a name.");
    if (find(name))
        throw std::invalid_argument("A command bar named \"" + name + "\" already exists.");
    auto bar = std::make_shared<BarModel>();
    bar->id = m_nextId++;
    bar->name = std::move(name);
    bar->position = position;
    bar->temporary = temporary;
    m_bars.push_back(bar);
    changed();
    return bar;
}

std::shared_ptr<ControlModel> CommandBarSet::addControl(BarModel& bar, std::int32_t type,
                                                        int before) {
    auto control = std::make_shared<ControlModel>();
    control->id = m_nextId++;
    control->type = type;
    control->clicks = com::MakeObject<com::ConnectionPoint>(kCommandBarButtonEvents);
    // With three controls, before = 2 inserts at index 1, while 0, a negative number or 4 appends.
    const auto pos = (before >= 1 && static_cast<std::size_t>(before) <= bar.controls.size())
                         ? bar.controls.begin() + (before - 1)
                         : bar.controls.end();
    bar.controls.insert(pos, control);
    changed();
    return control;
}

void CommandBarSet::remove(BarModel& bar) {
    // Everything that needs bar comes before erase_if, since the list may hold the last reference
    // to it. The bar's own controls vector is left filled for those who still hold the bar.
    bar.deleted = true;
    for (const auto& c : bar.controls) {
        c->deleted = true;
        c->clicks->clear();
    }
    std::erase_if(m_bars, [&](const auto& b) { return b.get() == &bar; });
    changed();
}

void CommandBarSet::removeControl(BarModel& bar, ControlModel& control) {
    control.deleted = true;
    control.clicks->clear();
    std::erase_if(bar.controls, [&](const auto& c) { return c.get() == &control; });
    changed();
}

bool CommandBarSet::click(ControlModel& control, com::IDispatch* button) {
    if (control.deleted)
        return false;
    // Sinks write through the reference into this local, which outlives the fire call; if none
    // does, the result is false. control is not used once the sinks have run.
    com::Variant cancel(false);
    std::vector<com::Variant> args{com::Variant(static_cast<com::IUnknown*>(button)),
                                   com::Variant::byRef(&cancel)};
    // Keep the point alive even if a sink deletes the button while it runs.
    const com::ComPtr<com::ConnectionPoint> point = control.clicks;
    point->fire(kClickEvent, args);
    return cancel.toBool();
}

// Bars and controls stay in place, not marked deleted, and the observer is not called.
void CommandBarSet::disconnectAll() {
    for (const auto& b : m_bars)
        for (const auto& c : b->controls) c->clicks->clear();
}

void CommandBarSet::changed() {
    if (m_observer)
        m_observer();
}

}  // namespace lexaro::office
