#pragma once

// The address box's list: every visited address once, whatever its letter
// case, kept sorted without regard to case.

#include <QString>
#include <QStringList>

namespace lexaro {

// Where `address` goes into the sorted `list`, or -1 when the list already
// holds an entry equal to it without regard to letter case.
qsizetype AddressInsertPosition(const QStringList& list, const QString& address);

// Inserts `address` at its place unless an equal entry exists; returns
// whether it was added.
bool AddAddress(QStringList& list, const QString& address);

}  // namespace lexaro
