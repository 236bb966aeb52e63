#pragma once

// File times as local date-times. A time the file system does not record
// (the creation time on many Linux file systems) comes back as a null
// QDateTime, the "0" of these functions.

#include <QDateTime>
#include <string>

namespace lexaro {

enum FileTimeKind { kCreationTime = 0, kLastWriteTime = 1, kLastAccessTime = 2 };

// All three times of the file in local time. Returns false, with all three
// null, when the file cannot be opened for reading or its times cannot be read.
// A time that cannot be turned into a calendar date-time stays null.
bool GetFileTimes(const std::string& fileName, QDateTime& creation, QDateTime& lastWrite,
                  QDateTime& lastAccess);

// One of the times by kind (0 creation, 1 last write, 2 last access). When the
// times cannot be read, sets the date-time to null and returns false; any
// other kind leaves it as it was and returns true.
bool GetFileDate(const std::string& fileName, QDateTime& dateTime, int kind);

}  // namespace lexaro
