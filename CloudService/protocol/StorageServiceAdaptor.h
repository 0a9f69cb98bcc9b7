// The abstract protocol adaptor that the engine drives. Every operation blocks its thread until
// the exchange is over and returns a result code (ResultCode.h). The base gives the trivial
// behaviour; RestStorageServiceAdaptor is the concrete HTTP + XML adaptor.
//
// Thread: operations run on whichever background thread calls them, several at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CloudService/records/ErrorValue.h"
#include "CloudService/protocol/RangeAnswer.h"
#include "CloudService/protocol/StorageServiceConfig.h"
#include "CloudService/records/fileInformation.h"
#include "platform/HttpTypes.h"
#include "platform/OptionValue.h"
#include "platform/ProgressReceiver.h"

namespace stowra {

using TimePoint = std::chrono::system_clock::time_point;

class StorageServiceAdaptor {
public:
    StorageServiceAdaptor() = default;
    virtual ~StorageServiceAdaptor() = default;

    // initWithConfig:
    virtual void initWithConfig(StorageServiceConfigPtr config) { config_ = std::move(config); }
    StorageServiceConfigPtr config() const { return config_; }

    // Detailed error of the last operation that had one; never cleared by the adaptor itself.
    OptionalError storageDetailErr() const;
    void setStorageDetailErr(OptionalError error);
    // Raw body of the last upload answer refused with a lock answer.
    std::optional<std::string> errResponseString() const;
    void setErrResponseString(std::optional<std::string> text);

    virtual int connect() { return 1; }
    virtual int login(const std::string& credentials, OptionsPtr information, OptionsPtr inputOption) { return 1; }
    virtual int changePassword(const std::string& credentials, OptionsPtr information) { return 1; }
    virtual int cd(const std::string& path) { return 1; }
    virtual int ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option) { return 1; }
    virtual int search(const std::string& path, FileInfoListPtr fileInfo) { return 1; }
    virtual int netPrint(const std::string& path, const std::string& password, const std::string& day,
                         std::optional<std::string>& outputMessage, std::optional<std::string>& outputMessage2)
    {
        return 1;
    }
    virtual int mkdir(const std::string& path) { return 1; }
    // Sends one piece. uploadedDataLength: in, the bytes the server holds; out, the server's count
    // after a 416 answer. dataMemory holds exactly the bytes of this piece.
    virtual int put(const std::string& remotePath, std::int64_t& uploadedDataLength, std::uint64_t fileTotalLength,
                    const std::string& fileMD5Info, std::shared_ptr<const Bytes> dataMemory,
                    const std::string& applicationType, int postOrPut, ProgressReceiver* progressDelegate,
                    OptionsPtr option)
    {
        return 1;
    }
    // Fetches one piece of a file into dataMemory (replacing its content). Success only for a piece
    // that is the range asked for (clipped at the file's end) or the whole file from 0; answer, when
    // given, learns the file's size as the server announced it.
    virtual int get(const std::string& remotePath, BytesPtr dataMemory, const std::string& applicationType,
                    std::int64_t startPosition, std::int64_t dataLength, ProgressReceiver* progressDelegate,
                    std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
                    std::optional<TimePoint> lastGetDate, RangeAnswer* answer)
    {
        return 1;
    }
    virtual int logout() { return 1; }
    virtual int rm(const std::string& remotePath, const std::string& applicationType) { return 1; }
    virtual int cp(const std::string& destination, const std::string& source, const std::string& applicationType,
                   int postOrPut, int accessFlag, OptionsPtr option)
    {
        return 1;
    }
    virtual int cp(const std::string& destination, const std::string& source, const std::string& applicationType,
                   int postOrPut, int accessFlag, bool overwriteFlag, OptionsPtr option)
    {
        return 1;
    }
    virtual int chmod(const std::string& remotePath, const std::string& applicationType, int postOrPut, int accessFlag)
    {
        return 1;
    }
    virtual int mv(const std::string& destination, const std::string& source, const std::string& applicationType,
                   int postOrPut)
    {
        return 1;
    }
    virtual int relogin() { return 1; }
    virtual int getCurrentPutStatus(const std::string& remotePath, std::uint64_t fileTotalLength,
                                    const std::string& fileMD5Info, const std::string& applicationType, int postOrPut,
                                    std::int64_t& uploadedDataSize)
    {
        return 1;
    }
    // The size of the file the server holds at remotePath (a cheap request, never a listing).
    virtual int getStoredFileSize(const std::string& remotePath, std::int64_t& storedSize) { return 1; }
    virtual int mv(const std::string& destination, const std::string& source, const std::string& applicationType,
                   int postOrPut, int accessFlag, bool overwriteFlag, OptionsPtr option) = 0;
    virtual int publish(const std::string& remotePath, const std::string& applicationType, OptionsPtr option,
                        BytesPtr resData)
    {
        return 1;
    }

protected:
    StorageServiceConfigPtr config_;

private:
    mutable std::mutex errorMutex_;
    OptionalError storageDetailErr_;
    std::optional<std::string> errResponseString_;
};

} // namespace stowra
