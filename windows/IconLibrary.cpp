/*
 * Supplies the icons and small pictures the windows show, from image files, the icon theme,
 * thumbnail bytes or its own drawing code. named() and forFileName() keep their results in
 * function-local maps that live as long as the process and have no lock, so they rely on being
 * called from one thread. asThumb() and fromThumb() are a pair that carries an icon through an
 * untyped pointer, and withLockBadge() paints the picture made by lock() onto an existing icon.
 */
#include "windows/IconLibrary.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <map>

#include "platform/LocalizedStrings.h"

namespace stowra {
namespace {

// Colour of a folder picture by the word in its name.
QColor folderColour(const std::string& fileName)
{
    static const std::map<std::string, QColor> colours = {
        {"gray", QColor(0x9e, 0x9e, 0x9e)},   {"green", QColor(0x4c, 0xaf, 0x50)},
        {"blue", QColor(0x42, 0x85, 0xf4)},   {"red", QColor(0xe5, 0x39, 0x35)},
        {"yellow", QColor(0xf9, 0xc8, 0x2b)}, {"favorite", QColor(0xff, 0x98, 0x00)},
    };
    // The first word found in the map's alphabetical order wins; a name with none of them gets the
    // same yellow as "yellow".
    for (const auto& [word, colour] : colours)
        if (fileName.find(word) != std::string::npos)
            return colour;
    return QColor(0xf9, 0xc8, 0x2b);
}

QIcon drawnFolder(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour.darker(110));
    // The tab comes first, in a darker shade, because the body drawn next covers its lower part (y
    // 9 to 12).
    painter.drawRoundedRect(QRectF(2, 6, 13, 6), 2, 2);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2, 9, 28, 19), 2, 2);
    return QIcon(pixmap);
}

struct ThumbHolder {
    QIcon icon;
};

} // namespace

QIcon IconLibrary::named(const std::string& fileName)
{
    static std::map<std::string, QIcon> cache;
    if (auto it = cache.find(fileName); it != cache.end())
        return it->second;
    const QString path = QString::fromStdString(LocalizedStrings::resourcesDirectory() + "/images/" + fileName);
    QIcon icon = QFile::exists(path) ? QIcon(path) : drawnFolder(folderColour(fileName));
    cache.emplace(fileName, icon);
    return icon;
}

QIcon IconLibrary::forFileName(const std::string& fileName)
{
    // The type database's glob match is slow next to a folder of many thousand cells: names with
    // one dot are looked up once per extension (names with more may match a longer glob, ".tar.gz").
    static std::map<std::string, QIcon> byExtension;
    const std::size_t dot = fileName.rfind('.');
    std::string extension;
    // Only names with a single dot that is not the first character get an extension key:
    // "Report.PDF" gives ".pdf", while ".profile", "a.tar.gz" and "README" leave it empty and go
    // through the type database on each call.
    if (dot != std::string::npos && dot > 0 && fileName.find('.') == dot && fileName.find('/') == std::string::npos)
        extension = QString::fromStdString(fileName.substr(dot)).toLower().toStdString();
    if (!extension.empty())
        if (auto it = byExtension.find(extension); it != byExtension.end())
            return it->second;
    static std::map<QString, QIcon> cache;
    static const QMimeDatabase database;
    // MatchExtension goes by the name alone, so the file need not exist on this machine.
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
    // Extensions that share a type share one icon; the hit is also stored under the extension, so
    // the next such name skips the database.
    if (auto it = cache.find(type.name()); it != cache.end()) {
        if (!extension.empty())
            byExtension.emplace(extension, it->second);
        return it->second;
    }
    // Tries the type's own icon, then its generic one; if the theme has neither, the platform's
    // plain file icon is used.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull()) {
        static const QFileIconProvider provider;
        icon = provider.icon(QFileIconProvider::File);
    }
    cache.emplace(type.name(), icon);
    if (!extension.empty())
        byExtension.emplace(extension, icon);
    return icon;
}

QIcon IconLibrary::folder() { return named("folder_yellow_closed.png"); }

QIcon IconLibrary::fromThumbnail(const ThumbnailImagePtr& image)
{
    if (!image)
        return QIcon();
    QImage decoded;
    const Bytes& bytes = image->bytes();
    if (!decoded.loadFromData(bytes.data(), static_cast<int>(bytes.size())))
        return QIcon();
    return QIcon(QPixmap::fromImage(decoded));
}

std::shared_ptr<void> IconLibrary::asThumb(const QIcon& icon)
{
    return std::make_shared<ThumbHolder>(ThumbHolder{icon});
}

QIcon IconLibrary::fromThumb(const std::shared_ptr<void>& thumb)
{
    // The cast is unchecked: a non-null pointer must come from asThumb(). Null gives a null icon.
    return thumb ? static_cast<const ThumbHolder*>(thumb.get())->icon : QIcon();
}

QPixmap IconLibrary::lock(bool own, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = own ? QColor(0x1a, 0x5f, 0xb4) : QColor(0xc0, 0x1c, 0x28);
    const qreal s = size;
    // The shackle, then the body over its lower ends.
    painter.setPen(QPen(colour, std::max<qreal>(1.5, s / 9)));
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse. Its
    // centre lies at 0.08 + 0.25 = 0.33 of the size, which is where the two straight sides begin.
    painter.drawArc(QRectF(s * 0.28, s * 0.08, s * 0.44, s * 0.5), 0, 180 * 16);
    painter.drawLine(QPointF(s * 0.28, s * 0.33), QPointF(s * 0.28, s * 0.5));
    painter.drawLine(QPointF(s * 0.72, s * 0.33), QPointF(s * 0.72, s * 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(s * 0.16, s * 0.45, s * 0.68, s * 0.5), s * 0.08, s * 0.08);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(s * 0.5, s * 0.66), s * 0.07, s * 0.07);
    return pixmap;
}

QIcon IconLibrary::withLockBadge(const QIcon& icon, bool own)
{
    constexpr int kSize = 32;
    QPixmap pixmap = icon.pixmap(kSize, kSize);
    // A painter cannot draw on a null pixmap, so an empty icon is replaced by a transparent square
    // and the badge still shows.
    if (pixmap.isNull()) {
        pixmap = QPixmap(kSize, kSize);
        pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    // Measured from the pixmap received, since an icon may return a smaller one than asked for. A
    // width of 32 gives a badge of 16 at (16, 16).
    const int badge = pixmap.width() / 2;
    painter.drawPixmap(pixmap.width() - badge, pixmap.height() - badge, lock(own, badge));
    painter.end();
    return QIcon(pixmap);
}

} // namespace stowra
