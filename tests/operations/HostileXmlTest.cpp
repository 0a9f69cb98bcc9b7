// Every reader of XML in the client refuses a document that declares a document type, so no
// entity is ever expanded and nothing is fetched from a local file or the network. Each reader
// first reads the same document without the declaration, so a refusal is never a reader that
// reads nothing at all.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "CloudService/formats/XmlDocument.h"
#include "CloudService/readers/ListingStreamReader.h"
#include "CloudService/readers/LockAnswerReader.h"
#include "app/StowraEntity.h"
#include "app/ServerNotice.h"
#include "operations/StorageServiceLogic.h"
#include "tests/support/CaseName.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

const std::string kNs = "http://answers.test/xml/2010-07-07";

struct ReaderCase {
    const char* name;
    std::string root;                                    // the root element's name
    std::string body;                                    // the document after the prolog; VALUE marks a field
    std::function<bool(const std::string& xml)> accepts; // whether the reader took the document
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::string withValue(std::string body, const std::string& value)
{
    body.replace(body.find("VALUE"), 5, value);
    return body;
}

const ReaderCase kReaders[] = {
    {"WholeDocument", "r", "<r>VALUE</r>", [](const std::string& xml) { return XmlDocument::parse(xml).has_value(); }},
    {"ListingStream", "ListBucketResult",
     "<ListBucketResult xmlns='" + kNs + "'><Contents><Key>VALUE</Key></Contents></ListBucketResult>",
     [](const std::string& xml) {
         ListingStreamReader reader(kNs);
         // Two pieces, as answers arrive.
         const std::size_t half = xml.size() / 2;
         if (reader.feed(std::string_view(xml).substr(0, half)) || reader.feed(std::string_view(xml).substr(half)) ||
             reader.finish())
             return false;
         return reader.takeRecords().size() == 1;
     }},
    {"LockAnswer", "LockFileResult",
     "<LockFileResult><Code>FileStatusError_locked</Code><UserName>VALUE</UserName></LockFileResult>",
     [](const std::string& xml) { return LockAnswerReader::read(xml).has_value(); }},
    {"ServerNotice", "Error", "<Error><Code>AccessDenied</Code><Message>VALUE</Message></Error>",
     [](const std::string& xml) { return ServerNotice::read(xml).has_value(); }},
    {"RecordFile", "Settings", "<Settings><name type='string'>VALUE</name></Settings>",
     [](const std::string& xml) { return StowraEntity("Settings").fromXmlText(xml); }},
    {"PublishAnswer", "r", "<r><valid-day>7</valid-day><download-key>VALUE</download-key></r>",
     [](const std::string& xml) {
         return !StorageServiceLogic::parsePublishXMLData(Bytes(xml.begin(), xml.end())).empty();
     }},
};

class HostileXmlTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(HostileXmlTest, ReadsThePlainDocumentAndRefusesEveryDocumentType)
{
    const ReaderCase& reader = GetParam();
    ASSERT_TRUE(reader.accepts("<?xml version='1.0'?>" + withValue(reader.body, "plain")));

    test::TempDir dir;
    const std::string secretPath = dir.str() + "/secret.txt";
    std::ofstream(secretPath) << "TOP-SECRET";
    test::ScriptedHttpServer server;
    server.route("GET", "/evil.dtd", test::ScriptedResponse{200, {}, "<!ENTITY x 'FETCHED'>"});

    const std::string& root = reader.root;
    const std::string hostile[] = {
        "<!DOCTYPE " + root + ">" + withValue(reader.body, "bare"),
        "<!DOCTYPE " + root + " [<!ENTITY x 'inner'>]>" + withValue(reader.body, "&x;"),
        "<!DOCTYPE " + root + " [<!ENTITY x SYSTEM 'file://" + secretPath + "'>]>" + withValue(reader.body, "&x;"),
        "<!DOCTYPE " + root + " [<!ENTITY x SYSTEM '" + server.baseUrl() + "/evil.dtd'>]>" +
            withValue(reader.body, "&x;"),
        "<!DOCTYPE " + root + " SYSTEM '" + server.baseUrl() + "/evil.dtd'>" + withValue(reader.body, "&x;"),
    };
    for (const std::string& document : hostile)
        EXPECT_FALSE(reader.accepts("<?xml version='1.0'?>" + document)) << document;
    EXPECT_EQ(server.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryReader, HostileXmlTest, testing::ValuesIn(kReaders), test::CaseName{});

} // namespace
} // namespace stowra
