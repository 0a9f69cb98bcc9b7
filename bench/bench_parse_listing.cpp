// Reading a 100,000-entry folder listing into file records as it arrives in 1 MiB pieces, next to
// libxml2's bare parse of the same bytes in the same run, with the peak heap of the reading.
// Goals: at most 1.3 times the bare parse; peak heap at most 3 times the document.
#include <libxml/parser.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CloudService/readers/ListingStreamReader.h"
#include "CloudService/protocol/ProtocolSettings.h"

using namespace stowra;
using Clock = std::chrono::steady_clock;

namespace {

// Heap in use and its peak, counted for operator new and libxml2 alike.
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};

// fetch_add returns the old total, so delta is added again to get the new one. The loop raises the
// peak only if the new total is higher; a failed exchange reloads peak, and the loop ends once
// another thread has stored a value at least as high.
void counted(long long delta)
{
    const long long now = heapNow.fetch_add(delta) + delta;
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

// Counts the usable size of the block and not n, because countedFree can ask for the same figure
// later. No size has to be stored beside the block, and the sums cancel out exactly.
void* countedMalloc(std::size_t n)
{
    void* p = std::malloc(n);
    if (p)
        counted(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void countedFree(void* p)
{
    // The size must be asked before the block is freed; afterwards the pointer may no longer be
    // used.
    if (p)
        counted(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void* countedRealloc(void* p, std::size_t n)
{
    // Taken first, because realloc may release the old block. Only the difference is counted:
    // growing from 1,000 to 1,500 usable bytes adds 500. When growing fails, the old block lives
    // on and the total stays as it was.
    const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = std::realloc(p, n);
    if (q)
        counted(static_cast<long long>(malloc_usable_size(q)) - before);
    return q;
}
// libxml2 releases such strings through the free function it was given, so they have to come from
// countedMalloc to keep the total balanced.
char* countedStrdup(const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(countedMalloc(n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// Every entry has the same fields, with names and numbers that follow its index. The space is
// reserved up front to spare repeated copying while the text grows. The largest size, 99,999 *
// 1021, still fits an int.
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// Replaces the global operator, so strings, vectors and records are all counted. A request for 0
// bytes becomes 1, because malloc(0) may return null and would look like a lack of memory.
void* operator new(std::size_t n)
{
    if (void* p = countedMalloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }

int main()
{
    // Must run before libxml2 allocates anything; otherwise a block that was never counted could
    // later be subtracted. The order of the arguments is free, malloc, realloc, strdup.
    xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
    const std::string ns = ProtocolSettings{}.answerNamespace;
    const std::string xml = makeListing(100000, ns);
    constexpr std::size_t kPiece = 1048576;
    const int rounds = 7;

    std::vector<double> bare, ours, ratio;
    long long peak = 0;
    std::size_t records = 0;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_COMPACT);
        if (!doc)
            std::abort();
        bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        xmlFreeDoc(doc);

        // The records are released outside the timed part: reading, not freeing, is measured.
        const long long base = heapNow.load();
        heapPeak.store(base);
        start = Clock::now();
        ListingStreamReader reader(ns);
        // substr shortens the last piece: 2,500,000 bytes arrive as 1,048,576, 1,048,576 and
        // 402,848. The copies pass through the counted operator new, so they belong to the time
        // and the heap of the reading.
        for (std::size_t at = 0; at < xml.size(); at += kPiece) {
            // A piece arrives in its own buffer, as it does from the network.
            const std::string piece = xml.substr(at, kPiece);
            if (reader.feed(piece))
                std::abort();
        }
        if (reader.finish())
            std::abort();
        // Taking the records is part of the timed reading. They stay alive until the end of the
        // round, past the clock reading and the peak.
        FileInfoList out = reader.takeRecords();
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        ratio.push_back(ours.back() / bare.back());
        peak = std::max(peak, heapPeak.load() - base);
        records = out.size();
    }
    // The scale turns seconds into milliseconds for the times and is 1 for the ratio.
    auto range = [](const std::vector<double>& v, double scale) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        std::printf("median %8.2f, range %.2f-%.2f", median(v) * scale, *lo * scale, *hi * scale);
    };
    std::printf("listing: %zu entries, %.1f MiB, %d rounds\n", records, xml.size() / 1048576.0, rounds);
    std::printf("  libxml2 bare parse (ms)       ");
    range(bare, 1000);
    std::printf("\n  ListingStreamReader (ms)      ");
    range(ours, 1000);
    std::printf("\n  reader / bare parse           ");
    range(ratio, 1);
    std::printf("  (goal <= 1.3)\n");
    std::printf("  peak heap of the reading      %.1f MiB = %.2fx the document (goal <= 3.0)\n", peak / 1048576.0,
                static_cast<double>(peak) / static_cast<double>(xml.size()));
    return 0;
}
