/*
 * Reads a file's creation, write and access times and hands them out as local date-times.
 * GetFileTimes opens the file, queries the descriptor with statx and converts each reported time
 * through localTime. GetFileDate runs that same query and picks one of the three results.
 */
#include "currency/playdates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lexaro {

namespace {

QDateTime localTime(const struct statx_timestamp& ts) {
    // The nanoseconds count forward from the second even before 1970: -1 s and 500000000 ns make
    // -500 ms.
    const qint64 ms = static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    return t.isValid() ? t : QDateTime();
}

}  // namespace

bool GetFileTimes(const std::string& fileName, QDateTime& creation, QDateTime& lastWrite,
                  QDateTime& lastAccess) {
    // Cleared first, so each early return leaves all three null.
    creation = lastWrite = lastAccess = QDateTime();
    // Non-blocking so that a FIFO does not hold the caller until a writer comes.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct statx st {};
    const int rc = ::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME | STATX_ATIME, &st);
    ::close(fd);
    if (rc != 0)
        return false;
    // The mask tells which fields the file system really filled in; the others stay null.
    if (st.stx_mask & STATX_BTIME)
        creation = localTime(st.stx_btime);
    if (st.stx_mask & STATX_MTIME)
        lastWrite = localTime(st.stx_mtime);
    if (st.stx_mask & STATX_ATIME)
        lastAccess = localTime(st.stx_atime);
    return true;
}

bool GetFileDate(const std::string& fileName, QDateTime& dateTime, int kind) {
    QDateTime creation, lastWrite, lastAccess;
    if (!GetFileTimes(fileName, creation, lastWrite, lastAccess)) {
        dateTime = QDateTime();
        return false;
    }
    switch (kind) {
        case kCreationTime:
            dateTime = creation;
            break;
        case kLastWriteTime:
            dateTime = lastWrite;
            break;
        case kLastAccessTime:
            dateTime = lastAccess;
            break;
        default:
            break;
    }
    return true;
}

}  // namespace lexaro
