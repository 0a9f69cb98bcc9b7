// A running devserver with one company, two users (ann, ben) and a shared folder Team that ann manages
// and ben belongs to, plus small helpers that speak the storage protocol as the client does.
#pragma once

#include "tests/support/DevServer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace stowra::test {

// Hashes the data in one call and writes each digest byte as two lower-case digits, high half
// first, so 0x4f becomes "4f". MD5 has 16 bytes, which gives 32 characters; empty data has a
// digest too, so an empty file can be uploaded like any other.
inline std::string md5Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Repeatable filler that looks random: the same size and seed give the same bytes, so a test can
// rebuild or compare content without a data file.
inline std::string patternBytes(std::size_t size, unsigned seed = 7)
{
    std::string s(size, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the lowest bits of such a generator repeat after a few steps.
        // Unsigned overflow just wraps: seed 0 gives x = 12345 and byte 0x00, then x = 3554416254
        // and byte 0xDC.
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Waits until the server has reached its crash point: it creates a file there.
inline bool waitForFile(const std::string& path)
{
    // The steady clock keeps the 30 second limit true even if the system time is changed
    // meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// GoogleTest makes a new fixture object and runs SetUp for each test, so server, ann and ben are
// set again every time.
class StorageFixture : public ::testing::Test {
protected:
    static constexpr const char* kCompany = "acme";

    void SetUp() override { startServer(DevServer::Options{}); }

    // Each step relies on the one before: the company, its users, the share that names them, then
    // the sign-ins. A failed ASSERT leaves this function early, and when SetUp called it
    // GoogleTest skips the test body.
    void startServer(DevServer::Options options)
    {
        server = std::make_unique<DevServer>(std::move(options));
        ASSERT_TRUE(server->ok()) << server->startError();
        ASSERT_TRUE(server->addCompany(kCompany));
        ASSERT_TRUE(server->addUser(kCompany, "ann", "ann-secret", "Ann Archer"));
        ASSERT_TRUE(server->addUser(kCompany, "ben", "ben-secret", "Ben Baker"));
        ASSERT_TRUE(server->addShare(kCompany, "Team", {{"ann", true}, {"ben", false}}));
        auto a = server->signIn(kCompany, "ann", "ann-secret");
        auto b = server->signIn(kCompany, "ben", "ben-secret");
        ASSERT_EQ(a.status, 200) << a.body;
        ASSERT_EQ(b.status, 200) << b.body;
        ann = a.authorization;
        ben = b.authorization;
    }

    // The headers are taken by value, so the two added here do not reach the caller's list.
    DevServer::Reply get(const std::string& auth, const std::string& path, Headers extra = {}) const
    {
        extra.emplace_back("Authorization", auth);
        extra.emplace_back("X-Device-Id", "dev-test");
        return server->request("GET", path, extra);
    }

    // One upload piece as the client sends it.
    DevServer::Reply putPiece(const std::string& auth, const std::string& method, const std::string& key,
                              const std::string& whole, std::size_t offset, std::size_t length,
                              Headers extra = {}) const
    {
        extra.emplace_back("Authorization", auth);
        extra.emplace_back("X-Device-Id", "dev-test");
        extra.emplace_back("x-qrv-app-type", "file");
        // The range is inclusive: offset 1048576 with length 1048576 gives "1048576-2097151". An
        // empty file has no last byte, and 0 + 0 - 1 would wrap around, so the header is left out.
        if (!whole.empty())
            extra.emplace_back("x-qrv-file-write-range",
                               std::to_string(offset) + "-" + std::to_string(offset + length - 1));
        // POST creates a file and PUT replaces one; only the creating form carries this header.
        if (method == "POST")
            extra.emplace_back("x-qrv-uptype", "2");
        // Digest and size describe the whole file in every piece, not the piece itself. The key
        // goes into the URL as it is, so the caller escapes blanks.
        std::string path = key + "?md5=" + md5Hex(whole) + "&size=" + std::to_string(whole.size());
        return server->request(method, path, extra, whole.substr(offset, length));
    }

    // The whole file in pieces of the client's size; the status of the last piece.
    long upload(const std::string& auth, const std::string& key, const std::string& data, bool create = true,
                Headers extra = {}) const
    {
        const std::size_t piece = 1048576;
        std::size_t offset = 0;
        long status = 0;
        // The body runs at least once, so an empty file still sends one empty piece. 2500000 bytes
        // go out as 1048576, 1048576 and 402848.
        do {
            std::size_t n = std::min(piece, data.size() - offset);
            status = putPiece(auth, create ? "POST" : "PUT", key, data, offset, n, extra).status;
            // The first refusal ends the upload, and its status is what the caller gets.
            if (status != 200)
                return status;
            offset += n;
        } while (offset < data.size());
        return status;
    }

    long makeFolder(const std::string& auth, const std::string& key) const
    {
        return server
            ->request("POST", key, {{"Authorization", auth}, {"x-qrv-app-type", "folder"}, {"x-qrv-uptype", "2"}})
            .status;
    }

    // Owned by the fixture, so the server object is destroyed with it when the test ends.
    std::unique_ptr<DevServer> server;
    // Ready-made Authorization values from sign-in, valid for the server that issued them.
    std::string ann, ben;
};

// The text of the first <name> element inside text, or "" (good enough for the server's own answers).
inline std::string firstElement(const std::string& text, const std::string& name)
{
    auto s = text.find("<" + name + ">");
    if (s == std::string::npos)
        return {};
    // Skips the name and its two brackets, 6 characters for <Size>. The text is returned as it
    // stands, so entities such as &amp; are not decoded.
    s += name.size() + 2;
    auto e = text.find("</" + name + ">", s);
    return e == std::string::npos ? std::string() : text.substr(s, e - s);
}

// The <Contents> element whose Name is name.
inline std::string contentsOf(const std::string& listing, const std::string& name)
{
    std::size_t pos = 0;
    while ((pos = listing.find("<Contents>", pos)) != std::string::npos) {
        auto end = listing.find("</Contents>", pos);
        std::string c = listing.substr(pos, end - pos);
        // Compares the full name, so "a.txt" does not match "aa.txt". The piece returned lacks its
        // closing tag, and no match gives an empty string.
        if (firstElement(c, "Name") == name)
            return c;
        pos = end;
    }
    return {};
}

} // namespace stowra::test
