/*
 * Turns lines of text into a small HTML page and writes it to a file. BuildTextPage has
 * TextPageContent assemble the whole page in memory, passing each line through NumericReferences,
 * and then writes those bytes in a loop. Failed system calls leave through raise as PageFileError.
 * The naming functions stand apart: BuildTextPage takes whatever path it is given.
 */
#include "core/textpage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/text/utf8.h"

namespace lexaro {

std::string NumericReferences(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass
    // the ASCII test below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // An ill-formed byte is written as the Latin-1 character it would be.
        const Utf8Char ch = ReadUtf8(text, i);
        const char32_t cp = ch.valid ? ch.cp : lead;
        // An ill-formed byte advances by one, so reading resumes right after it. Bytes C3 A9 give
        // the reference for 233 and move two on; a lone E9 gives the same reference and moves one.
        const std::size_t length = ch.valid ? ch.length : 1;
        out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ';';
        i += length;
    }
    return out;
}

std::string TextPageContent(const std::vector<std::string>& lines, int margins) {
    const std::string m = std::to_string(margins);
    std::string page;
    page += "<HTML>\r\n";
    page += "<body leftmargin=\"" + m + "\" topmargin=\"" + m +
            "\" marginwidth=\"2\" marginheight=\"2\">\r\n";
    page += "<font size=\"2\" face=\"Tahoma\">\r\n";
    for (const std::string& line : lines) {
        page += NumericReferences(line);
        page += "<br>\r\n";
    }
    page += "</font></body></HTML>\r\n";
    return page;
}

namespace {

[[noreturn]] void raise(const char* what, const std::filesystem::path& file, int error) {
    throw PageFileError(std::string(what) + " \"" + file.string() + "\". " + std::strerror(error));
}

}  // namespace

void BuildTextPage(const std::vector<std::string>& lines, const std::filesystem::path& fileName,
                   int margins) {
    // Built before the file is opened, so an exception here leaves an existing file untouched.
    const std::string page = TextPageContent(lines, margins);
    const int fd =
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        raise("Cannot create file", fileName, errno);
    std::size_t done = 0;
    while (done < page.size()) {
        const ssize_t n = ::write(fd, page.data() + done, page.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved before close can overwrite errno. A write of zero bytes sets no errno, so it
            // is reported as EIO.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            raise("Cannot write file", fileName, error);
        }
        done += static_cast<std::size_t>(n);
    }
    // A full disk may only show when the file is closed.
    if (::close(fd) != 0)
        raise("Cannot write file", fileName, errno);
}

void BuildTextPage(const std::vector<std::string>& lines, const std::filesystem::path& fileName,
                   const FrontEndProfile& profile) {
    BuildTextPage(lines, fileName, profile.pageMargins);
}

std::string PageFileName(std::uint32_t number) {
    // Eight digits and the terminating zero; 255 becomes translate_000000FF.html.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(number));
    return std::string("translate_") + digits + ".html";
}

std::string NewPageFileName() {
    // Seeded anew for every page: the clock alone would give two windows
    // started together the same names, so the system's random source joins in.
    std::random_device device;
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<std::uint32_t>(ticks),
                       static_cast<std::uint32_t>(ticks >> 32)};
    std::mt19937 generator(seed);
    // Both bounds are inclusive, so the minus one keeps the limit itself out.
    std::uniform_int_distribution<std::uint32_t> below(0, kPageNumberLimit - 1);
    return PageFileName(below(generator));
}

}  // namespace lexaro
