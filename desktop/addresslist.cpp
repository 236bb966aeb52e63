#include "desktop/addresslist.h"

namespace lexaro {

qsizetype AddressInsertPosition(const QStringList& list, const QString& address) {
    for (const QString& entry : list)
        if (entry.compare(address, Qt::CaseInsensitive) == 0)
            return -1;
    // Sorted as the box sorts: by text without regard to case, so the new entry
    // goes before the first one that compares greater.
    qsizetype pos = 0;
    while (pos < list.size() && list[pos].compare(address, Qt::CaseInsensitive) < 0) ++pos;
    return pos;
}

bool AddAddress(QStringList& list, const QString& address) {
    const qsizetype pos = AddressInsertPosition(list, address);
    if (pos < 0)
        return false;
    list.insert(pos, address);
    return true;
}

}  // namespace lexaro
