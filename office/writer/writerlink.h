#pragma once

// The bridge's line to Writer: the UNO helper script (lexaro-writer-uno.py)
// run as a child, asked one JSON request at a time. Calls block until the
// helper answers, as an add-in's calls into Word do; a helper that does not
// answer in time, or that ended, fails the call.

#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace lexaro::writer {

// Raised when Writer refuses a request or cannot be reached; the text is
// the one the user sees.
class WriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The active Writer document as the helper reads it: paragraphs end with
// "\r", positions count UTF-16 units.
struct WriterDocument {
    bool open = false;
    std::string text;  // UTF-8
    int start = 0;
    int end = 0;
    bool readOnly = false;
};

struct WriterButton {
    int id = 0;
    std::string caption;
    bool visible = true;
};

struct WriterBar {
    std::string name;
    bool visible = true;
    std::vector<WriterButton> buttons;
};

class WriterLink {
public:
    // Starts the helper and waits until it reached the office over the
    // Writer extension's socket `office`. Throws WriterError when it cannot.
    WriterLink(const std::string& python, const std::string& helper, const std::string& office,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~WriterLink();
    WriterLink(const WriterLink&) = delete;
    WriterLink& operator=(const WriterLink&) = delete;

    bool alive() const { return m_process.state() == QProcess::Running; }

    // Fails when the office can no longer be reached.
    void ping();
    WriterDocument document();
    // Replaces [start, end) with the HTML, or the plain text when there is
    // no HTML.
    void paste(int start, int end, const std::string& html, const std::string& text);
    // Writer's toolbars made to match these bars; bars of the bridge that
    // are not listed are removed.
    void setBars(const std::vector<WriterBar>& bars);

private:
    QJsonObject call(QJsonObject request);
    QJsonObject readAnswer(std::chrono::milliseconds timeout);

    QProcess m_process;
    QByteArray m_buffer;
};

}  // namespace lexaro::writer
