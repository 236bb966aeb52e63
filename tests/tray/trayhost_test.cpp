// The tray translator as a desktop sees it. A virtual X server (with a work
// area smaller than the screen) and a private session bus; the test plays
// the desktop's tray host with a StatusNotifierWatcher of its own, reads the
// icon's menu through com.canonical.dbusmenu and clicks its items; window
// properties are read from the X server; the hot-key command is run as a
// desktop shortcut would run it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <memory>
#include <sstream>

#include "tests/tray/trayenv.h"

using namespace lexaro::test;
namespace fs = std::filesystem;

namespace {

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

}  // namespace

// The desktop's side of the notification area: items register here.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    struct Item {
        QString service;
        QString path;
    };
    std::vector<Item> items;

    QStringList registeredItems() const {
        QStringList out;
        for (const Item& i : items) out << i.service + i.path;
        return out;
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // Either a bus name (the object then sits at /StatusNotifierItem) or
        // a path on the caller's connection.
        if (serviceOrPath.startsWith(QLatin1Char('/')))
            items.push_back({message().service(), serviceOrPath});
        else
            items.push_back({serviceOrPath, QStringLiteral("/StatusNotifierItem")});
        emit StatusNotifierItemRegistered(serviceOrPath);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
};

namespace {

// Xvfb with the work area set on its root window, and a private session bus.
class VirtualDesktop {
public:
    explicit VirtualDesktop(bool trayHost = true) {
        // The server picks a free display number itself and writes it once
        // it accepts clients: two test programs starting servers at once
        // never share one.
        m_xvfb = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
                                     "-screen", "0", "1280x1024x24"});
        int n = -1;
        QTest::qWaitFor(
            [&] {
                std::istringstream log(m_xvfb->log());
                for (std::string line; std::getline(log, line);)
                    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                        n = std::atoi(line.c_str());
                return n >= 0;
            },
            15000);
        display = ":" + std::to_string(n);
        const std::string busPath = (m_dir / "bus").string();
        busAddress = "unix:path=" + busPath;
        m_bus = std::make_unique<ChildProcess>(std::vector<std::string>{
            "dbus-daemon", "--session", "--nofork", "--address=" + busAddress});
        QTest::qWaitFor([&] { return fs::exists(busPath); }, 15000);
        // The panel takes 80 pixels at the right and 40 at the bottom.
        run({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
             "0,0,1200,984"});
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(busAddress), QStringLiteral("trayhost%1").arg(n)));
        if (trayHost) {
            m_connection->registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                         QDBusConnection::ExportAllContents);
            m_connection->registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        }
    }
    ~VirtualDesktop() { QDBusConnection::disconnectFromBus(m_connection->name()); }

    std::vector<std::string> env() const {
        return {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + m_dir.path().string()};
    }
    ProcessResult run(const std::vector<std::string>& argv) const {
        return runProcess(argv, std::chrono::seconds(30), env());
    }
    // Runs a command that talks to the programs while this process keeps
    // answering their calls to our watcher. Returns the exit code (-1 when
    // it did not end in time) and the output.
    std::pair<int, QString> runServing(const std::vector<std::string>& argv) const {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const std::string& kv : env()) {
            const auto eq = kv.find('=');
            e.insert(QString::fromStdString(kv.substr(0, eq)),
                     QString::fromStdString(kv.substr(eq + 1)));
        }
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args;
        for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
        p.start(QString::fromStdString(argv[0]), args);
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
            p.kill();
            p.waitForFinished();
            return {-1, QString::fromLocal8Bit(p.readAll())};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAll())};
    }
    // Ids of the viewable windows with exactly this name.
    std::vector<std::string> visibleWindows(const std::string& name) const {
        std::istringstream in(
            run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}).output);
        std::vector<std::string> ids;
        for (std::string id; in >> id;) ids.push_back(id);
        return ids;
    }
    bool waitVisible(const std::string& name, std::size_t count) const {
        return QTest::qWaitFor([&] { return visibleWindows(name).size() == count; }, 20000);
    }
    std::string property(const std::string& window, const std::string& atom) const {
        return run({"xprop", "-id", window, atom}).output;
    }
    std::string geometry(const std::string& window) const {
        return run({"xdotool", "getwindowgeometry", window}).output;
    }
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{(binaryDir() / "pellisk").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<ChildProcess>(argv, env());
    }
    QDBusConnection& bus() { return *m_connection; }

    // A panel reserving `thickness` pixels along `edge`, then Openbox from
    // Debian; returns once the window manager publishes the work area that
    // leaves the panel out (`expected`: x, y, width, height). The panel is
    // mapped first: Openbox takes in the windows already shown when it
    // starts, while a window mapped during its start can be lost.
    bool startWindowManager(const std::string& edge, int thickness, const QRect& expected) {
        m_panel = std::make_unique<ChildProcess>(
            std::vector<std::string>{(binaryDir() / "strutpanel").string(), edge,
                                     std::to_string(thickness)},
            env());
        if (!QTest::qWaitFor([&] { return m_panel->log().find("mapped") != std::string::npos; },
                             20000))
            return false;
        m_wm = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                              env());
        return QTest::qWaitFor([&] { return workArea() == expected; }, 20000);
    }
    std::string windowManagerLogs() const {
        return "\nXvfb: " + m_xvfb->log() + "\nopenbox: " + (m_wm ? m_wm->log() : "") +
               "\npanel: " + (m_panel ? m_panel->log() : "");
    }
    // The first desktop's work area as the window manager publishes it.
    QRect workArea() const {
        const auto n = numbers(run({"xprop", "-root", "_NET_WORKAREA"}).output);
        return n.size() >= 4 ? QRect(n[0], n[1], n[2], n[3]) : QRect();
    }
    // The window with its frame, in root coordinates: the client's place
    // and size, and the frame's extents (left, right, top, bottom).
    QRect frame(const std::string& window) const {
        const std::string info = run({"xwininfo", "-id", window}).output;
        auto field = [&](const std::string& name) {
            const std::size_t at = info.find(name);
            return at == std::string::npos ? -100000 : std::atoi(info.c_str() + at + name.size());
        };
        const auto e = numbers(property(window, "_NET_FRAME_EXTENTS"));
        if (e.size() != 4)
            return {};
        return {field("Absolute upper-left X:") - e[0], field("Absolute upper-left Y:") - e[2],
                field("Width:") + e[0] + e[1], field("Height:") + e[2] + e[3]};
    }
    static std::vector<int> numbers(const std::string& text) {
        std::vector<int> out;
        const std::size_t eq = text.find(" = ");
        if (eq == std::string::npos)
            return out;
        std::istringstream in(text.substr(eq + 3));
        for (std::string part; std::getline(in, part, ',');) out.push_back(std::atoi(part.c_str()));
        return out;
    }

    std::string display;
    std::string busAddress;
    Watcher watcher;

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_xvfb;
    std::unique_ptr<ChildProcess> m_bus;
    std::unique_ptr<QDBusConnection> m_connection;
    std::unique_ptr<ChildProcess> m_wm;
    std::unique_ptr<ChildProcess> m_panel;
};

std::string describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

struct MenuNode {
    int id = 0;
    QVariantMap props;
    std::vector<MenuNode> children;
    QString label() const {
        return props.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                   ? QStringLiteral("-")
                   : props.value(QStringLiteral("label")).toString();
    }
    bool checkable() const {
        return props.value(QStringLiteral("toggle-type")).toString() == QLatin1String("checkmark");
    }
    bool checked() const { return props.value(QStringLiteral("toggle-state")).toInt() == 1; }
    bool hasPicture() const { return props.contains(QStringLiteral("icon-data")); }
};

MenuNode parseNode(const QDBusArgument& arg) {
    MenuNode node;
    arg.beginStructure();
    arg >> node.id >> node.props;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        node.children.push_back(parseNode(child.variant().value<QDBusArgument>()));
    }
    arg.endArray();
    arg.endStructure();
    return node;
}

// A call that keeps this process's event loop running meanwhile: the program
// may be asking our watcher something at the same moment.
QDBusMessage callServing(QDBusConnection& bus, const QDBusMessage& message) {
    QDBusPendingCall pending = bus.asyncCall(message, 30000);
    QTest::qWaitFor([&] { return pending.isFinished(); }, 35000);
    return pending.reply();
}

// The icon as a tray host sees it: its properties and its menu.
class TrayItem {
public:
    TrayItem(QDBusConnection& bus, Watcher::Item item) : m_bus(bus), m_item(std::move(item)) {}

    QVariant property(const QString& name) const {
        QDBusMessage m = QDBusMessage::createMethodCall(
            m_item.service, m_item.path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        m << kItemInterface << name;
        const QDBusMessage reply = callServing(m_bus, m);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QString menuPath() const {
        return property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    }

    std::vector<MenuNode> menu() const {
        QDBusMessage show = QDBusMessage::createMethodCall(
            m_item.service, menuPath(), kMenuInterface, QStringLiteral("AboutToShow"));
        show << 0;
        callServing(m_bus, show);
        QDBusMessage m = QDBusMessage::createMethodCall(m_item.service, menuPath(), kMenuInterface,
                                                        QStringLiteral("GetLayout"));
        m << 0 << -1 << QStringList();
        const QDBusMessage reply = callServing(m_bus, m);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
            ADD_FAILURE() << "GetLayout: " << reply.errorMessage().toStdString();
            return {};
        }
        return parseNode(reply.arguments().at(1).value<QDBusArgument>()).children;
    }
    QStringList labels() const {
        QStringList out;
        for (const MenuNode& n : menu()) out << n.label();
        return out;
    }
    MenuNode item(int position) const { return menu().at(static_cast<std::size_t>(position)); }
    bool click(int position) const {
        QDBusMessage m = QDBusMessage::createMethodCall(m_item.service, menuPath(), kMenuInterface,
                                                        QStringLiteral("Event"));
        m << item(position).id << QStringLiteral("clicked")
          << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
        return callServing(m_bus, m).type() == QDBusMessage::ReplyMessage;
    }
    bool activate() const {
        QDBusMessage m = QDBusMessage::createMethodCall(m_item.service, m_item.path, kItemInterface,
                                                        QStringLiteral("Activate"));
        m << 0 << 0;
        return callServing(m_bus, m).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection& m_bus;
    Watcher::Item m_item;
};

enum Position { kExit = 0, kShowHide = 1, kSeparator = 2, kAutoRun = 3, kOnTop = 4, kDovrel = 5 };

bool waitForItems(VirtualDesktop& desk, std::size_t count) {
    return QTest::qWaitFor([&] { return desk.watcher.items.size() >= count; }, 30000);
}

}  // namespace

TEST(TrayHost, MenuReadAndClickedDrivesWindowAutostartAndExit) {
    TrayEnvironment env;
    VirtualDesktop desk;
    auto pellisk = desk.start({"/hide"});
    ASSERT_TRUE(waitForItems(desk, 1)) << pellisk->log();
    TrayItem tray(desk.bus(), desk.watcher.items.front());
    EXPECT_EQ(tray.property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));

    EXPECT_EQ(tray.labels(), (QStringList{"Exit", "Show/Hide", "-", "Auto-run with Windows",
                                          "Always on top", "Run Dovrel"}));
    const auto menu = tray.menu();
    for (int p : {kExit, kShowHide, kDovrel}) EXPECT_TRUE(menu[p].hasPicture()) << p;
    EXPECT_TRUE(menu[kAutoRun].checkable());
    EXPECT_FALSE(menu[kAutoRun].checked());
    EXPECT_TRUE(menu[kOnTop].checkable());
    EXPECT_TRUE(menu[kOnTop].checked());
    EXPECT_TRUE(desk.visibleWindows("Lexaro").empty());

    // Show/Hide shows the window: a utility window, on top, in the corner of
    // the work area.
    ASSERT_TRUE(tray.click(kShowHide));
    ASSERT_TRUE(desk.waitVisible("Lexaro", 1)) << pellisk->log();
    const std::string window = desk.visibleWindows("Lexaro").front();
    EXPECT_NE(desk.property(window, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"),
              std::string::npos);
    EXPECT_NE(desk.property(window, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    EXPECT_NE(desk.geometry(window).find("Position: 700,794"), std::string::npos)
        << desk.geometry(window);
    EXPECT_NE(desk.geometry(window).find("Geometry: 500x190"), std::string::npos)
        << desk.geometry(window);

    // Always on top off: still shown, no longer above.
    ASSERT_TRUE(tray.click(kOnTop));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto ids = desk.visibleWindows("Lexaro");
            return ids.size() == 1 &&
                   desk.property(ids[0], "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") ==
                       std::string::npos;
        },
        20000));
    EXPECT_FALSE(tray.item(kOnTop).checked());

    // Show/Hide again hides; Activate (a left click) brings it back.
    ASSERT_TRUE(tray.click(kShowHide));
    ASSERT_TRUE(desk.waitVisible("Lexaro", 0));
    ASSERT_TRUE(tray.activate());
    ASSERT_TRUE(desk.waitVisible("Lexaro", 1));

    // Auto-run writes this copy's entry, then deletes it.
    ASSERT_TRUE(tray.click(kAutoRun));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(env.entry()); }, 10000));
    EXPECT_NE(
        readFile(env.entry()).find("Exec=\"" + (binaryDir() / "pellisk").string() + "\" /hide"),
        std::string::npos)
        << readFile(env.entry());
    EXPECT_TRUE(tray.item(kAutoRun).checked());
    ASSERT_TRUE(tray.click(kAutoRun));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fs::exists(env.entry()); }, 10000));

    // Exit ends the program.
    ASSERT_TRUE(tray.click(kExit));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pellisk->running(); }, 20000)) << pellisk->log();
}

TEST(TrayHost, FrenchMenuAndAnEntryLeftByAnotherCopy) {
    TrayEnvironment env;
    env.setInterfaceLanguage(1);
    writeFile(env.entry(),
              "[Desktop Entry]\nType=Application\nName=Lexaro\nExec=/old/pellisk /hide\n");
    VirtualDesktop desk;
    auto pellisk = desk.start({"/hide"});
    ASSERT_TRUE(waitForItems(desk, 1)) << pellisk->log();
    TrayItem tray(desk.bus(), desk.watcher.items.front());
    EXPECT_EQ(tray.labels(),
              (QStringList{"Fermer", "Montrer / Cacher", "-", "Lancement automatique avec Windows",
                           QString::fromUtf8("Toujours présent"), "Lancer le Dovrel"}));
    EXPECT_TRUE(tray.item(kAutoRun).checked());
}

TEST(TrayHost, WithoutANotificationAreaTheWindowShowsAndSaysWhy) {
    TrayEnvironment env;
    VirtualDesktop desk(false);
    auto pellisk = desk.start({"/hide"});
    ASSERT_TRUE(desk.waitVisible("Lexaro", 1)) << pellisk->log();
    EXPECT_NE(pellisk->log().find("notification-area icon is unavailable"), std::string::npos)
        << pellisk->log();
}

TEST(HotKeyCommand, ReachesEveryCopyOpensTheDialogAndLeavesTheWindowsHidden) {
    TrayEnvironment env;
    VirtualDesktop desk;
    // Nobody to reach yet.
    const std::vector<std::string> hotkey{(binaryDir() / "pellisk").string(), "--hotkey"};
    EXPECT_EQ(desk.runServing(hotkey).first, 1);

    auto first = desk.start({"/hide"});
    auto second = desk.start({"/hide"});
    ASSERT_TRUE(waitForItems(desk, 2)) << first->log() << second->log();
    // Each copy under a name of its own; the first also under the well-known
    // one. Both are taken before the icon shows.
    const QStringList names = desk.bus().interface()->registeredServiceNames().value();
    EXPECT_EQ(
        names.filter(QRegularExpression(QStringLiteral("^org\\.lexaro\\.Pellisk\\.c"))).size(), 2)
        << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("org.lexaro.Pellisk")));
    const auto [sent, said] = desk.runServing(hotkey);
    EXPECT_EQ(sent, 0) << said.toStdString();
    ASSERT_TRUE(desk.waitVisible("Interface Translator", 2)) << first->log() << second->log();
    EXPECT_TRUE(desk.visibleWindows("Lexaro").empty());
    const std::string dialog = desk.visibleWindows("Interface Translator").front();
    EXPECT_NE(desk.property(dialog, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    // Centred on the work area (1200 x 984).
    EXPECT_NE(desk.geometry(dialog).find("Geometry: 333x63"), std::string::npos)
        << desk.geometry(dialog);
    EXPECT_NE(desk.geometry(dialog).find("Position: 433,460"), std::string::npos)
        << desk.geometry(dialog);

    // Sent again while open: the dialogs stay, one per copy.
    EXPECT_EQ(desk.runServing(hotkey).first, 0);
    EXPECT_EQ(desk.visibleWindows("Interface Translator").size(), 2u);

    // Enter keeps a dialog open, Esc hides it.
    desk.run({"xdotool", "windowfocus", "--sync", dialog});
    desk.run({"xdotool", "key", "Return"});
    EXPECT_FALSE(QTest::qWaitFor(
        [&] { return desk.visibleWindows("Interface Translator").size() != 2; }, 1000));
    desk.run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(desk.waitVisible("Interface Translator", 1));
    EXPECT_TRUE(desk.visibleWindows("Lexaro").empty());
}

// Under a real window manager the frame is known only after the window is
// mapped: the window, frame included, still lies inside the work area the
// manager publishes, with a panel taking a strip of the screen.
struct ManagedRow {
    const char* name;
    std::string edge;
    int thickness;
    QRect work;
    bool hidden = false;    // started with /hide, shown from the tray menu
    bool onTopOff = false;  // "Always on top" switched off: the window is made anew
    bool movedOut = false;  // pushed partly off the screen, then hidden and shown
};

void PrintTo(const ManagedRow& row, std::ostream* os) {
    *os << row.name;
}

class ManagedPlacement : public ::testing::TestWithParam<ManagedRow> {};

TEST_P(ManagedPlacement, FrameLiesInsideTheWorkArea) {
    const ManagedRow& row = GetParam();
    TrayEnvironment env;
    VirtualDesktop desk;
    ASSERT_TRUE(desk.startWindowManager(row.edge, row.thickness, row.work))
        << describe(desk.workArea()) << desk.windowManagerLogs();
    auto pellisk =
        desk.start(row.hidden ? std::vector<std::string>{"/hide"} : std::vector<std::string>{});
    ASSERT_TRUE(waitForItems(desk, 1)) << pellisk->log();
    TrayItem tray(desk.bus(), desk.watcher.items.front());
    if (row.hidden)
        ASSERT_TRUE(tray.click(kShowHide));
    ASSERT_TRUE(desk.waitVisible("Lexaro", 1)) << pellisk->log();
    const std::string window = desk.visibleWindows("Lexaro").front();
    auto inCorner = [&] {
        const QRect f = desk.frame(window);
        return f.isValid() && f.bottomRight() == row.work.bottomRight();
    };
    // The frame counts: its bottom-right corner is the work area's.
    EXPECT_TRUE(QTest::qWaitFor(inCorner, 20000))
        << describe(desk.frame(window)) << " in " << describe(row.work);
    if (row.onTopOff) {
        ASSERT_TRUE(tray.click(kOnTop));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto ids = desk.visibleWindows("Lexaro");
                return ids.size() == 1 &&
                       desk.property(ids[0], "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") ==
                           std::string::npos;
            },
            20000));
    }
    if (row.movedOut) {
        desk.run({"xdotool", "windowmove", "--sync", window, std::to_string(row.work.right() - 200),
                  std::to_string(row.work.bottom() - 60)});
        ASSERT_TRUE(tray.click(kShowHide));
        ASSERT_TRUE(desk.waitVisible("Lexaro", 0));
        ASSERT_TRUE(tray.click(kShowHide));
        ASSERT_TRUE(desk.waitVisible("Lexaro", 1));
    }
    const std::string shown = desk.visibleWindows("Lexaro").front();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect f = desk.frame(shown);
            return f.isValid() && row.work.contains(f);
        },
        20000))
        << describe(desk.frame(shown)) << " in " << describe(row.work);
}

INSTANTIATE_TEST_SUITE_P(
    Openbox, ManagedPlacement,
    ::testing::Values(
        ManagedRow{"PanelAtTheBottom", "bottom", 40, {0, 0, 1280, 984}},
        ManagedRow{"PanelAtTheRight", "right", 80, {0, 0, 1200, 1024}},
        ManagedRow{"PanelAtTheTop", "top", 30, {0, 30, 1280, 994}},
        ManagedRow{"StartedHiddenShownFromTheTray", "bottom", 40, {0, 0, 1280, 984}, true},
        ManagedRow{"AlwaysOnTopSwitchedOff", "bottom", 40, {0, 0, 1280, 984}, false, true},
        ManagedRow{"MovedPartlyOffTheScreenThenShownAgain",
                   "bottom",
                   40,
                   {0, 0, 1280, 984},
                   false,
                   false,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

#include "trayhost_test.moc"
