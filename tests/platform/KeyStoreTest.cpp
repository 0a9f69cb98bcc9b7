#include "platform/KeyStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class KeyStoreFile : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.str() + "/keys/installation.key";
};

TEST_F(KeyStoreFile, CreatesAPrivateKeyOnceAndKeepsIt)
{
    KeyStore store(path, KeyStore::Backend::FileOnly);
    auto first = store.installationKey();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created);
    EXPECT_EQ(first->key.size(), 16u);
    EXPECT_EQ(first->iv.size(), 16u);
    EXPECT_NE(first->key, first->iv);
    EXPECT_EQ(store.lastSource(), "file");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(std::filesystem::file_size(path), KeyStore::kSecretSize);

    auto second = KeyStore(path, KeyStore::Backend::FileOnly).installationKey();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->created);
    EXPECT_EQ(second->key, first->key);
    EXPECT_EQ(second->iv, first->iv);
}

TEST_F(KeyStoreFile, NarrowsWidenedRights)
{
    KeyStore store(path, KeyStore::Backend::FileOnly);
    auto first = store.installationKey();
    ASSERT_TRUE(first);
    ::chmod(path.c_str(), 0644);
    auto again = store.installationKey();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->key, first->key);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(KeyStoreFile, ReplacesADamagedKeyAndSaysSo)
{
    KeyStore store(path, KeyStore::Backend::FileOnly);
    auto first = store.installationKey();
    ASSERT_TRUE(first);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";

    auto replaced = store.installationKey();
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->created);
    EXPECT_NE(replaced->key, first->key);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(store.installationKey()->created);
}

TEST_F(KeyStoreFile, NoPlaceForAKeyGivesNone)
{
    std::ofstream(dir.str() + "/blocker") << "a file where the folder should be";
    KeyStore store(dir.str() + "/blocker/installation.key", KeyStore::Backend::FileOnly);
    EXPECT_EQ(store.installationKey(), std::nullopt);
    EXPECT_EQ(store.lastSource(), "none");
}

} // namespace
} // namespace stowra
