#pragma once

// An FTP client over libcurl for publishing pages: connect and log in, change
// to a folder, store a file, disconnect, all over one control connection.
// Blocking: a window runs it on a worker thread and may cancel it from
// another thread. Waits are bounded (connect, each server reply, a stalled
// transfer) so a server that stops answering ends the call with an error
// instead of holding it for ever.
//
// The password is never logged and never appears in an error text.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace lexaro {

enum class FtpTransferType { Ascii, Image };

class FtpError : public std::runtime_error {
public:
    // The step that failed.
    enum class Step { Connect, Login, ChangeDir, Store };
    enum class Kind {
        Refused,    // the server answered no (its reply is in the text), or no connection
        TimedOut,   // no answer or no progress within the limits
        Cancelled,  // the cancel flag was raised
        Failed,     // anything else: a local file error, a dropped connection, ...
    };
    FtpError(Step step, Kind kind, const std::string& what, int replyCode = 0)
        : std::runtime_error(what), m_step(step), m_kind(kind), m_replyCode(replyCode) {}
    Step step() const { return m_step; }
    Kind kind() const { return m_kind; }
    // The server's reply code to the failing command, 0 when it sent none.
    int replyCode() const { return m_replyCode; }

private:
    Step m_step;
    Kind m_kind;
    int m_replyCode;
};

class FtpClient {
public:
    FtpClient();
    ~FtpClient();  // disconnects
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Configuration, read at Connect (TransferType at Put).
    std::string Host;  // numeric address or name; no scheme, no path
    int Port = 21;
    bool Passive = true;  // EPSV, then PASV; false: the server connects back (EPRT/PORT)
    std::string Username;
    std::string Password;  // secret
    FtpTransferType TransferType = FtpTransferType::Image;
    bool Tls = false;    // explicit TLS (AUTH TLS), required for control and data
    std::string CaFile;  // certificates to trust for TLS; empty: the system's

    // Limits. The reply timeout covers the greeting, the login and every
    // command; the stall limit aborts a transfer that moves no byte for that
    // long. Whole seconds for the reply timeout (libcurl's unit).
    std::chrono::milliseconds ConnectTimeout{30000};
    std::chrono::seconds ReplyTimeout{30};
    std::chrono::seconds StallTimeout{30};

    // When set and it becomes true, the running step ends with Kind::Cancelled.
    const std::atomic<bool>* Cancel = nullptr;

    // Opens the control connection and logs in. Throws FtpError (Connect or
    // Login). Calling it while connected is an error (std::logic_error).
    void connect();
    // Changes to a folder relative to the current one ("a/b" goes down two
    // levels). Throws FtpError (ChangeDir).
    void changeDir(const std::string& folder);
    // Stores the local file under remoteName in the current folder, replacing
    // any file of that name. Throws FtpError (Store).
    void put(const std::filesystem::path& localFile, const std::string& remoteName);
    // Closes the connection (QUIT); never throws. Harmless when not connected.
    void disconnect();
    bool connected() const;

    // The last reply line the server sent ("226 Transfer complete."), for
    // diagnostics; empty when none.
    std::string lastReply() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace lexaro
