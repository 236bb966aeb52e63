#pragma once

// One headless LibreOffice for the Writer bridge's tests and benchmark: a
// private profile holding the Lexaro extension (WRITER_OXT), and a runtime
// folder of its own (XDG_RUNTIME_DIR, mode 0700) in which the extension
// listens for the bridge and the bridge for the extension's clicks. What the
// tests do to Writer by hand goes through writerdriver.py (WRITER_DRIVER)
// over the extension's socket.

#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace lexaro::test {

class WriterOffice {
public:
    // `beforeStart` runs once the runtime folder exists, before the office
    // starts (for what must already be there when it does).
    explicit WriterOffice(
        const std::function<void(const std::filesystem::path& runtime)>& beforeStart = {}) {
        namespace fs = std::filesystem;
        const fs::path profile = m_dir / "profile";
        fs::create_directories(profile);
        const std::string profileUrl = "-env:UserInstallation=file://" + profile.string();
        // unopkg refuses a per-user install as root: then it runs as nobody
        // in a profile nobody owns, which the office (as root) can still use.
        std::vector<std::string> unopkg = {"unopkg", "add", profileUrl, WRITER_OXT};
        std::vector<std::string> env = {"HOME=" + profile.string()};
        if (::geteuid() == 0) {
            fs::permissions(m_dir.path(), fs::perms::others_exec, fs::perm_options::add);
            runProcess({"chown", "-R", "nobody:nogroup", profile.string()});
            unopkg.insert(unopkg.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups", "env", "HOME=" + profile.string()});
        }
        const ProcessResult added = runProcess(unopkg, std::chrono::seconds(120), env);
        if (added.exitCode != 0)
            throw std::runtime_error("unopkg add failed: " + added.output);
        if (beforeStart)
            beforeStart(m_runtime.path());
        m_office = std::make_unique<ChildProcess>(
            std::vector<std::string>{"soffice", "--headless", "--invisible", "--norestore",
                                     "--nologo", "--nodefault", profileUrl},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + m_runtime.path().string(),
                                     "LEXARO_WRITER_NO_AUTOSTART=1"});
        // The extension listens from the office's start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m_socket.empty()) {
            for (const auto& e : fs::directory_iterator(m_runtime.path()))
                if (e.path().filename().string().rfind("lexaro-writer-office-", 0) == 0)
                    m_socket = e.path().string();
            if (!m_socket.empty())
                break;
            if (!m_office->running() || std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the office's extension did not start listening: " +
                                         log());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The extension's socket: what the bridge is given as its office.
    const std::string& office() const { return m_socket; }
    // The office's XDG_RUNTIME_DIR.
    const std::filesystem::path& runtime() const { return m_runtime.path(); }
    // Where the extension sends the clicks: the bridge listens there.
    std::string clickSocket() const { return (m_runtime / "lexaro-writer.sock").string(); }
    std::string log() const { return m_office->log(); }

    // One action of writerdriver.py; its JSON answer.
    QJsonObject drive(std::vector<std::string> args) const {
        args.insert(args.begin(), {"/usr/bin/python3", WRITER_DRIVER, "--office", m_socket});
        const ProcessResult r = runProcess(args, std::chrono::seconds(90));
        // The answer is one line; the office's own warnings (javaldx under
        // load) may come before or after it on the same output.
        QJsonDocument doc;
        const QList<QByteArray> lines = QByteArray::fromStdString(r.output).split('\n');
        for (auto line = lines.rbegin(); line != lines.rend() && !doc.isObject(); ++line)
            doc = QJsonDocument::fromJson(line->trimmed());
        if (r.exitCode != 0 || !doc.isObject())
            throw std::runtime_error("writerdriver " + args[4] + ": " + r.output + log());
        return doc.object();
    }

private:
    TempDir m_dir;
    TempDir m_runtime;
    std::string m_socket;
    std::unique_ptr<ChildProcess> m_office;
};

}  // namespace lexaro::test
