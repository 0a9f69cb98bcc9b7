/*
 * Offers dragged files as a URL list and fetches them at the moment the list is read. formats and
 * hasFormat announce the type from files_ alone, without any download; retrieveData calls
 * localCopies, which waits for the downloads and keeps the result for later reads.
 */
#include "windows/FileDragOut.h"

#include <QEventLoop>

#include <filesystem>
#include <memory>

#include "CloudService/records/Path.h"
#include "operations/StorageServiceLogic.h"

namespace stowra {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");

} // namespace

FileDragOut::FileDragOut(FileInfoList files) : files_(std::move(files))
{
    // Null entries and folders go here, so the other methods can use the items unchecked, and a
    // drag of folders alone announces no URL list.
    std::erase_if(files_, [](const FileInfoPtr& item) { return !item || !item->isFile(); });
}

QStringList FileDragOut::formats() const
{
    QStringList list = QMimeData::formats();
    if (!files_.empty() && !list.contains(kUriList))
        list.append(kUriList);
    return list;
}

bool FileDragOut::hasFormat(const QString& mimeType) const
{
    return (mimeType == kUriList && !files_.empty()) || QMimeData::hasFormat(mimeType);
}

QVariant FileDragOut::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != kUriList || files_.empty())
        return QMimeData::retrieveData(mimeType, type);
    QList<QVariant> urls;
    for (const QUrl& url : localCopies())
        urls.append(url);
    return urls;
}

const QList<QUrl>& FileDragOut::localCopies() const
{
    if (downloaded_)
        return copies_;
    // Raised before the wait, so a request that comes in while the event loop runs starts no
    // second round of downloads.
    downloaded_ = true;
    QEventLoop loop;
    auto pending = std::make_shared<int>(0);
    auto arrived = std::make_shared<QList<QUrl>>();
    for (const FileInfoPtr& file : files_) {
        const std::string folder = Path::temporaryDirectory() + "/drag-out/" + Path::randomName();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // The name comes from the server: it must stay a plain name inside its folder.
        const std::optional<std::string> local = Path::safeLocalPath(folder, file->displayName.value_or(""));
        if (error || !local)
            continue;
        // Files skipped above are not counted, as no callback would ever lower the count for them.
        ++*pending;
        StorageServiceLogic::downloadFile(std::make_shared<Bytes>(), file->uk.value_or(""), file->fileSize,
                                          std::nullopt, *local, [pending, arrived, local, &loop](int result) {
                                              if (result == 1)
                                                  arrived->append(QUrl::fromLocalFile(QString::fromStdString(*local)));
                                              if (--*pending == 0)
                                                  loop.quit();
                                          });
    }
    // If nothing is pending, no callback is left to end the loop, and entering it would wait
    // without end.
    if (*pending != 0)
        loop.exec();
    copies_ = *arrived;
    return copies_;
}

} // namespace stowra
