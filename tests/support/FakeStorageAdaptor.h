// An in-process storage adaptor for engine and operation tests: no sockets. It keeps a small
// remote store (path to bytes), records every call, returns scripted results and lets a test
// override any operation.
//
//   FakeStorageAdaptor fake;
//   fake.setRemoteFile("/FILE/a.txt", bytes);      // get serves ranges of it, put writes into it
//   fake.script("put", {1, 12, 1});                 // results in order, then the default (1)
//   fake.setHook("put", [](FakeStorageAdaptor::Call& c) -> std::optional<int> { ... });
//   fake.setError("ls", ErrorValue{"CloudServiceErrorDomain", 12});  // storageDetailErr on that call
//   fake.calls("put")                               // what the engine sent
//
// Thread: every operation may be called from several threads at once; the fake locks itself.
// Hooks run on the calling thread with the fake's lock released.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra::test {

class FakeStorageAdaptor : public StorageServiceAdaptor {
public:
    struct Call {
        std::string operation; // the adaptor operation's first keyword: "put", "get", "ls", ...
        std::string path;      // remote path (destination of cp/mv), or credentials of login
        std::string source;    // source of cp/mv
        std::string applicationType;
        std::int64_t offset = 0;        // put: offset of the piece (in); get: start position
        std::int64_t length = 0;        // put: bytes in the piece; get: requested length
        std::uint64_t totalLength = 0;  // put/getCurrentPutStatus: whole length; get: target total
        std::uint64_t finishedSize = 0; // get: bytes received so far
        std::string md5;
        int postOrPut = 0;
        int accessFlag = 0;
        bool overwrite = false;
        bool hadOptions = false;
        OptionDictionary options; // copy of the option dictionary given
        std::optional<TimePoint> lastGetDate;
        // put: the piece sent. get: the bytes to answer (a hook may replace them).
        Bytes data;
        // get: the file's size announced with the piece: the remote file's size when one is set,
        // else none (the answer is the whole file). A hook may change it.
        std::optional<std::uint64_t> announcedTotal;
        // getCurrentPutStatus / put with 12: the server's count to report (a hook may set it).
        std::int64_t serverOffset = 0;
        std::optional<std::string> outputMessage, outputMessage2; // netPrint answers
    };
    using Hook = std::function<std::optional<int>(Call& call)>;

    FakeStorageAdaptor();

    // Results of the next calls of an operation, in order; afterwards the default result.
    void script(const std::string& operation, std::vector<int> results);
    void setDefaultResult(const std::string& operation, int result);
    // The error the adaptor reports (storageDetailErr) whenever that operation runs.
    void setError(const std::string& operation, OptionalError error);
    // Runs before the scripted result; a returned value replaces it.
    void setHook(const std::string& operation, Hook hook);

    void setRemoteFile(const std::string& path, Bytes content);
    std::optional<Bytes> remoteFile(const std::string& path) const;
    // What getCurrentPutStatus reports for a path (0 when not set).
    void setServerOffset(const std::string& path, std::int64_t offset);
    // Values the login copies into its output dictionary on success.
    void setLoginInformation(OptionDictionary information);

    std::vector<Call> calls() const;
    std::vector<Call> calls(const std::string& operation) const;
    std::size_t callCount(const std::string& operation) const { return calls(operation).size(); }
    void clearCalls();

    int connect() override;
    int login(const std::string& credentials, OptionsPtr information, OptionsPtr inputOption) override;
    int changePassword(const std::string& credentials, OptionsPtr information) override;
    int cd(const std::string& path) override;
    int ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option) override;
    int search(const std::string& path, FileInfoListPtr fileInfo) override;
    int netPrint(const std::string& path, const std::string& password, const std::string& day,
                 std::optional<std::string>& outputMessage, std::optional<std::string>& outputMessage2) override;
    int mkdir(const std::string& path) override;
    int put(const std::string& remotePath, std::int64_t& uploadedDataLength, std::uint64_t fileTotalLength,
            const std::string& fileMD5Info, std::shared_ptr<const Bytes> dataMemory, const std::string& applicationType,
            int postOrPut, ProgressReceiver* progressDelegate, OptionsPtr option) override;
    int get(const std::string& remotePath, BytesPtr dataMemory, const std::string& applicationType,
            std::int64_t startPosition, std::int64_t dataLength, ProgressReceiver* progressDelegate,
            std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
            std::optional<TimePoint> lastGetDate, RangeAnswer* answer) override;
    int logout() override;
    int rm(const std::string& remotePath, const std::string& applicationType) override;
    int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
           int accessFlag, OptionsPtr option) override;
    int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
           int accessFlag, bool overwriteFlag, OptionsPtr option) override;
    int chmod(const std::string& remotePath, const std::string& applicationType, int postOrPut,
              int accessFlag) override;
    int mv(const std::string& destination, const std::string& source, const std::string& applicationType,
           int postOrPut) override;
    int mv(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
           int accessFlag, bool overwriteFlag, OptionsPtr option) override;
    int relogin() override;
    int getCurrentPutStatus(const std::string& remotePath, std::uint64_t fileTotalLength,
                            const std::string& fileMD5Info, const std::string& applicationType, int postOrPut,
                            std::int64_t& uploadedDataSize) override;
    int publish(const std::string& remotePath, const std::string& applicationType, OptionsPtr option,
                BytesPtr resData) override;
    // The size of the remote file (in the call's serverOffset); 9 when none is stored there.
    int getStoredFileSize(const std::string& remotePath, std::int64_t& storedSize) override;

private:
    // Records the call, runs hook and script, sets the scripted error; returns the result.
    int run(Call& call);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<int>> scripts_;
    std::map<std::string, int> defaults_;
    std::map<std::string, OptionalError> errors_;
    std::map<std::string, Hook> hooks_;
    std::map<std::string, Bytes> files_;
    std::map<std::string, std::int64_t> serverOffsets_;
    OptionDictionary loginInformation_;
    std::vector<Call> calls_;
};

} // namespace stowra::test
