/*
 * Implements AccessibleNode over the live accessibility bus. OpenDesktop sets up the bus
 * connection on first use, applies the call time-out and returns the desktop as the root BusNode;
 * callers then descend through child(), each result owning its own reference to a bus object.
 * Roles are reduced by toRole to the few the walk tells apart, and GErrors from the bus are turned
 * into AccessError by toError. The time-out belongs to the library, not to a node, so the latest
 * OpenDesktop call sets it for nodes already handed out as well.
 */
#include "platform/atspireader.h"

#include <atspi/atspi.h>

#include <fstream>
#include <string>

#include "platform/ascii.h"

namespace lexaro::atspi {

namespace {

// Takes ownership of the error, so the text is copied out before the free and callers must not
// touch the pointer afterwards. The kind is found by searching the lower-cased message: "Did not
// receive a reply" contains a word of the first list and gives TimedOut. That list is tried first,
// so it wins when both match; with no match, or a null error, the kind is Failed.
AccessError toError(GError* error) {
    const std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    const std::string low = ascii::ToLowerCopy(text);
    for (const char* word : {"noreply", "did not receive a reply", "timed out", "timeout"})
        if (low.find(word) != std::string::npos)
            return AccessError(AccessError::Kind::TimedOut, text);
    for (const char* word : {"serviceunknown", "unknownobject", "disconnected", "no such"})
        if (low.find(word) != std::string::npos)
            return AccessError(AccessError::Kind::Gone, text);
    return AccessError(AccessError::Kind::Failed, text);
}

Role toRole(AtspiRole r) {
    switch (r) {
        case ATSPI_ROLE_APPLICATION:
            return Role::Application;
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_WINDOW:
            return Role::Frame;
        case ATSPI_ROLE_MENU_BAR:
            return Role::MenuBar;
        case ATSPI_ROLE_MENU:
            return Role::Menu;
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_TEAROFF_MENU_ITEM:
            return Role::MenuItem;
        case ATSPI_ROLE_SEPARATOR:
            return Role::Separator;
        default:
            return Role::Other;
    }
}

class BusNode final : public AccessibleNode {
public:
    // Adopts the caller's reference without adding one; the destructor drops it. That is why
    // copying is deleted: two nodes would release the same reference. The object must not be null.
    explicit BusNode(AtspiAccessible* object) : m_object(object) {
        // Every read goes to the program: nothing keeps a cache current here.
        atspi_accessible_set_cache_mask(m_object, ATSPI_CACHE_NONE);
    }
    ~BusNode() override { g_object_unref(m_object); }
    BusNode(const BusNode&) = delete;
    BusNode& operator=(const BusNode&) = delete;

    Role role() const override {
        GError* error = nullptr;
        const AtspiRole r = atspi_accessible_get_role(m_object, &error);
        if (error)
            throw toError(error);
        return toRole(r);
    }
    std::string name() const override {
        GError* error = nullptr;
        gchar* text = atspi_accessible_get_name(m_object, &error);
        if (error) {
            g_free(text);
            throw toError(error);
        }
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    int childCount() const override {
        GError* error = nullptr;
        const gint n = atspi_accessible_get_child_count(m_object, &error);
        if (error)
            throw toError(error);
        // A negative count becomes 0, so a loop over the children simply does not run.
        return n < 0 ? 0 : n;
    }
    std::unique_ptr<AccessibleNode> child(int index) const override {
        GError* error = nullptr;
        AtspiAccessible* c = atspi_accessible_get_child_at_index(m_object, index, &error);
        if (error) {
            if (c)
                g_object_unref(c);
            throw toError(error);
        }
        // No object and no error is a possible answer, so callers must check for null before using
        // the result.
        if (!c)
            return nullptr;
        return std::make_unique<BusNode>(c);
    }
    bool isActive() const override {
        // The state call reports no error: a program that does not answer
        // gives an empty set (or one marked defunct).
        AtspiStateSet* states = atspi_accessible_get_state_set(m_object);
        if (!states)
            return false;
        const bool active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE) &&
                            !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
        g_object_unref(states);
        return active;
    }
    long processId() const override {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(m_object, &error);
        if (error)
            throw toError(error);
        return static_cast<long>(pid);
    }
    // Never throws AccessError: a failed process lookup, or a process that has no readable comm
    // entry, gives an empty name. Linux keeps at most 15 characters there, so longer program names
    // come back cut.
    std::string programName() const override {
        long pid = 0;
        try {
            pid = processId();
        } catch (const AccessError&) {
            return {};
        }
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }

private:
    AtspiAccessible* m_object;
};

}  // namespace

std::unique_ptr<AccessibleNode> OpenDesktop(std::chrono::milliseconds callTimeout) {
    static GMainContext* privateContext = nullptr;
    if (!atspi_is_initialized()) {
        // 0 means success and 1 already initialised; only higher values are errors.
        if (atspi_init() > 1)
            throw AccessError(AccessError::Kind::Failed, "The accessibility bus is not running.");
        // With a context of its own, the bus connection's events are not dispatched by whatever
        // main loop runs the default context.
        privateContext = g_main_context_new();
        atspi_set_main_context(privateContext);
        if (DBusConnection* bus = atspi_get_a11y_bus())
            atspi_dbus_connection_setup_with_g_main(bus, privateContext);
    }
    const int ms = static_cast<int>(callTimeout.count());
    atspi_set_timeout(ms, ms);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        throw AccessError(AccessError::Kind::Failed, "The accessibility bus is not running.");
    return std::make_unique<BusNode>(desktop);
}

}  // namespace lexaro::atspi
