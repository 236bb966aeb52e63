#pragma once

// The host's command bars without any display: named bars holding buttons.
// Each button keeps the connection point its Click events go through, so
// every object that stands for the button reaches the same sinks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/connection.h"

namespace lexaro::office {

struct ControlModel {
    int id = 0;  // unique within the host
    std::int32_t type = 1;
    std::string tag;
    std::string caption;
    std::int32_t style = 0;
    bool visible = true;
    bool deleted = false;
    com::ComPtr<com::ConnectionPoint> clicks;
};

struct BarModel {
    int id = 0;
    std::string name;
    std::int32_t position = 4;
    bool visible = true;
    bool temporary = false;
    bool deleted = false;
    std::vector<std::shared_ptr<ControlModel>> controls;
};

class CommandBarSet {
public:
    CommandBarSet() = default;
    ~CommandBarSet();
    CommandBarSet(const CommandBarSet&) = delete;
    CommandBarSet& operator=(const CommandBarSet&) = delete;

    const std::vector<std::shared_ptr<BarModel>>& bars() const { return m_bars; }
    // By name, without regard to ASCII case; null when there is none.
    std::shared_ptr<BarModel> find(std::string_view name) const;
    // Throws std::invalid_argument for an empty name or one in use.
    std::shared_ptr<BarModel> add(std::string name, std::int32_t position, bool temporary);
    // A new button at the end, or before the 1-based position `before`.
    std::shared_ptr<ControlModel> addControl(BarModel& bar, std::int32_t type, int before = 0);
    void remove(BarModel& bar);
    void removeControl(BarModel& bar, ControlModel& control);

    // A click on a button: raises Click(button, cancel flag) at its sinks,
    // with `button` the object standing for it. Returns whether a sink set
    // the cancel flag.
    bool click(ControlModel& control, com::IDispatch* button);

    // Lets every event sink go (the host is closing).
    void disconnectAll();

    // Called after every change of bars or controls.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }
    void changed();

private:
    std::vector<std::shared_ptr<BarModel>> m_bars;
    int m_nextId = 1;
    std::function<void()> m_observer;
};

}  // namespace lexaro::office
