#include "platform/clients/ftpclient.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/text/ascii.h"

namespace lexaro {

namespace {

void globalInit() {
    // libcurl's global set-up is not safe to race; do it once per process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string escapeSegment(CURL* h, const std::string& segment) {
    char* e = curl_easy_escape(h, segment.data(), static_cast<int>(segment.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

std::string withoutSecret(std::string text, const std::string& secret) {
    if (secret.empty())
        return text;
    const std::string mask = "******";
    for (auto at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
    return text;
}

// Everything one step sets on the handle. The handle is reset before each
// step so no option of an earlier step leaks into the next; a reset keeps the
// open connection, which is what lets the steps share it.
struct StepSetup {
    std::string url;
    bool noBody = true;
    bool upload = false;
    bool forbidReuse = false;
    std::FILE* source = nullptr;
    curl_off_t sourceSize = 0;
};

struct StepResult {
    CURLcode code = CURLE_OK;
    long reply = 0;
};

std::string serverAddress(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool isTlsSetup(CURLcode code) {
    switch (code) {
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return true;
        default:
            return false;
    }
}

FtpError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_FTP_ACCEPT_TIMEOUT:
            return FtpError::Kind::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return FtpError::Kind::Cancelled;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_UPLOAD_FAILED:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_USE_SSL_FAILED:
        case CURLE_REMOTE_DISK_FULL:
            return FtpError::Kind::Refused;
        default:
            return FtpError::Kind::Failed;
    }
}

}  // namespace

struct FtpClient::Impl {
    CURL* easy = nullptr;
    bool connected = false;
    // Path of the current folder below the login folder, as escaped URL
    // segments each ending in "/"; libcurl skips the CWD when it is unchanged.
    std::string path;
    // The last reply line seen and the part of a line still being received.
    std::string lastReply;
    std::string partial;
    // Code of the first complete reply (its last line "ddd text"): the
    // greeting. 0 until the greeting has ended; a server that keeps sending
    // "220-" lines never ends it.
    int greetingCode = 0;
    bool refuseNewSockets = false;
    // The sockets open now, so that a cancelled store can reset them.
    std::vector<curl_socket_t> sockets;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::atomic<bool>* cancel = nullptr;
    // Whether the last type set on this connection was ASCII, behind
    // libcurl's back (see perform).
    bool serverInAscii = false;
    struct SlistDeleter {
        void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    };
    std::unique_ptr<curl_slist, SlistDeleter> typeCommand;

    ~Impl() {
        if (easy)
            curl_easy_cleanup(easy);
    }

    static int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
        // Only the server's replies are kept; what we send (the password
        // among it) is never looked at.
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto* self = static_cast<Impl*>(user);
        self->partial.append(data, size);
        std::size_t eol;
        while ((eol = self->partial.find('\n')) != std::string::npos) {
            std::string line = self->partial.substr(0, eol);
            self->partial.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            self->lastReply = line;
            const bool final = line.size() >= 4 && ascii::IsDigit(line[0]) &&
                               ascii::IsDigit(line[1]) && ascii::IsDigit(line[2]) && line[3] == ' ';
            if (final && self->greetingCode == 0)
                self->greetingCode = std::stoi(line.substr(0, 3));
        }
        return 0;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(user);
        if (!self->cancel || !self->cancel->load())
            return 0;
        // In stream mode the end of the data connection is the end of the
        // file: closed normally, a cancelled store would count as a whole
        // file on the server. Reset, it is an aborted one.
        const linger reset{1, 0};
        for (curl_socket_t s : self->sockets)
            ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return 1;
    }

    static int onCloseSocket(void* user, curl_socket_t s) {
        auto* self = static_cast<Impl*>(user);
        std::erase(self->sockets, s);
        return ::close(s);
    }

    static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
        auto* self = static_cast<Impl*>(user);
        if (self->refuseNewSockets)
            return CURL_SOCKET_BAD;
        const curl_socket_t s =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (s != CURL_SOCKET_BAD)
            self->sockets.push_back(s);
        return s;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
        auto* file = static_cast<std::FILE*>(user);
        const std::size_t n = std::fread(buffer, 1, size * count, file);
        if (n == 0 && std::ferror(file))
            return CURL_READFUNC_ABORT;
        return n;
    }

    // "ftp://host:port/<path><file>", every segment escaped.
    std::string url(const FtpClient& c, const std::string& folderPath,
                    const std::string& file) const {
        std::string u = "ftp://" + serverAddress(c.Host, c.Port) + "/" + folderPath;
        if (!file.empty())
            u += escapeSegment(easy, file);
        return u;
    }

    // Whether libcurl kept the control connection open after the last step.
    bool connectionKept() const {
        curl_socket_t s = CURL_SOCKET_BAD;
        return curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &s) == CURLE_OK &&
               s != CURL_SOCKET_BAD;
    }

    StepResult perform(const FtpClient& c, const StepSetup& s) {
        CURL* h = easy;
        curl_easy_reset(h);
        errorText[0] = '\0';
        partial.clear();
        cancel = c.Cancel;

        curl_easy_setopt(h, CURLOPT_URL, s.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
        // A proxy from the environment would turn this into an HTTP request
        // and lose the session; publishing always talks to the server itself.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_USERNAME, c.Username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, c.Password.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // feeds the reply capture, prints nothing
        curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
        curl_easy_setopt(h, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);

        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(c.ConnectTimeout.count()));
        curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         static_cast<long>(c.ReplyTimeout.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(c.StallTimeout.count()));
        curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(c.ConnectTimeout.count()));

        if (c.Passive) {
            curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
            // Data goes to the control connection's address whatever PASV names.
            curl_easy_setopt(h, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_FTPPORT, "-");
            curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, 1L);
        }
        if (c.Tls) {
            curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
            if (!c.CaFile.empty())
                curl_easy_setopt(h, CURLOPT_CAINFO, c.CaFile.c_str());
        }
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS,
                         static_cast<long>(CURLFTP_CREATE_DIR_NONE));

        if (s.noBody)
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        if (s.upload) {
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_APPEND, 0L);  // STOR: replaces a file of that name
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::onRead);
            curl_easy_setopt(h, CURLOPT_READDATA, s.source);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, s.sourceSize);
            // libcurl's own ASCII mode puts a CR before every LF it sends,
            // which doubles the CR of a page that already ends its lines in
            // CR LF. So libcurl sends the bytes unchanged (its TYPE I) and the
            // type wanted is set last, right before STOR: a CR LF page is then
            // proper ASCII on the wire.
            if (c.TransferType == FtpTransferType::Ascii || serverInAscii) {
                typeCommand.reset(curl_slist_append(
                    nullptr, c.TransferType == FtpTransferType::Ascii ? "TYPE A" : "TYPE I"));
                curl_easy_setopt(h, CURLOPT_PREQUOTE, typeCommand.get());
            }
        }
        if (s.forbidReuse)
            curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

        StepResult r;
        r.code = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.reply);
        return r;
    }

    // The error of a failed step: what was being done, then the server's own
    // reply when it refused, or libcurl's text for socket-level failures.
    FtpError error(const FtpClient& c, FtpError::Step step, const std::string& doing,
                   const StepResult& r) const {
        // libcurl reports a "421 service not available" as a time-out; it is
        // the server's refusal, in its own words.
        const bool unavailable = r.reply == 421 && !lastReply.empty();
        const FtpError::Kind kind = unavailable ? FtpError::Kind::Refused : kindOf(r.code);
        std::string detail;
        if (kind == FtpError::Kind::Cancelled)
            detail = "cancelled";
        else if (r.reply >= 400 && !lastReply.empty() &&
                 (kind != FtpError::Kind::TimedOut || unavailable))
            detail = lastReply;
        else if (r.code == CURLE_OPERATION_TIMEDOUT &&
                 std::strcmp(errorText, "server response timeout") == 0)
            detail = "no answer from the server within " + std::to_string(c.ReplyTimeout.count()) +
                     " seconds";
        else
            detail = errorText[0] ? errorText : curl_easy_strerror(r.code);
        const int reply = r.reply >= 400 ? static_cast<int>(r.reply) : 0;
        return FtpError(step, kind, withoutSecret(doing + ": " + detail, c.Password), reply);
    }
};

FtpClient::FtpClient() : m(std::make_unique<Impl>()) {
    globalInit();
}

FtpClient::~FtpClient() {
    disconnect();
}

bool FtpClient::connected() const {
    return m->connected;
}

std::string FtpClient::lastReply() const {
    return withoutSecret(m->lastReply, Password);
}

void FtpClient::connect() {
    if (m->connected)
        throw std::logic_error("FtpClient::Connect while connected");
    const std::string where = serverAddress(Host, Port);
    if (Host.empty() || Host.find_first_of("/@?#[] ") != std::string::npos)
        throw FtpError(
            FtpError::Step::Connect, FtpError::Kind::Failed,
            "Could not connect to the FTP server: \"" + Host + "\" is not a host address");
    if (m->easy)
        curl_easy_cleanup(m->easy);  // drops any connection a failed call left behind
    m->easy = curl_easy_init();
    if (!m->easy)
        throw FtpError(FtpError::Step::Connect, FtpError::Kind::Failed,
                       "Could not connect to the FTP server " + where + ": out of memory");
    m->path.clear();
    m->serverInAscii = false;
    m->lastReply.clear();
    m->greetingCode = 0;
    m->refuseNewSockets = false;

    StepSetup s;
    s.url = m->url(*this, "", "");
    const StepResult r = m->perform(*this, s);
    if (r.code != CURLE_OK) {
        // Until a whole greeting of welcome has arrived it is the connection
        // that failed (a greeting that never ends, a "421" instead of a
        // welcome), and so is a failed TLS set-up; after them, the login.
        const bool greeted = m->greetingCode >= 200 && m->greetingCode < 300 &&
                             r.code != CURLE_WEIRD_SERVER_REPLY &&
                             r.code != CURLE_COULDNT_CONNECT && !isTlsSetup(r.code);
        if (greeted)
            throw m->error(*this, FtpError::Step::Login,
                           "The FTP server " + where + " refused the login of \"" + Username + "\"",
                           r);
        throw m->error(*this, FtpError::Step::Connect,
                       "Could not connect to the FTP server " + where, r);
    }
    m->connected = true;
}

void FtpClient::changeDir(const std::string& folder) {
    const std::string doing = "Could not change to the folder \"" + folder + "\" on the FTP server";
    if (!m->connected)
        throw FtpError(FtpError::Step::ChangeDir, FtpError::Kind::Failed,
                       doing + ": not connected");
    std::string path = folder.starts_with('/') ? std::string() : m->path;
    bool first = folder.starts_with('/');
    std::size_t from = 0;
    while (from <= folder.size()) {
        std::size_t to = folder.find('/', from);
        if (to == std::string::npos)
            to = folder.size();
        const std::string segment = folder.substr(from, to - from);
        if (!segment.empty() && segment != ".") {
            // A leading "%2F" makes libcurl start from the server's root.
            path += (first ? "%2F" : "") + escapeSegment(m->easy, segment) + "/";
            first = false;
        }
        from = to + 1;
    }

    StepSetup s;
    s.url = m->url(*this, path, "");
    m->refuseNewSockets = true;  // the CWD goes over the open connection or not at all
    const StepResult r = m->perform(*this, s);
    m->refuseNewSockets = false;
    if (r.code != CURLE_OK) {
        m->connected = m->connectionKept();
        throw m->error(*this, FtpError::Step::ChangeDir, doing, r);
    }
    m->path = path;
}

void FtpClient::put(const std::filesystem::path& localFile, const std::string& remoteName) {
    const std::string doing = "Could not store \"" + remoteName + "\" on the FTP server";
    if (!m->connected)
        throw FtpError(FtpError::Step::Store, FtpError::Kind::Failed, doing + ": not connected");
    if (remoteName.empty() || remoteName.find('/') != std::string::npos)
        throw FtpError(FtpError::Step::Store, FtpError::Kind::Failed, doing + ": not a file name");

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localFile.c_str(), "rb"));
    std::error_code ec;
    if (!file)
        ec.assign(errno, std::generic_category());
    const auto size = file ? std::filesystem::file_size(localFile, ec) : 0;
    if (ec)
        throw FtpError(FtpError::Step::Store, FtpError::Kind::Failed,
                       "Cannot open file \"" + localFile.string() + "\". " + ec.message());

    StepSetup s;
    s.url = m->url(*this, m->path, remoteName);
    s.noBody = false;
    s.upload = true;
    s.source = file.get();
    s.sourceSize = static_cast<curl_off_t>(size);
    const StepResult r = m->perform(*this, s);
    if (TransferType == FtpTransferType::Ascii)
        m->serverInAscii = true;
    else if (r.code == CURLE_OK)
        m->serverInAscii = false;
    if (r.code != CURLE_OK) {
        m->connected = m->connectionKept();
        throw m->error(*this, FtpError::Step::Store, doing, r);
    }
}

void FtpClient::disconnect() {
    if (!m->easy)
        return;
    if (m->connected && m->connectionKept()) {
        // One last request over the open connection that may not be kept:
        // libcurl closes it with QUIT, within this handle's reply timeout. No
        // new connection may be opened for it.
        StepSetup s;
        s.url = m->url(*this, m->path, "");
        s.forbidReuse = true;
        m->refuseNewSockets = true;
        m->perform(*this, s);
        m->refuseNewSockets = false;
    }
    m->connected = false;
    curl_easy_cleanup(m->easy);
    m->easy = nullptr;
}

}  // namespace lexaro
