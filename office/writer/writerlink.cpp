/*
 * Runs the UNO helper as a child process and sends each request as one line of compact JSON on its
 * standard input, answered by one line of JSON on its standard output. Requests carry no number,
 * so an answer belongs to its request purely by order: a call writes, then blocks until a full
 * line is there. The public operations only build requests and share that one path, on which a
 * time-out, an ended helper or an answer without a true "ok" becomes a WriterError.
 */
#include "office/writer/writerlink.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include "core/qtstring.h"

namespace lexaro::writer {

namespace {

constexpr std::chrono::seconds kCallTimeout{20};

}  // namespace

WriterLink::WriterLink(const std::string& python, const std::string& helper,
                       const std::string& office, std::chrono::milliseconds timeout) {
    // The helper's error output goes to this process's own, so its diagnostics never mix with the
    // answer lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The time-out is handed over in seconds, fractions included: 30000 ms becomes "30", 1500 ms
    // "1.5".
    m_process.start(ToQString(python),
                    {ToQString(helper), QStringLiteral("--office"), ToQString(office),
                     QStringLiteral("--timeout"),
                     QString::number(std::chrono::duration<double>(timeout).count())});
    if (!m_process.waitForStarted(5000))
        throw WriterError("The Writer helper could not be started: " +
                          ToUtf8(m_process.errorString()));
    // The helper speaks first, with one line nobody asked for. The five seconds on top let it
    // reach its own time-out and say why, instead of being cut off here with a general message.
    const QJsonObject hello = readAnswer(timeout + std::chrono::seconds(5));
    if (!hello.value(QStringLiteral("ok")).toBool())
        throw WriterError(ToUtf8(hello.value(QStringLiteral("error")).toString()));
}

WriterLink::~WriterLink() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();  // the helper ends at the end of its input
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QJsonObject WriterLink::readAnswer(std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    for (;;) {
        // Bytes after the line break stay for the next answer: from {"ok":true}, a line break and
        // {"o, the first 11 bytes are parsed and {"o is kept.
        const qsizetype eol = m_buffer.indexOf('\n');
        if (eol >= 0) {
            const QByteArray line = m_buffer.left(eol);
            m_buffer.remove(0, eol + 1);
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (!doc.isObject())
                throw WriterError("The Writer helper answered something unreadable.");
            return doc.object();
        }
        // An ended helper counts as gone only once its output is used up, so a last line written
        // just before it exited is still read.
        if (m_process.state() != QProcess::Running && m_process.bytesAvailable() == 0)
            throw WriterError("The connection to Writer has ended.");
        if (deadline.hasExpired())
            throw WriterError("Writer did not answer in time.");
        // Waits only when nothing is at hand, in slices of at most 500 ms, so that the helper's
        // state and the deadline are looked at again in between.
        if (m_process.bytesAvailable() == 0)
            m_process.waitForReadyRead(
                static_cast<int>(std::min<qint64>(deadline.remainingTime(), 500)));
        m_buffer += m_process.readAllStandardOutput();
    }
}

QJsonObject WriterLink::call(QJsonObject request) {
    if (!alive())
        throw WriterError("The connection to Writer has ended.");
    // Compact JSON escapes line breaks inside strings, so the one added here is the only one and
    // ends the request.
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QJsonObject answer = readAnswer(kCallTimeout);
    if (!answer.value(QStringLiteral("ok")).toBool())
        throw WriterError(ToUtf8(answer.value(QStringLiteral("error")).toString()));
    return answer;
}

void WriterLink::ping() {
    call({{QStringLiteral("op"), QStringLiteral("ping")}});
}

WriterDocument WriterLink::document() {
    const QJsonObject a = call({{QStringLiteral("op"), QStringLiteral("document")}});
    WriterDocument d;
    d.open = a.value(QStringLiteral("open")).toBool();
    d.text = ToUtf8(a.value(QStringLiteral("text")).toString());
    d.start = a.value(QStringLiteral("start")).toInt();
    d.end = a.value(QStringLiteral("end")).toInt();
    d.readOnly = a.value(QStringLiteral("readOnly")).toBool();
    return d;
}

void WriterLink::paste(int start, int end, const std::string& html, const std::string& text) {
    call({{QStringLiteral("op"), QStringLiteral("paste")},
          {QStringLiteral("start"), start},
          {QStringLiteral("end"), end},
          {QStringLiteral("html"), ToQString(html)},
          {QStringLiteral("text"), ToQString(text)}});
}

void WriterLink::setBars(const std::vector<WriterBar>& bars) {
    QJsonArray list;
    for (const WriterBar& bar : bars) {
        QJsonArray buttons;
        for (const WriterButton& b : bar.buttons)
            buttons.append(QJsonObject{{QStringLiteral("id"), b.id},
                                       {QStringLiteral("caption"), ToQString(b.caption)},
                                       {QStringLiteral("visible"), b.visible}});
        list.append(QJsonObject{{QStringLiteral("name"), ToQString(bar.name)},
                                {QStringLiteral("visible"), bar.visible},
                                {QStringLiteral("controls"), buttons}});
    }
    call({{QStringLiteral("op"), QStringLiteral("bars")}, {QStringLiteral("bars"), list}});
}

}  // namespace lexaro::writer
