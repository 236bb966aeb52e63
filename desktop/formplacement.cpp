/*
 * Keeps a window's normal rectangle and maximised flag in an INI file between runs. Saving and
 * loading spell out the same five keys separately, so a renamed key must change in both. The
 * default placement and the reachability test work on plain rectangles and do not touch the file.
 */
#include "desktop/formplacement.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace lexaro {

namespace {
const QString kSection = QStringLiteral("Position");
}

QString FormIniPath() {
    // GenericConfigLocation follows XDG_CONFIG_HOME; the suite keeps its user
    // files together in the "lexaro" folder there.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lexaro/Form.ini");
}

std::optional<FormPlacement> LoadFormPlacement(const QString& iniPath) {
    if (!QFileInfo::exists(iniPath))
        return std::nullopt;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(kSection);
    const QStringList keys = {QStringLiteral("Left"), QStringLiteral("Top"),
                              QStringLiteral("Width"), QStringLiteral("Height"),
                              QStringLiteral("Maximized")};
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = ini.value(keys[i]).toInt(&ok);
        // A missing key fails here just like a text that is not a number, so one bad value rejects
        // the whole placement.
        if (!ok)
            return std::nullopt;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    FormPlacement p;
    p.normal = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    p.maximized = ini.value(keys[4], false).toBool();
    return p;
}

bool SaveFormPlacement(const QString& iniPath, const FormPlacement& placement) {
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(kSection);
    ini.setValue(QStringLiteral("Left"), placement.normal.x());
    ini.setValue(QStringLiteral("Top"), placement.normal.y());
    ini.setValue(QStringLiteral("Width"), placement.normal.width());
    ini.setValue(QStringLiteral("Height"), placement.normal.height());
    ini.setValue(QStringLiteral("Maximized"), placement.maximized);
    ini.endGroup();
    // Writes now; otherwise the file would be written in the destructor, after status() had been
    // asked.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

FormPlacement DefaultFormPlacement(const QRect& available, const QSize& size) {
    QRect r(QPoint(0, 0), size);
    r.moveCenter(available.center());
    // Opens maximised, with the centred rectangle as the size to restore to.
    return {r, true};
}

bool PlacementReachable(const QRect& normal, const QRect& available) {
    const QRect topEdge(normal.left(), normal.top(), normal.width(), 1);
    // The strip tested is 21 pixels high: a top of -15 covers -15 to 5 and still meets an area
    // starting at 0, while -21 ends at -1 and does not.
    return available.intersects(topEdge.adjusted(0, 0, 0, 20));
}

}  // namespace lexaro
