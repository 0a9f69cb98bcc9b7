/*
 * Checks how XML answers are parsed, searched and refused. Good documents are read in two ways, by
 * direct child name and by XPath with caller-supplied namespace prefixes. Bad ones must yield no
 * document, mostly checked together with the error they fill in. The later tests use documents
 * that try to grow without bound, pull in files or web addresses, or nest extremely deep.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CloudService/formats/XmlDocument.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TempDir.h"

namespace stowra {
namespace {

TEST(XmlDocumentTest, ReadsChildrenByExactNameAndNestedText)
{
    const auto doc = XmlDocument::parse(
        "<r><a>one</a><a>two</a><b>x<i>y</i><![CDATA[<z>]]></b><A>upper</A><p:c xmlns:p='urn:p'>q</p:c></r>");
    ASSERT_TRUE(doc);
    EXPECT_EQ(XmlDocument::firstChildText(doc->root(), "a"), "one");
    // Text is gathered in document order through nested elements and CDATA: "x", then "y" from the
    // inner element, then the literal "<z>".
    EXPECT_EQ(XmlDocument::firstChildText(doc->root(), "b"), "xy<z>");
    EXPECT_EQ(XmlDocument::firstChildText(doc->root(), "A"), "upper");
    EXPECT_EQ(XmlDocument::firstChildText(doc->root(), "p:c"), "q");
    // The prefix is part of the name here, so "c" does not find p:c.
    EXPECT_EQ(XmlDocument::firstChildText(doc->root(), "c"), std::nullopt);
    EXPECT_EQ(XmlDocument::firstChildText(doc->root(), "i"), std::nullopt); // not a direct child
}

TEST(XmlDocumentTest, SelectBindsPrefixesAndReportsBadExpressions)
{
    const auto doc = XmlDocument::parse("<r xmlns='urn:ns'><Contents/><x><Contents/></x></r>");
    ASSERT_TRUE(doc);
    // The document uses a default namespace, and in XPath 1.0 a name without a prefix matches only
    // elements in no namespace. The caller therefore binds a prefix of its own; the URI has to
    // match, not the prefix. The // finds the nested element too, which makes two.
    const auto bound = doc->select("//foo:Contents", {{"foo", "urn:ns"}});
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->size(), 2u);
    const auto other = doc->select("//foo:Contents", {{"foo", "urn:other"}});
    // A valid expression that matches nothing gives an empty list, while a malformed one gives no
    // list at all. Callers can tell the two apart.
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->empty());
    XmlError error;
    EXPECT_FALSE(doc->select("//foo:Contents[", {{"foo", "urn:ns"}}, &error));
    EXPECT_NE(error.code, 0);
    // A prefix missing from the bindings is an error, not an empty result.
    EXPECT_FALSE(doc->select("//undeclared:Contents", {}, &error));
}

TEST(XmlDocumentTest, UnreadableAnswersGiveAnError)
{
    const char* answers[] = {
        "",
        "<html><body>Service Unavailable", // truncated
        "plain text",
        "<r><a></r>",
        "<?xml version='1.0'?>",
    };
    for (const char* answer : answers) {
        // A fresh error for each answer, so one left by an earlier answer cannot satisfy the
        // checks.
        XmlError error;
        EXPECT_FALSE(XmlDocument::parse(answer, &error)) << answer;
        EXPECT_NE(error.code, 0) << answer;
        EXPECT_FALSE(error.message.empty()) << answer;
    }
}

TEST(XmlDocumentTest, EntityBombIsRefused)
{
    std::string bomb = "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>";
    std::string previous = "lol";
    // Each level refers ten times to the one before. lol1 stands for 10 copies of "lol", lol2 for
    // 100 and lol9 for 10^9, about three billion characters from a document of very modest size.
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "lol" + std::to_string(level);
        bomb += "<!ENTITY " + name + " '";
        for (int i = 0; i < 10; ++i)
            bomb += "&" + previous + ";";
        bomb += "'>";
        previous = name;
    }
    bomb += "]><lolz>&" + previous + ";</lolz>";
    XmlError error;
    EXPECT_FALSE(XmlDocument::parse(bomb, &error));
    EXPECT_NE(error.code, 0);
}

TEST(XmlDocumentTest, ExternalEntitiesNeverReadLocalFilesOrTheNetwork)
{
    test::TempDir dir;
    const std::string secretPath = dir.str() + "/secret.txt";
    std::ofstream(secretPath) << "TOP-SECRET";
    test::ScriptedHttpServer server;
    // The address really answers, so a fetch would succeed and be counted; the zero count further
    // down then shows that no request was made.
    server.route("GET", "/evil.dtd", test::ScriptedResponse{200, {}, "<!ENTITY x 'FETCHED'>"});

    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secretPath + "'>]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM '" + server.baseUrl() + "/evil.dtd'>]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM '" + server.baseUrl() + "/evil.dtd'><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + server.baseUrl() + "/evil.dtd'> %p;]><r>&x;</r>",
        "<!DOCTYPE r><r/>",
    };
    // The last document declares no entity and is otherwise well formed, yet it is refused as
    // well: a DOCTYPE alone is enough.
    for (const auto& document : documents) {
        XmlError error;
        EXPECT_FALSE(XmlDocument::parse(document, &error)) << document;
    }
    EXPECT_EQ(server.requestCount(), 0u);

    // XInclude is never processed: the include element stays an element and pulls nothing in.
    const auto doc = XmlDocument::parse("<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='file://" +
                                        secretPath + "' parse='text'/></r>");
    ASSERT_TRUE(doc);
    // This document does parse, so the check is on its content: the file's text must not have
    // become part of the tree.
    EXPECT_EQ(XmlDocument::text(doc->root()).find("TOP-SECRET"), std::string::npos);
}

TEST(XmlDocumentTest, AbsurdNestingFailsCleanly)
{
    std::string deep;
    // 100,000 open tags and no closing one. The call has to come back with a failure instead of
    // exhausting the stack.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    EXPECT_FALSE(XmlDocument::parse(deep));
}

} // namespace
} // namespace stowra
