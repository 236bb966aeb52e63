#pragma once

// The peers of a translation request end to end: the test FTP server, and
// lexaro-service (the deterministic engine unless told) serving what is published there as
// the public web host and answering the translation requests.

#include <filesystem>
#include <string>

#include "tests/support/ftppeer.h"
#include "tests/support/testsupport.h"

namespace lexaro::test {

class PublishPeers {
public:
    explicit PublishPeers(const std::string& engine = "marking")
        : m_service({"--root", made(ftp.httpdocs), "--engine", engine}) {}

    // Both listen once constructed (the constructor throws otherwise).
    bool ready() { return m_service.process().running(); }
    // The service's address: its pages and the public web host's.
    std::string base() const { return m_service.base(); }
    std::string serviceUrl() const { return m_service.formUrl(); }

    // Settings pointing a program at both, written owner-only as the
    // program demands of a file holding a password.
    void configure(const std::filesystem::path& settingsFile) const {
        writeFile(settingsFile, "[Service]\nTranslationServiceUrl=" + serviceUrl() +
                                    "\n[Upload]\nHost=127.0.0.1\nPort=" + std::to_string(ftp.port) +
                                    "\nUsername=lexaro\nPassword=" + ftp.password +
                                    "\nPublicBaseUrl=" + base() + "/\n");
        std::filesystem::permissions(
            settingsFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // Pages published so far.
    int published() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(ftp.httpdocs))
            n += e.path().filename().string().rfind("translate_", 0) == 0;
        return n;
    }

    std::string logs() const { return "\nservice: " + m_service.log(); }

    FtpPeer ftp;

private:
    static std::string made(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return folder.string();
    }

    ServicePeer m_service;
};

}  // namespace lexaro::test
