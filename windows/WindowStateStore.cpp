/*
 * Keeps the window state as separate keys of an INI file. Each call opens its own QSettings on
 * file_, so the objects share nothing but the file, and a reader sees what the last save() wrote.
 * Missing or unreadable values come back as false, 0 or an empty list, so a first start needs no
 * special case in the caller.
 */
#include "windows/WindowStateStore.h"

#include <QSettings>
#include <QSplitter>
#include <QStringList>
#include <QWidget>

#include "CloudService/records/Path.h"
#include "windows/ColumnBrowser.h"

namespace stowra {

QString WindowStateStore::defaultFile()
{
    return QString::fromStdString(Path::documentDirectory() + "/window-state.ini");
}

WindowStateStore::WindowStateStore(QString file) : file_(std::move(file)) {}

namespace {
// Wider than any screen a column is shown on: a larger value did not come from a drag.
constexpr int kWidestColumn = 10000;
} // namespace

void WindowStateStore::save(const QWidget& window, const QSplitter& split, const std::vector<int>& columnWidths,
                            std::int32_t rootType, const std::string& folderPath)
{
    QSettings settings(file_, QSettings::IniFormat);
    QStringList widths;
    for (int width : columnWidths)
        widths.push_back(QString::number(width));
    // One text, so that the file says what it holds and a hand-edited value is easy to check.
    settings.setValue("browser/columnWidths", widths.join(','));
    // Geometry and split are Qt's own byte arrays, meant to be read back only by restoreGeometry()
    // and restoreState().
    settings.setValue("window/geometry", window.saveGeometry());
    settings.setValue("window/split", split.saveState());
    settings.setValue("browser/root", rootType);
    settings.setValue("browser/folder", QString::fromStdString(folderPath));
}

bool WindowStateStore::restore(QWidget& window, QSplitter& split) const
{
    QSettings settings(file_, QSettings::IniFormat);
    const QByteArray geometry = settings.value("window/geometry").toByteArray();
    if (geometry.isEmpty() || !window.restoreGeometry(geometry))
        return false;
    // The result is ignored on purpose of the return value's meaning: true speaks for the window
    // geometry alone, and a missing split state leaves the splitter as it was.
    split.restoreState(settings.value("window/split").toByteArray());
    return true;
}

std::vector<int> WindowStateStore::columnWidths() const
{
    const QString text = QSettings(file_, QSettings::IniFormat).value("browser/columnWidths").toString();
    std::vector<int> widths;
    if (text.isEmpty())
        return widths;
    for (const QString& part : text.split(',')) {
        bool ok = false;
        const int width = part.trimmed().toInt(&ok);
        // One bad part discards the whole list, since widths belong to columns by position:
        // "200,abc,310" gives an empty list rather than two widths, the second on the wrong
        // column. 0 is let through before the range test because it stands for the column's own
        // width.
        if (!ok || (width != 0 && (width < ColumnBrowser::kMinimumColumnWidth || width > kWidestColumn)))
            return {};
        widths.push_back(width);
    }
    return widths;
}

std::int32_t WindowStateStore::rootType() const
{
    return QSettings(file_, QSettings::IniFormat).value("browser/root", 0).toInt();
}

std::vector<std::string> WindowStateStore::folderNames() const
{
    std::vector<std::string> names;
    const QString path = QSettings(file_, QSettings::IniFormat).value("browser/folder").toString();
    // Empty parts are skipped, so "/A//B/" gives A and B, and an empty path gives no names.
    for (const QString& name : path.split('/', Qt::SkipEmptyParts))
        names.push_back(name.toStdString());
    return names;
}

} // namespace stowra
