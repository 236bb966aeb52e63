#pragma once

// The office host for LibreOffice Writer. It plays Word for add-ins exactly
// as the stand-in host does (the same object model, add-in list, loader and
// connection protocol from platform/office) while the document and the
// toolbars are Writer's, reached through WriterLink:
//
// - before an add-in reaches Selection or ActiveDocument, the model is
//   brought up to date from Writer's active document and selection;
// - Range.Paste puts the clipboard's page into Writer in place of the range;
// - every command bar is shown as a Writer toolbar whose buttons run
//   "vnd.lexaro.bridge:Click?id=N"; the Writer extension sends that command
//   to the host's local socket, which raises the button's Click.
//
// Both sockets, the office's and the host's, lie in the session's private
// runtime folder ($XDG_RUNTIME_DIR): another account can neither reach them
// nor take their names first. Without that folder the host refuses to start
// rather than fall back to a shared one. Each side also checks that its
// peer is this same user.
//
// No widgets: the clipboard is read through a function, the system's
// clipboard unless the options give another.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "office/writer/writerlink.h"
#include "platform/com/loader.h"
#include "platform/office/addins.h"
#include "platform/office/hostapp.h"

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace lexaro::writer {

// Application.Name in Writer: the add-ins' host detection looks for "word".
inline constexpr const char* kWriterApplicationName = "LibreOffice Writer (Word object model)";
// A click line is a few dozen bytes; a longer one closes its connection.
inline constexpr qint64 kMaxClickLine = 1024;

struct ClipboardContent {
    std::string html;
    std::string text;
};

struct WriterHostOptions {
    std::string python = "/usr/bin/python3";
    std::string helper;      // lexaro-writer-uno.py
    std::string office;      // the extension's socket; FindOfficeSocket() when empty
    std::string socketPath;  // where the extension's clicks arrive; DefaultSocketPath() when empty
    std::string applicationName = kWriterApplicationName;
    std::function<ClipboardContent()> clipboard;  // SystemClipboard when empty
    // Loads the add-ins' modules; the program's outlives its application
    // object (the browser engine ends with that, and may hold code of an
    // add-in's module until then). The host's own when empty.
    std::shared_ptr<com::Loader> loader;
};

// The page the dialog copied, with its formatting when there is any.
ClipboardContent SystemClipboard();

// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may
// enter; throws WriterError saying why not otherwise.
std::string RuntimeFolder();

// $XDG_RUNTIME_DIR/lexaro-writer.sock: the path the extension writes to.
std::string DefaultSocketPath();

// The socket of the one running office with the extension
// ($XDG_RUNTIME_DIR/lexaro-writer-office-<pid>.sock); throws WriterError
// when there is none, or several.
std::string FindOfficeSocket();

class WriterHost : public QObject {
    Q_OBJECT
public:
    // Reaches Writer and listens for clicks. Throws WriterError when Writer
    // cannot be reached, when another bridge already listens, and when there
    // is no private runtime folder.
    explicit WriterHost(WriterHostOptions options, QObject* parent = nullptr);
    ~WriterHost() override;

    // Connects the add-ins that load at start-up and completes their
    // start-up, then shows their bars in Writer.
    void startAddins();
    // OnBeginShutdown and OnDisconnection for every add-in; their bars
    // leave Writer when it can still be reached. Safe to call twice.
    void shutdown();

    // Raises Click on the button with this identifier; false when there is
    // none. What a click on the Writer toolbar ends in.
    bool click(int controlId);
    // Shows the command bars in Writer now (changes are otherwise sent once
    // the event loop runs, so a run of changes goes as one).
    void pushBars();

    const std::shared_ptr<office::OfficeState>& state() const { return m_state; }
    office::AddinManager& addins() { return *m_addins; }
    const std::string& lastReport() const { return m_lastReport; }

signals:
    // Writer can no longer be reached (it ended or crashed).
    void writerGone();
    // A click arrived from Writer and its handlers have run.
    void clicked(int controlId);

private:
    void syncDocument();
    void pasteRange(std::size_t start, std::size_t end);
    void scheduleBars();
    void acceptClicks();
    void readClicks(QLocalSocket* socket);
    void checkWriter();
    void report(const std::string& message);

    WriterHostOptions m_options;
    std::shared_ptr<office::OfficeState> m_state;
    std::shared_ptr<office::DocumentModel> m_model;
    std::unique_ptr<WriterLink> m_link;
    std::shared_ptr<com::Loader> m_loader;
    std::unique_ptr<office::AddinManager> m_addins;
    QLocalServer* m_server;
    QTimer* m_watch;
    bool m_barsPending = false;
    bool m_shutDown = false;
    std::string m_lastReport;
};

}  // namespace lexaro::writer
