// A folder of 10,000 and of 100,000 entries shown in the column browser and in the list view
// mode once its listing has arrived: the listing is read on a worker thread as the operations do,
// the records are handed to the main thread, and the view is filled and painted. Measured in the
// same run: the listing's parse time, the time from the parsed answer to rows painted, and the
// longest gap of the main event loop (a 1 ms timer) from the answer's arrival to the paint; for
// the list, also a header click's sort by size, date and name.
// Goal: rows within 1.3x the parse time, no gap of the event loop over 50 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "CloudService/readers/ListingStreamReader.h"
#include "CloudService/protocol/ProtocolSettings.h"
#include "operations/StorageServiceLogic.h"
#include "windows/BrowserCell.h"
#include "windows/ColumnBrowser.h"
#include "windows/FileWindowController.h"
#include "windows/IconLibrary.h"
#include "windows/ListViewMode.h"
#include "windows/ListViewModel.h"

using namespace stowra;

namespace {

constexpr std::size_t kPiece = 64 * 1024;

std::string makeListing(int entries, const std::string& ns)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult xmlns=\"" + ns + "\">";
    xml.reserve(static_cast<std::size_t>(entries) * 900);
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        xml += "<Contents><Name>report " + n + ".docx</Name><resourcename>/FILE/projects/report " + n +
               ".docx</resourcename><folderid>F" + n +
               "</folderid><fatherid>F0</fatherid><author>ann</author>"
               "<deviceid>DEV-1</deviceid><Type>file</Type><Size>" +
               std::to_string(i * 1021) +
               "</Size>"
               "<LastModified>Tue, 05 Mar 2013 07:08:09 GMT</LastModified><isEmpty>false</isEmpty>"
               "<isowner>1</isowner><editpermission>0</editpermission><timestamp>" +
               n +
               "</timestamp>"
               "<fullpath>/projects/report " +
               n +
               ".docx</fullpath><ownername>Ann Lee</ownername>"
               "<creationdate>Mon, 04 Mar 2013 07:08:09 GMT</creationdate><owner>ann</owner>"
               "<authorname>Ann Lee</authorname><offlineflg>0</offlineflg><expiretime>-1</expiretime>"
               "<isReadOnly>false</isReadOnly><lockUserId></lockUserId><lockUserName></lockUserName>"
               "<lockStartTime></lockStartTime><actionType></actionType><actionFileType></actionFileType>"
               "<actionProgress></actionProgress><actionSrc></actionSrc><actionDest></actionDest>"
               "<isManager>0</isManager></Contents>";
    }
    return xml + "</ListBucketResult>";
}

struct Figures {
    double parseMs = 0;
    double displayMs = 0; // from the parsed answer on the main thread to rows painted
    double sortMs = 0;
    double longestGapMs = 0;
};

// Fills the view from the folder's records, on the main thread.
using Fill = std::function<void()>;

Figures showFolder(QWidget& view, const Fill& fill, const FileInfoPtr& root, const std::string& xml,
                   const std::string& ns)
{
    Figures figures;
    QElapsedTimer gapClock;
    gapClock.start();
    qint64 last = 0;
    bool measuring = true;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = gapClock.nsecsElapsed();
        if (measuring)
            figures.longestGapMs = std::max(figures.longestGapMs, (now - last) / 1e6);
        last = now;
    });
    last = gapClock.nsecsElapsed();
    ticker.start();

    bool painted = false;
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        // In pieces, as the answer arrives from the network.
        ListingStreamReader reader(ns);
        for (std::size_t at = 0; at < xml.size(); at += kPiece)
            if (const auto error = reader.feed(std::string_view(xml).substr(at, kPiece))) {
                std::fprintf(stderr, "the listing does not read: %s\n", error->message.c_str());
                std::abort();
            }
        if (reader.finish())
            std::abort();
        FileInfoList records = reader.takeRecords();
        const auto parsed = std::chrono::steady_clock::now();
        // As the listing operation does before handing the folder over.
        std::stable_sort(records.begin(), records.end(), StorageServiceLogic::sortsBefore);
        const auto sorted = std::chrono::steady_clock::now();
        figures.parseMs = std::chrono::duration<double, std::milli>(parsed - start).count();
        figures.sortMs = std::chrono::duration<double, std::milli>(sorted - parsed).count();
        root->replaceChildrens(std::move(records));
        QMetaObject::invokeMethod(
            &view,
            [&] {
                QElapsedTimer shown;
                shown.start();
                fill();
                view.repaint();
                figures.displayMs = shown.nsecsElapsed() / 1e6;
                painted = true;
            },
            Qt::QueuedConnection);
    });
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    measuring = false;
    worker.join();
    ticker.stop();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const std::string ns = ProtocolSettings{}.answerNamespace;
    ColumnBrowser browser;
    auto root = std::make_shared<fileInformation>();
    root->uk = "/FOLDER";
    root->fileType = 1;
    browser.rootItem = [&] { return root; };
    // What the window does per cell, short of thumbnails: the shown name, an icon by kind.
    const auto dressCell = [](BrowserCell& cell, const FileInfoPtr& item, int, int) {
        cell.setIcon(IconLibrary::forFileName(item->displayName.value_or("")));
        cell.setText(QString::fromStdString(FileWindowController::displayTitle(item->displayName.value_or(""))));
    };
    browser.resize(1000, 700);
    browser.show();
    QCoreApplication::processEvents();

    const auto report = [](const char* where, int entries, std::size_t bytes, const char* note, const Figures& best,
                           double worstGap) {
        std::printf("%s: folder of %d entries (%.1f MiB listing)%s\n", where, entries, bytes / 1048576.0, note);
        std::printf("  parse (worker)            %8.1f ms\n", best.parseMs);
        std::printf("  sort (worker)             %8.1f ms\n", best.sortMs);
        std::printf("  answer to rows painted    %8.1f ms  (%.2fx the parse; goal <= 1.3x)\n", best.displayMs,
                    best.displayMs / best.parseMs);
        std::printf("  longest event-loop gap    %8.1f ms  (goal <= 50 ms)\n", worstGap);
    };
    // The best of three rounds, and the longest gap of any.
    const auto measure = [&](QWidget& view, const Fill& fill, const std::string& xml, double& worstGap) {
        Figures best;
        best.displayMs = 1e300;
        worstGap = 0;
        for (int round = 0; round < 3; ++round) {
            root->replaceChildrens({});
            fill();
            QCoreApplication::processEvents();
            const Figures f = showFolder(view, fill, root, xml, ns);
            if (f.displayMs < best.displayMs)
                best = f;
            worstGap = std::max(worstGap, f.longestGapMs);
        }
        return best;
    };

    // The bare runs leave the cells undressed, to tell the list's own cost from the dressing's.
    const Fill fillBrowser = [&] { browser.loadColumnZero(); };
    for (const auto& [entries, dressed] : {std::pair{10000, true}, std::pair{100000, true}, std::pair{100000, false}}) {
        browser.willDisplayCell = dressed ? std::function<void(BrowserCell&, const FileInfoPtr&, int, int)>(dressCell)
                                          : nullptr;
        const std::string xml = makeListing(entries, ns);
        double worstGap = 0;
        const Figures best = measure(browser, fillBrowser, xml, worstGap);
        report("column browser", entries, xml.size(), dressed ? "" : ", cells not dressed", best, worstGap);
    }
    browser.hide();

    // The list view mode over the same folder, with its ".." row, sorted by name as it opens.
    ListViewMode list;
    auto above = std::make_shared<fileInformation>();
    above->fileType = 1;
    list.resize(1000, 700);
    list.show();
    QCoreApplication::processEvents();
    const Fill fillList = [&] { list.showFolder(root, above); };
    for (int entries : {10000, 100000}) {
        const std::string xml = makeListing(entries, ns);
        double worstGap = 0;
        const Figures best = measure(list, fillList, xml, worstGap);
        report("list view", entries, xml.size(), "", best, worstGap);
        // A click on a column's header sorts the rows in view; the time of the click's sort and paint.
        for (const auto& [column, name] :
             {std::pair{ListViewModel::SizeColumn, "size"}, std::pair{ListViewModel::DateColumn, "date"},
              std::pair{ListViewModel::NameColumn, "name"}}) {
            QElapsedTimer sorted;
            sorted.start();
            list.sortByColumn(column, Qt::DescendingOrder);
            list.repaint();
            std::printf("  sort by %-4s, descending  %8.1f ms\n", name, sorted.nsecsElapsed() / 1e6);
        }
        list.sortByColumn(ListViewModel::NameColumn, Qt::AscendingOrder);
    }
    return 0;
}
