/*
 * Presents libatspi's objects as AccessibleNode objects that the menu walk can read without
 * knowing the bus. OpenDesktop connects to the bus on its first use, waits for the list of
 * applications to settle and returns the root; from there each child is fetched on request and
 * wrapped in a node of its own. The nodes store no answers themselves, so a question may block up
 * to the time-out set at opening. Errors reported by libatspi leave as AccessError, whose kind the
 * walk uses to word its messages.
 */
#include "platform/atspi/atspireader.h"

#include <atspi/atspi.h>

#include <fstream>
#include <string>

#include "platform/text/ascii.h"

namespace lexaro::atspi {

namespace {

// Takes over the error and frees it, after copying its text; null is accepted. The kind is read
// from words in the message, in lower case, with time-outs tried first: "Did not receive a reply"
// gives TimedOut, and text that matches no word gives Failed.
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

// Reduces the roles to those the walk tells apart. Dialogs and plain windows count as frames, so
// an active dialog can be the window in front. Check, radio and tear-off entries are ordinary
// items; whatever is not listed becomes Other, which the search for a menu bar still looks inside.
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
        case ATSPI_ROLE_POPUP_MENU:  // Qt's menus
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
    // Takes over the caller's reference without adding one, and the destructor gives it back.
    // Copying is ruled out because two nodes would then release the same reference.
    explicit BusNode(AtspiAccessible* object) : m_object(object) {}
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
        // Not cleared first: the desktop's list of applications is only kept
        // in that cache (read from the registry when the bus is opened).
        GError* error = nullptr;
        const gint n = atspi_accessible_get_child_count(m_object, &error);
        if (error)
            throw toError(error);
        // libatspi reports a call that got no answer as -1, without an error.
        if (n < 0)
            throw AccessError(AccessError::Kind::TimedOut, "no answer");
        return n;
    }
    // Null without an exception means there is no such child, which callers skip. The reference
    // that came with a child passes to the new node.
    std::unique_ptr<AccessibleNode> child(int index) const override {
        GError* error = nullptr;
        AtspiAccessible* c = atspi_accessible_get_child_at_index(m_object, index, &error);
        if (error) {
            if (c)
                g_object_unref(c);
            throw toError(error);
        }
        if (!c)
            return nullptr;
        return std::make_unique<BusNode>(c);
    }
    bool isActive() const override {
        // No event loop keeps cached states current here: ask the program.
        atspi_accessible_clear_cache(m_object);
        AtspiStateSet* states = atspi_accessible_get_state_set(m_object);
        GArray* list = states ? atspi_state_set_get_states(states) : nullptr;
        const bool none = !list || list->len == 0;
        if (list)
            g_array_free(list, TRUE);
        // A window that is already defunct does not count as active, even if its active state is
        // still set.
        const bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE) &&
                            !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
        if (states)
            g_object_unref(states);
        // The state call swallows its errors; a window always has some
        // state, so an empty set is checked with a call that reports them.
        if (none) {
            // Only the error of this call matters; the attributes are dropped. If it succeeds, the
            // empty set simply means the window is not active.
            GError* error = nullptr;
            GHashTable* attributes = atspi_accessible_get_attributes(m_object, &error);
            if (attributes)
                g_hash_table_unref(attributes);
            if (error)
                throw toError(error);
        }
        return active;
    }
    long processId() const override {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(m_object, &error);
        if (error)
            throw toError(error);
        return static_cast<long>(pid);
    }
    // Gives an empty name instead of throwing, since it also serves to name a program that has
    // just failed to answer. The kernel keeps at most 15 characters in comm, so longer names
    // arrive cut; if the process has ended, the file cannot be opened and the name stays empty.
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
    // Connecting happens once; later calls reuse the connection and only set the time-out again,
    // for every node of the process.
    if (!atspi_is_initialized()) {
        // atspi_init returns 0 on success and 1 when it was already initialized, so only larger
        // values are failures.
        if (atspi_init() > 1)
            throw AccessError(AccessError::Kind::Failed, "The accessibility bus is not running.");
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
    // The desktop's list of applications is filled from the registry's
    // answers as they are dispatched, which blocking calls do: round trips
    // to the registry until the count holds still.
    int last = -1;
    // Because last starts at -1, at least two rounds are made. Counts of 0, 3, 5 and 5 stop in the
    // fourth; a count of 0 never stops the loop, so an empty desktop takes all ten. Errors are
    // dropped here, as the round trip itself is what fills the list.
    for (int round = 0; round < 10; ++round) {
        GError* error = nullptr;
        if (GHashTable* a = atspi_accessible_get_attributes(desktop, &error))
            g_hash_table_unref(a);
        if (error)
            g_error_free(error);
        const int count = atspi_accessible_get_child_count(desktop, nullptr);
        if (count == last && count > 0)
            break;
        last = count;
    }
    return std::make_unique<BusNode>(desktop);
}

}  // namespace lexaro::atspi
