#include "windows/WindowStateStore.h"

#include <QSettings>
#include <QSplitter>
#include <QWidget>

#include "CloudService/records/Path.h"

namespace stowra {

QString WindowStateStore::defaultFile()
{
    return QString::fromStdString(Path::documentDirectory() + "/window-state.ini");
}

WindowStateStore::WindowStateStore(QString file) : file_(std::move(file)) {}

void WindowStateStore::save(const QWidget& window, const QSplitter& split, std::int32_t rootType,
                            const std::string& folderPath)
{
    QSettings settings(file_, QSettings::IniFormat);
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
    split.restoreState(settings.value("window/split").toByteArray());
    return true;
}

std::int32_t WindowStateStore::rootType() const
{
    return QSettings(file_, QSettings::IniFormat).value("browser/root", 0).toInt();
}

std::vector<std::string> WindowStateStore::folderNames() const
{
    std::vector<std::string> names;
    const QString path = QSettings(file_, QSettings::IniFormat).value("browser/folder").toString();
    for (const QString& name : path.split('/', Qt::SkipEmptyParts))
        names.push_back(name.toStdString());
    return names;
}

} // namespace stowra
