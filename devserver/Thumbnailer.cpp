#include "devserver/Thumbnailer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#ifdef STOWRA_DEVSERVER_HAVE_QTGUI
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#endif

namespace stowra::devserver {

bool Thumbnailer::isPictureName(const std::string& name)
{
    auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* e : {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff"})
        if (ext == e)
            return true;
    return false;
}

std::optional<std::string> Thumbnailer::thumbnail(const std::string& file, int width, int height)
{
#ifdef STOWRA_DEVSERVER_HAVE_QTGUI
    QImage image(QString::fromStdString(file));
    if (image.isNull())
        return std::nullopt;
    QImage scaled = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG"))
        return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#else
    (void)width;
    (void)height;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
#endif
}

std::optional<std::string> Thumbnailer::samplePicture(int width, int height, unsigned seed, const char* format)
{
#ifdef STOWRA_DEVSERVER_HAVE_QTGUI
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255 / width + seed * 40) % 256, (y * 255 / height + seed * 90) % 256,
                                      (seed * 70 + (x ^ y)) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#else
    (void)width;
    (void)height;
    (void)seed;
    (void)format;
    return std::nullopt;
#endif
}

} // namespace stowra::devserver
