// Reading a 100,000-row search answer into file records, next to libcsv's bare parse of the same
// bytes in the same run. Goal: at most 2.0 times the bare parse.
#include <csv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "CloudService/readers/SearchAnswerReader.h"

using namespace stowra;
using Clock = std::chrono::steady_clock;

namespace {

// The dates contain a comma and are therefore quoted, so both parsers have to handle quoted
// fields. Rows end in CR LF, the last one too.
std::string makeAnswer(int rows)
{
    std::string csv;
    csv.reserve(static_cast<std::size_t>(rows) * 260);
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        csv += "0,\"Tue, 05 Mar 2013 07:08:09 GMT\",report " + n + ".docx," + std::to_string(i * 1021) +
               ",file,ann,Ann Lee,\"Mon, 04 Mar 2013 07:08:09 GMT\",/projects/report " + n + ".docx,ann,Ann Lee," + n +
               ",/FILE/projects/report " + n + ".docx,0,x,bob,Bob B,t,,,,,\r\n";
    }
    return csv;
}

// Returns the fastest round, which is the one least disturbed by other work on the machine. The
// huge start value makes the first round replace it.
template <typename F>
double bestSeconds(int rounds, F&& f)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// libcsv calls this once per field and hands over the pointer given to csv_parse. It does almost
// nothing, so the time is that of the parser.
void countField(void*, std::size_t, void* fields) { ++*static_cast<std::size_t*>(fields); }
void countRow(int, void*) {}

} // namespace

int main()
{
    const std::string csv = makeAnswer(100000);
    const int rounds = 5;

    std::size_t fields = 0;
    const double bare = bestSeconds(rounds, [&] {
        csv_parser parser;
        // The strict flags make a misplaced quote an error, and also a quoted field still open at
        // the end.
        csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
        // Reset in each round, so the printed number is that of one parse and not of all five.
        fields = 0;
        // csv_parse returns how many bytes it handled; a smaller number than given means that it
        // stopped at an error.
        if (csv_parse(&parser, csv.data(), csv.size(), countField, countRow, &fields) != csv.size())
            std::abort();
        csv_fini(&parser, countField, countRow, &fields);
        csv_free(&parser);
    });
    // The records are released outside the timed part: reading, not freeing, is measured.
    std::size_t records = 0;
    // Takes the best round as bestSeconds does, but with the loop written out, so that the clock
    // is read before out is destroyed.
    double ours = 1e300;
    for (int r = 0; r < rounds; ++r) {
        FileInfoList out;
        const auto start = Clock::now();
        if (SearchAnswerReader::read(csv, out) != SearchAnswerReader::Outcome::Read)
            std::abort();
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
        records = out.size();
    }
    std::printf("search: %zu rows (%zu fields), %.1f MiB\n", records, fields, csv.size() / 1048576.0);
    std::printf("  libcsv bare parse          %8.1f ms\n", bare * 1000);
    std::printf("  SearchAnswerReader::read   %8.1f ms  (%.2fx the bare parse; goal <= 2.0x)\n", ours * 1000,
                ours / bare);
    return 0;
}
