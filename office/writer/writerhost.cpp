/*
 * Lets Word add-ins work on the document open in a running LibreOffice Writer. Requests to Writer
 * go out through m_link: syncDocument() copies its text and selection into the local model,
 * pasteRange() has Writer do the paste, and pushBars() sends the command bars. Clicks on those
 * bars come back as text lines on the bridge's own socket and end in click(). A timer pings Writer
 * and emits writerGone when it no longer answers; the owner reacts by calling shutdown(). The
 * constructor only sets up the connections, so the owner calls startAddins() afterwards.
 */
#include "office/writer/writerhost.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMimeData>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace lexaro::writer {

namespace {

// A click is one line of text: this prefix and the control's id in decimal, as in "Click?id=17".
constexpr const char* kClickCommand = "Click?id=";
// Followed by the office's process id and ".sock"; FindOfficeSocket() takes the name apart again.
constexpr const char* kOfficeSocketPrefix = "lexaro-writer-office-";
constexpr int kWatchIntervalMs = 2000;

// The mask drops the file type bits, so 040755 prints as "0755". It also limits the result to four
// digits, which fit the buffer.
std::string Octal(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

// The user at the other end of a connected local socket; -1 when unknown.
long PeerUid(qintptr fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    // The kernel recorded these credentials, so they do not rest on anything the other side sends.
    // The -1 for a failure matches no user in acceptClicks(), so such a connection is refused.
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return -1;
    return static_cast<long>(cred.uid);
}

// Positions: the model counts UTF-8 bytes, Writer UTF-16 units.
std::size_t Utf8Offset(const QString& text, int units) {
    // A character outside the basic plane takes two units and four bytes, so after one emoji 2
    // becomes 4.
    return static_cast<std::size_t>(text.left(units).toUtf8().size());
}

// The way back: after one emoji byte 4 becomes unit 2. Offsets past the end count as the end.
int Utf16Offset(const std::string& text, std::size_t bytes) {
    bytes = std::min(bytes, text.size());
    return static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)).size());
}

}  // namespace

// Keeps both forms side by side, and leaves html empty when the clipboard offers none.
ClipboardContent SystemClipboard() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    const QByteArray html = data->hasHtml() ? data->html().toUtf8() : QByteArray();
    const QByteArray text = data->text().toUtf8();
    return {std::string(html.constData(), static_cast<std::size_t>(html.size())),
            std::string(text.constData(), static_cast<std::size_t>(text.size()))};
}

// Throws unless the folder is named by an absolute path, exists, belongs to this user and is
// closed to everybody else. Both socket lookups start here, so neither goes on with a folder that
// fails.
std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        throw WriterError(
            "XDG_RUNTIME_DIR is not set: the Writer bridge talks to Writer only through the "
            "session's private runtime folder, never through a shared folder such as /tmp. "
            "Start it from a desktop session, or set XDG_RUNTIME_DIR to a folder of yours "
            "with mode 0700.");
    const std::string folder = runtime;
    struct stat st {};
    if (folder.front() != '/' || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw WriterError("XDG_RUNTIME_DIR (" + folder + ") is not a folder.");
    // Any right for group or others refuses the folder: 0700 & 077 is 0 and passes, 0750 & 077 is
    // 050 and does not.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        throw WriterError("XDG_RUNTIME_DIR (" + folder + ", owner " + std::to_string(st.st_uid) +
                          ", mode " + Octal(st.st_mode) +
                          ") is not private to this user: the Writer bridge needs a folder "
                          "of yours that nobody else may enter (mode 0700).");
    return folder;
}

// The name is fixed, so two bridges of one user meet on the same socket, and the constructor can
// notice the other.
std::string DefaultSocketPath() {
    return RuntimeFolder() + "/lexaro-writer.sock";
}

std::string FindOfficeSocket() {
    namespace fs = std::filesystem;
    const std::string folder = RuntimeFolder();
    std::vector<std::string> live;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty loop, which ends in the
    // "no office" message below.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::size_t prefix = std::char_traits<char>::length(kOfficeSocketPrefix);
        // Prefix and ".sock" take 21 and 5 characters, so at least one more is needed between
        // them. From "lexaro-writer-office-4711.sock" the next step cuts out "4711".
        if (name.rfind(kOfficeSocketPrefix, 0) != 0 || name.size() <= prefix + 5 ||
            name.compare(name.size() - 5, 5, ".sock") != 0)
            continue;
        const std::string digits = name.substr(prefix, name.size() - prefix - 5);
        // Nine digits at most keep the number within pid_t, so neither stol() nor the cast can
        // overflow.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
            continue;
        // An office that ended abnormally leaves its socket behind.
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but
        // belongs to someone else. Zero is left out because kill() would take it for the caller's
        // own process group.
        if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
            live.push_back(entry.path().string());
    }
    if (live.empty())
        throw WriterError(
            "No LibreOffice with the Lexaro extension is running (no office socket "
            "in " +
            folder + ").");
    if (live.size() > 1)
        throw WriterError(
            "Several offices with the Lexaro extension are running; name one with "
            "--office (their sockets are in " +
            folder + ").");
    return live.front();
}

// Throws when a socket cannot be found or opened, or another bridge is serving. The destructor
// does not run then, so shutdown() may count on the link and the add-in manager being there.
WriterHost::WriterHost(WriterHostOptions options, QObject* parent)
    : QObject(parent),
      m_options(std::move(options)),
      m_state(std::make_shared<office::OfficeState>()),
      m_model(std::make_shared<office::DocumentModel>()),
      m_loader(m_options.loader ? m_options.loader : std::make_shared<com::Loader>()),
      m_server(new QLocalServer(this)),
      m_watch(new QTimer(this)) {
    if (!m_options.clipboard)
        m_options.clipboard = SystemClipboard;
    if (m_options.socketPath.empty())
        m_options.socketPath = DefaultSocketPath();
    if (m_options.office.empty())
        m_options.office = FindOfficeSocket();
    const QString socketPath = QString::fromStdString(m_options.socketPath);
    // One bridge per user: a socket someone answers on is another bridge's;
    // one nobody answers on was left by a bridge that ended abnormally.
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (probe.waitForConnected(500))
        throw WriterError("Another Lexaro bridge is already serving Writer.");
    // Without this a socket file left behind would make listen() fail, as the address would still
    // be taken.
    QLocalServer::removeServer(socketPath);
    // Has to come before listen(), which creates the socket with these rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath))
        throw WriterError("Cannot listen on " + m_options.socketPath + ": " +
                          m_server->errorString().toStdString());
    connect(m_server, &QLocalServer::newConnection, this, &WriterHost::acceptClicks);

    m_link = std::make_unique<WriterLink>(m_options.python, m_options.helper, m_options.office);

    m_state->applicationName = m_options.applicationName;
    m_state->document = m_model;
    // These hooks capture this host while m_state is shared with the application object, so
    // shutdown() has to clear them.
    m_state->syncDocument = [this] { syncDocument(); };
    m_state->pasteRange = [this](std::size_t start, std::size_t end) { pasteRange(start, end); };
    m_state->bars.setObserver([this] { scheduleBars(); });

    m_addins = std::make_unique<office::AddinManager>(
        *m_loader, com::ComPtr<com::IDispatch>(office::MakeApplication(m_state)),
        [this](const std::string& message) { report(message); });

    connect(m_watch, &QTimer::timeout, this, &WriterHost::checkWriter);
    m_watch->start(kWatchIntervalMs);
}

WriterHost::~WriterHost() {
    shutdown();
}

void WriterHost::startAddins() {
    m_addins->startup("Word");
    m_addins->startupComplete();
    // Sends the bars made during start-up at once. It also clears the pending flag, so a push
    // already scheduled finds nothing to do.
    pushBars();
}

// Can be reached from the writerGone handler, after the event loop and from the destructor; the
// first call does the work.
void WriterHost::shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    // No ping may run from here on, or writerGone could be emitted in the middle of the shutdown.
    m_watch->stop();
    m_addins->shutdown();
    // The bars the add-ins deleted at shutdown leave Writer now, while the
    // link still stands.
    if (m_link->alive())
        pushBars();
    // Cleared after the last push, so that a late change to a bar schedules no further one.
    m_state->bars.setObserver({});
    // Objects an add-in still holds (a dialog's Application) outlive this
    // host: they find no document rather than calling into it.
    m_state->syncDocument = nullptr;
    m_state->pasteRange = nullptr;
    m_state->document = nullptr;
    m_state->closeConnections();
    m_server->close();
}

void WriterHost::report(const std::string& message) {
    m_lastReport = message;
    qWarning("lexaro-writer: %s", message.c_str());
}

// Replaces the model's content with Writer's current state, so offsets taken before a sync may no
// longer fit after it.
void WriterHost::syncDocument() {
    const WriterDocument d = m_link->document();
    if (!d.open) {
        m_state->document = nullptr;  // Selection and ActiveDocument then fail
        return;
    }
    m_state->document = m_model;
    // Lifted while text and selection are filled in; Writer's own setting is put back as the last
    // step.
    m_model->setReadOnly(false);
    m_model->setText(d.text);
    // The selection will count in the model's text, so the offsets are measured there and not in
    // the text received.
    const QString text = QString::fromStdString(m_model->text());
    m_model->select(Utf8Offset(text, d.start), Utf8Offset(text, d.end));
    m_model->setReadOnly(d.readOnly);
}

// Only Writer's document changes here; the model shows the pasted text after the next
// syncDocument(). The offsets are bytes in the model's text as last synced.
void WriterHost::pasteRange(std::size_t start, std::size_t end) {
    const ClipboardContent content = m_options.clipboard();
    // An empty clipboard is an error, so the range is not replaced with nothing.
    if (content.html.empty() && content.text.empty())
        throw WriterError("There is nothing on the clipboard to paste.");
    const std::string& text = m_model->text();
    m_link->paste(Utf16Offset(text, start), Utf16Offset(text, end), content.html, content.text);
}

// Gathers changes: an add-in that adds a bar and five buttons in one go causes one push, made when
// control returns to the event loop.
void WriterHost::scheduleBars() {
    if (m_barsPending)
        return;
    m_barsPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct pushBars() in the meantime has cleared the flag and already sent these changes.
        if (m_barsPending)
            pushBars();
    });
}

void WriterHost::pushBars() {
    // Cleared before the work, so a change that arrives during the push schedules a new one.
    m_barsPending = false;
    std::vector<WriterBar> bars;
    for (const auto& bar : m_state->bars.bars()) {
        if (bar->deleted)
            continue;
        WriterBar b{bar->name, bar->visible, {}};
        // Deleted controls are left out, while hidden ones are sent along with their flag.
        for (const auto& c : bar->controls)
            if (!c->deleted)
                b.buttons.push_back({c->id, c->caption, c->visible});
        bars.push_back(std::move(b));
    }
    try {
        m_link->setBars(bars);
    } catch (const std::exception& e) {
        // The bars stay in the model; Writer gets them with the next change.
        report(std::string("Command bars not shown in Writer: ") + e.what());
    }
}

// False for an id that is unknown or deleted, as when a click was on its way while an add-in
// removed the button.
bool WriterHost::click(int controlId) {
    for (const auto& bar : m_state->bars.bars())
        for (const auto& c : bar->controls)
            if (c->id == controlId && !c->deleted && !bar->deleted) {
                // The add-in's handler may change the very lists walked here, so the loops must
                // not go on after it.
                office::ClickButton(m_state, bar, c);
                return true;
            }
    return false;
}

void WriterHost::acceptClicks() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Nobody else frees an accepted socket when the other side hangs up.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The folder keeps others out; this holds even if it were opened.
        if (const long uid = PeerUid(socket->socketDescriptor());
            uid != static_cast<long>(::getuid())) {
            report("Refused a connection to " + m_options.socketPath + " from user " +
                   std::to_string(uid) + ".");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Never more than one line's worth buffered, whatever is sent.
        socket->setReadBufferSize(kMaxClickLine + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClicks(socket); });
        // Data may have arrived before readyRead was connected and would then give no signal, so
        // the socket is read once by hand.
        readClicks(socket);
    }
}

void WriterHost::readClicks(QLocalSocket* socket) {
    for (;;) {
        if (!socket->canReadLine()) {
            // The read buffer holds kMaxClickLine + 1 bytes. Once it is full without a line end,
            // no complete line can ever arrive, so the connection is dropped. Below that the rest
            // is awaited.
            if (socket->bytesAvailable() > kMaxClickLine) {
                report("A line of more than " + std::to_string(kMaxClickLine) +
                       " bytes arrived on " + m_options.socketPath +
                       "; that connection is closed.");
                socket->abort();
            }
            return;
        }
        // The limit is above the buffer's size, so a complete line is not cut. trimmed() takes off
        // the line end.
        const QByteArray line = socket->readLine(kMaxClickLine + 2).trimmed();
        // Lines of another kind are skipped and the connection stays open.
        if (!line.startsWith(kClickCommand))
            continue;
        bool ok = false;
        const int id =
            line.mid(static_cast<qsizetype>(std::char_traits<char>::length(kClickCommand)))
                .toInt(&ok);
        // "Click?id=17" gives 17; "Click?id=" or "Click?id=x" leaves ok false and is passed over.
        // After shutdown() clicks are dropped, and clicked is emitted only when a button was
        // found.
        if (ok && !m_shutDown && click(id))
            emit clicked(id);
    }
}

void WriterHost::checkWriter() {
    try {
        m_link->ping();
    } catch (const WriterError&) {
        // Stopped before the signal, so writerGone is emitted once and not again at each interval.
        m_watch->stop();
        emit writerGone();
    }
}

}  // namespace lexaro::writer
