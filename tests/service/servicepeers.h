#pragma once

// What the service's program tests share: the program started as a child,
// an HTTP client over libcurl, raw exchanges on a socket and a listener that
// never answers. Everything on 127.0.0.1.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace lexaro::service::test_peers {

using namespace std::chrono_literals;

struct Reply {
    long status = 0;
    std::string contentType;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    CURLcode result = CURLE_OK;
};

inline std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

inline std::size_t collectHeader(char* data, std::size_t size, std::size_t n, void* user) {
    const std::string line(data, size * n);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * n;
}

// GET with a whole-transfer time limit; a failed transfer is a test failure
// unless `mayFail`.
inline Reply httpGet(const std::string& url, long timeoutMs = 60000, bool mayFail = false) {
    Reply r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
    r.result = curl_easy_perform(c);
    if (!mayFail) {
        EXPECT_EQ(r.result, CURLE_OK) << url << ": " << curl_easy_strerror(r.result);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        r.contentType = type;
    curl_easy_cleanup(c);
    return r;
}

inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything a socket receives until the peer closes or `timeoutMs` of silence.
inline std::string readAll(int fd, int timeoutMs = 30000) {
    std::string reply;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply;
}

// Sends bytes as they are (no client-side URL checks) and returns the reply.
inline std::string rawExchange(int port, const std::string& request) {
    const int fd = connectLoopback(port);
    std::string reply;
    if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(request.size()))
        reply = readAll(fd);
    if (fd >= 0)
        ::close(fd);
    return reply;
}

using test::SilentListener;

inline std::string program() {
    return (test::binaryDir() / "lexaro-service").string();
}

}  // namespace lexaro::service::test_peers
