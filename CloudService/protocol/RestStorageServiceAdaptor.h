// The HTTP + XML protocol adaptor: every operation of StorageServiceAdaptor as requests to the
// login server and the storage server. Each operation blocks its thread until the exchange is
// over (its wait wakes on completion and tests the request cancel flag between slices) and returns
// a result code; policy headers of successful answers become notifications.
//
// Thread: operations run on whichever background thread calls them, several at once; the HTTP
// client of the calling thread is used, so connections are reused per thread. Notifications are
// posted synchronously on the requesting thread. Alerts go through AlertView (any thread).
// Passwords, the "Authorization" value and the session identifiers are never logged or shown.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CloudService/protocol/ProtocolSettings.h"
#include "CloudService/protocol/StorageServiceAdaptor.h"
#include "CloudService/protocol/httpHeaderInfo.h"
#include "platform/HttpTypes.h"

namespace stowra {

class NotificationCenter;

class RestStorageServiceAdaptor : public StorageServiceAdaptor {
public:
    // Notifications of the frame besides the policy table.
    static constexpr const char* kServerAccessCompleted = "NotificationServerAccessCompleted";
    static constexpr const char* kUserDisabled = "NotificationUserDisabled";
    static constexpr const char* kNoticeChanged = "NOTIFICATION_NOTIFICATION_CHANGED";

    explicit RestStorageServiceAdaptor(ProtocolSettings settings = {});
    ~RestStorageServiceAdaptor() override;

    // Also creates the session record and stores it in the configuration's adapterInfo.
    void initWithConfig(StorageServiceConfigPtr config) override;
    std::shared_ptr<httpHeaderInfo> headerInfo() const { return headerInfo_; }
    const ProtocolSettings& settings() const { return settings_; }

    // Session (login server).
    int connect() override;
    // credentials: CredentialsText of company code, user name, password, device identifier.
    int login(const std::string& credentials, OptionsPtr information, OptionsPtr inputOption) override;
    // credentials: CredentialsText of company code, user name, current password, new password.
    int changePassword(const std::string& credentials, OptionsPtr information) override;

    // Files (storage server).
    int ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option) override;
    int search(const std::string& path, FileInfoListPtr fileInfo) override;
    int mkdir(const std::string& path) override { return 1; }
    int put(const std::string& remotePath, std::int64_t& uploadedDataLength, std::uint64_t fileTotalLength,
            const std::string& fileMD5Info, std::shared_ptr<const Bytes> dataMemory, const std::string& applicationType,
            int postOrPut, ProgressReceiver* progressDelegate, OptionsPtr option) override;
    int get(const std::string& remotePath, BytesPtr dataMemory, const std::string& applicationType,
            std::int64_t startPosition, std::int64_t dataLength, ProgressReceiver* progressDelegate,
            std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
            std::optional<TimePoint> lastGetDate, RangeAnswer* answer) override;
    int getCurrentPutStatus(const std::string& remotePath, std::uint64_t fileTotalLength,
                            const std::string& fileMD5Info, const std::string& applicationType, int postOrPut,
                            std::int64_t& uploadedDataSize) override;
    // A GET of the file's first byte; the size comes from its Content-Range.
    int getStoredFileSize(const std::string& remotePath, std::int64_t& storedSize) override;
    int rm(const std::string& remotePath, const std::string& applicationType) override;
    int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
           int accessFlag, OptionsPtr option) override;
    int cp(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
           int accessFlag, bool overwriteFlag, OptionsPtr option) override;
    int chmod(const std::string& remotePath, const std::string& applicationType, int postOrPut,
              int accessFlag) override;
    using StorageServiceAdaptor::mv;
    int mv(const std::string& destination, const std::string& source, const std::string& applicationType, int postOrPut,
           int accessFlag, bool overwriteFlag, OptionsPtr option) override;
    int publish(const std::string& remotePath, const std::string& applicationType, OptionsPtr option,
                BytesPtr resData) override;
    int netPrint(const std::string& path, const std::string& password, const std::string& day,
                 std::optional<std::string>& outputMessage, std::optional<std::string>& outputMessage2) override;

    // The request frame.
    void makeHeader(HttpRequest& request, const std::string& applicationType) const;
    int checkResponseStatusCode(const HttpResponse& response);
    int simpleGet(const std::string& path, const std::string& applicationType);
    static std::optional<std::string> beginEnd2Str(std::string_view text, std::string_view beginStr,
                                                   std::string_view endStr);
    static void processXmlNode(const xmlNode* element, std::string_view nodeName,
                               const std::function<void(const std::string&)>& process);

    // Policies and notices.
    void postNotification(const HttpHeaders& headers) { postNotification(headers, nullptr); }
    void postNotification(const HttpHeaders& headers, const OptionDictionary* option);
    void postNotificationNameUserDisabled();
    std::optional<std::string> getNotificationTextWithVersion(const std::optional<std::string>& version);
    int checkNotificationWithVersion(const std::optional<std::string>& version);

private:
    struct RangedAnswer;

    NotificationCenter& center() const;
    bool reachable() const;
    // Runs the request on this thread's client, waiting in slices and honouring the cancel flag
    // when honourCancel is set, then reports the access. A transport failure becomes the detail
    // error, with its cause in words, unless the request is a side request (recordFailure false).
    HttpResponse exchange(HttpRequest request, double sliceSeconds, bool honourCancel = true,
                          bool recordFailure = true);
    // (CloudServiceErrorDomain, 2) with the HTTP client's cause; 4 when the certificate was refused.
    static ErrorValue transportError(const HttpResponse& response);
    // exchange() for a file operation: 0 with the answer in response to read on, else the code the
    // answer already decides (cancelled, signed out, ...). Version notices are checked either way.
    int sendOperation(HttpRequest request, double sliceSeconds, HttpResponse& response);
    // sendOperation() for a delete or permission change, read on to its result: a 409 is the item's
    // refusal, a transport failure or server error (and a 404 when notFoundFails) a failure.
    int sendItemChange(HttpRequest request, bool notFoundFails, HttpResponse& response);
    // The code in a 409 answer's body.
    static std::optional<std::string> conflictCode(const HttpResponse& response);
    // IsCopySource or IsCopyDest for an item that takes part in a server-side copy still running, else 0.
    static int copyInProgress(const std::optional<std::string>& code);
    // A change the server refused with 409: the item changed meanwhile, takes part in a copy still
    // running, or the target exists.
    static int changeRefusal(const HttpResponse& response);
    // A delete or permission change the server refused with 409.
    static int itemRefusal(const HttpResponse& response);
    std::string storageUrl(std::string_view path) const;
    std::string loginUrl(std::string_view path) const;
    void applyTransport(HttpRequest& request) const;
    // The ranged GET of every read; maxBody bounds the answer's body while it streams in.
    HttpResponse sendRangedGet(const std::string& remotePath, const std::string& applicationType,
                               std::int64_t startPosition, std::int64_t dataLength, ProgressReceiver* progressDelegate,
                               std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, const OptionsPtr& option,
                               const std::optional<TimePoint>& lastGetDate, std::uint64_t maxBody);
    // The result of an answer whose status alone decides it (cancelled, mapped, 409, transport
    // failure without status); 0 when the answer is left to the caller.
    int settledByStatus(const HttpResponse& response);
    // A read of a listing, a search or the upload status: any answer up to 499 that the status
    // table leaves open is accepted as it is.
    int rangedGet(const std::string& remotePath, Bytes& out, const std::string& applicationType,
                  std::int64_t startPosition, std::int64_t dataLength, const OptionsPtr& option, long* status,
                  std::uint64_t maxBody);
    // A file piece: the answer must be the range asked for or the whole file from 0. Failures name
    // what the server did in storageDetailErr.
    int readPiece(HttpResponse& response, std::int64_t startPosition, std::int64_t dataLength, Bytes& out,
                  RangeAnswer* answer);
    // Failure (2) with the cause in words in storageDetailErr.
    int readFailure(std::string reason);
    // Reads a listing or search answer in ranges while a piece comes back full, handing each piece
    // to consume as it arrives; a result other than Success from consume stops the reading with it.
    int fetchAnswer(const std::string& path, const OptionsPtr& option,
                    const std::function<int(std::string_view piece)>& consume);
    int loginFailure(const HttpResponse& response, int mapped, const OptionsPtr& inputOption);
    // A request to the login server: the application's frame, then headers in order, then the locale.
    HttpRequest loginRequest(const std::string& path,
                             std::initializer_list<std::pair<const char*, std::string>> headers) const;
    // Sends a login-server request. An answer the status leaves open goes to readAnswer; refusals
    // are read by loginFailure.
    int loginExchange(HttpRequest request, const OptionsPtr& inputOption,
                      const std::function<int(const HttpResponse&)>& readAnswer);
    std::optional<std::string> readNoticeVersion() const;
    void writeNoticeVersion(const std::string& version) const;

    ProtocolSettings settings_;
    std::shared_ptr<httpHeaderInfo> headerInfo_;
    mutable std::mutex noticeMutex_;
};

} // namespace stowra
