/*
 * Sets the application's desktop file name and window icon, preferring the theme's icon to the PNG
 * files among the resources.
 */
#include "windows/DesktopIdentity.h"

#include <QDir>
#include <QGuiApplication>

#include "platform/ResourcesDirectory.h"

namespace stowra {

void DesktopIdentity::apply()
{
    QGuiApplication::setDesktopFileName(STOWRA_APP_ID);
    QGuiApplication::setWindowIcon(applicationIcon());
}

QIcon DesktopIdentity::applicationIcon()
{
    QIcon drawn;
    const QDir icons(QString::fromStdString(ResourcesDirectory::path() + "/icons"));
    // Each file adds one pixmap to the same icon; without matching files the fallback stays empty.
    for (const QString& file : icons.entryList({"stowra-*.png"}, QDir::Files))
        drawn.addFile(icons.filePath(file));
    return QIcon::fromTheme(STOWRA_APP_ID, drawn);
}

} // namespace stowra
