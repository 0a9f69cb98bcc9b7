// Ranged reads, listing, search and uploads against the storage server.
#include <cstdio>
#include <iostream>

#include "CloudService/AnswerText.h"
#include "CloudService/HttpDate.h"
#include "CloudService/ListingReader.h"
#include "CloudService/ResultCode.h"
#include "CloudService/RestStorageServiceAdaptor.h"
#include "CloudService/SearchAnswerReader.h"
#include "platform/MainQueue.h"
#include "platform/RequestCancelFlag.h"

namespace stowra {
namespace {

constexpr double kGetSliceSeconds = 0.25;
constexpr double kPutSliceSeconds = 0.05;
// Length of the range getCurrentPutStatus asks for, bytes 0-10239. When the server honours the
// range, the offset element must lie within it to be found.
constexpr std::int64_t kStatusQueryLength = 10240;
// Used in two places: as fetchAnswer's piece size when the configuration gives none, and as the
// response cap in getStoredFileSize. A change here moves both.
constexpr std::uint64_t kDefaultPiece = 1048576;

// substr shortens the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The view does not own the bytes: they must outlive it and stay unchanged while it is read.
std::string_view asText(const Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// hasInstance is asked first, so a process without a main queue counts as off the main thread and
// instance() is not called.
bool onMainThread() { return MainQueue::hasInstance() && MainQueue::instance().isMainThread(); }

// The server answers 200 once it has written a piece (the last one: once the file is stored), 201
// where it created something; 202, 204, 206, a redirect or 429 are no word that the bytes are kept.
bool storedPieceStatus(long status) { return status == 200 || status == 201; }

// The total of "bytes 0-0/2500000" or "bytes */0"; none when it is missing or unknown ("*").
std::optional<std::int64_t> contentRangeTotal(std::string_view value)
{
    const auto slash = value.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view total = value.substr(slash + 1);
    if (total.empty() || total.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return AnswerText::decimal64(total);
}

} // namespace

// Sends one ranged GET and turns the answer into a result code; get, fetchAnswer and
// getCurrentPutStatus all read through it. The body is moved into out only on Success, so out
// keeps its old content otherwise. dataLength must be at least 1 for the range to make sense.
// status may be null; when given, it receives the HTTP status even if the call fails.
int RestStorageServiceAdaptor::rangedGet(const std::string& remotePath, Bytes& out, const std::string& applicationType,
                                         std::int64_t startPosition, std::int64_t dataLength,
                                         ProgressReceiver* progressDelegate, std::uint64_t targetTotalSize,
                                         std::uint64_t totalFinishedSize, const OptionsPtr& option,
                                         const std::optional<TimePoint>& lastGetDate, long* status)
{
    HttpRequest request;
    request.method = "GET";
    // A shared file addressed through My Folder's key form is served under its own key.
    request.url = storageUrl(AnswerText::replaceAll(remotePath, "FILE/SHAREFOLDER", "SHAREFILE"));
    if (const auto timestamp = optionText(option, "timestamp"))
        request.setHeader("x-qrv-timestamp", *timestamp);
    makeHeader(request, applicationType);
    // Both ends of an HTTP range are inclusive, hence the minus one: start 1048576 with length
    // 1048576 asks for bytes=1048576-2097151.
    request.setHeader("range", "bytes=" + std::to_string(startPosition) + "-" +
                                   std::to_string(startPosition + dataLength - 1));
    request.progress = progressDelegate;
    request.progressDone = static_cast<std::int64_t>(totalFinishedSize);
    request.progressTotal = static_cast<std::int64_t>(targetTotalSize);
    if (lastGetDate)
        request.setHeader("If-Modified-Since", HttpDate::format(*lastGetDate));
    if (startsWith(remotePath, "/SEARCH") || startsWith(remotePath, "/SHARESEARCH"))
        request.setHeader("x-qrv-css-version", "4.0.0");

    HttpResponse response = exchange(std::move(request), kGetSliceSeconds);
    // Written before the first return, because Success alone does not tell the caller whether the
    // answer was 200, 206 or 416. fetchAnswer decides on that difference when to stop.
    if (status)
        *status = response.status;
    if (response.cancelled)
        return ResultCode::Cancelled;
    // A nonzero mapping ends the call here, so the status tests below see only answers that
    // checkResponseStatusCode leaves open.
    if (const int mapped = checkResponseStatusCode(response))
        return mapped;
    checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));

    // Success here is wider than 2xx: a status up to 499 passes unless it is 404 or 409. A 416
    // therefore arrives as Success, which fetchAnswer needs to recognise the end of a document.
    if (!response.hasTransportError() && response.status <= 499 && response.status != 409 && response.status != 404) {
        out = std::move(response.body);
        postNotification(response.headers);
        return ResultCode::Success;
    }
    if (response.status == 409) {
        // A conflict caused by a running copy has its own result code; copyInProgress gives 0 for
        // other conflicts, which are reported as BeingUpdated.
        const int copying = copyInProgress(conflictCode(response));
        return copying ? copying : ResultCode::BeingUpdated;
    }
    // TimedOut is kept for requests that got no status at all. If a 200 arrived and the transfer
    // then broke off, the result is Failure, even when the cause was a timeout.
    if (response.status != 0 || !response.hasTransportError())
        return ResultCode::Failure;
    return response.timedOut ? ResultCode::TimedOut : ResultCode::Failure;
}

int RestStorageServiceAdaptor::get(const std::string& remotePath, BytesPtr dataMemory,
                                   const std::string& applicationType, std::int64_t startPosition,
                                   std::int64_t dataLength, ProgressReceiver* progressDelegate,
                                   std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
                                   std::optional<TimePoint> lastGetDate)
{
    Bytes piece;
    const int result = rangedGet(remotePath, piece, applicationType, startPosition, dataLength, progressDelegate,
                                 targetTotalSize, totalFinishedSize, option, lastGetDate, nullptr);
    // dataMemory is replaced, not appended to, and only on Success. A null dataMemory discards the
    // bytes but still returns the result.
    if (result == ResultCode::Success && dataMemory)
        *dataMemory = std::move(piece);
    return result;
}

// Collects a whole document by calling rangedGet with a moving start. On a result other than
// Success, answer may hold the pieces read so far, so callers must check the result before
// parsing; ls and search both do.
int RestStorageServiceAdaptor::fetchAnswer(const std::string& path, const OptionsPtr& option, Bytes& answer)
{
    // The server answers ranges of a listing or search document like file contents, so a large
    // answer is read piece after piece while pieces come back full.
    const std::uint64_t piece = config_ && config_->maxDownloadSize ? config_->maxDownloadSize : kDefaultPiece;
    answer.clear();
    // With the default piece the first range is bytes 0-1048575 and the next 1048576-2097151. A
    // document of 1500000 bytes ends with the second piece, which brings only 451424 bytes.
    for (std::uint64_t start = 0;; start += piece) {
        Bytes chunk;
        long status = 0;
        const int result = rangedGet(path, chunk, "folder", static_cast<std::int64_t>(start),
                                     static_cast<std::int64_t>(piece), nullptr, 0, 0, option, std::nullopt, &status);
        if (result != ResultCode::Success)
            return result;
        // A range past the end of a document that filled its last piece exactly.
        if (start > 0 && status == 416)
            return ResultCode::Success;
        // The 416 test has to come before this line, or the body of that error answer would be
        // appended to the document.
        answer.insert(answer.end(), chunk.begin(), chunk.end());
        // Anything but a full partial answer is the whole rest of the document.
        if (status != 206 || chunk.size() != piece)
            return ResultCode::Success;
        // Reached only after a full 206 piece, so the limit decides whether another piece is
        // requested. Without it, a server that kept sending full pieces would keep the loop
        // running and the memory growing.
        if (answer.size() > settings_.maxAnswerBytes) {
            std::cerr << "Answer of " << path << " exceeds " << settings_.maxAnswerBytes << " bytes; not read\n";
            setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, 2});
            return ResultCode::Failure;
        }
    }
}

int RestStorageServiceAdaptor::ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option)
{
    Bytes answer;
    if (const int result = fetchAnswer(path, option, answer); result != ResultCode::Success)
        return result;
    // Parsed into a local list first, so the caller's list gains either the records of the whole
    // answer or nothing. Existing entries in fileInfo stay, as new ones are added at its end.
    FileInfoList records;
    if (const auto error = ListingReader::read(asText(answer), settings_.answerNamespace, records)) {
        std::cerr << "Listing of " << path << " unreadable: " << error->message << "\n";
        setStorageDetailErr(ErrorValue{XmlDocument::kErrorDomain, error->code});
        return ResultCode::Failure;
    }
    if (fileInfo)
        fileInfo->insert(fileInfo->end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
    return ResultCode::Success;
}

// Unlike ls, rows go straight into the caller's list. After a short row or a parse error, fileInfo
// therefore keeps the records of the rows before it although the result is Failure.
int RestStorageServiceAdaptor::search(const std::string& path, FileInfoListPtr fileInfo)
{
    Bytes answer;
    if (const int result = fetchAnswer(path, nullptr, answer); result != ResultCode::Success)
        return result;
    // A null fileInfo still has the answer parsed, into a list that is thrown away, so the result
    // code reports whether it was readable.
    FileInfoList scratch;
    FileInfoList& out = fileInfo ? *fileInfo : scratch;
    CsvError error;
    // The answer is UTF-8; the reader works on the bytes as they are.
    switch (SearchAnswerReader::read(asText(answer), out, &error)) {
    case SearchAnswerReader::Outcome::Read:
        return ResultCode::Success;
    case SearchAnswerReader::Outcome::ShortRow:
        return ResultCode::Failure;
    case SearchAnswerReader::Outcome::Unreadable:
        std::cerr << "Search answer unreadable: " << error.message << "\n";
        setStorageDetailErr(ErrorValue{CsvReader::kErrorDomain, error.code});
        return ResultCode::Failure;
    }
    return ResultCode::Failure;
}

// Asks how many bytes of an upload the server holds, identified by path and MD5. Application types
// other than "file" have no resume point here: they report 0 without a request. uploadedDataSize
// is left untouched when the query fails.
int RestStorageServiceAdaptor::getCurrentPutStatus(const std::string& remotePath, std::uint64_t fileTotalLength,
                                                   const std::string& fileMD5Info,
                                                   const std::string& applicationType, int postOrPut,
                                                   std::int64_t& uploadedDataSize)
{
    if (applicationType != "file") {
        uploadedDataSize = 0;
        return ResultCode::Success;
    }
    Bytes answer;
    const int result = rangedGet(remotePath + "?md5=" + fileMD5Info, answer, "folder", 0, kStatusQueryLength, nullptr,
                                 0, 0, nullptr, std::nullopt, nullptr);
    if (result != ResultCode::Success)
        return result;
    const auto offset = AnswerText::between(asText(answer), "<offset>", "</offset>");
    // An answer with <offset>5242880</offset> resumes at 5242880. A missing or empty element, or a
    // negative number, means starting from byte 0.
    uploadedDataSize = offset && !offset->empty() ? std::max<std::int64_t>(0, AnswerText::decimal64(*offset)) : 0;
    return ResultCode::Success;
}

// Sends one piece of an upload, or a request without content when dataMemory is null or empty.
// uploadedDataLength is the piece's start on entry. It is not advanced on Success, so the caller
// must add the piece length; it is changed only on a 416, to the position the server names.
// UploadPositionDiffers tells the caller to continue from there.
int RestStorageServiceAdaptor::put(const std::string& remotePath, std::int64_t& uploadedDataLength,
                                   std::uint64_t fileTotalLength, const std::string& fileMD5Info,
                                   std::shared_ptr<const Bytes> dataMemory, const std::string& applicationType,
                                   int postOrPut, ProgressReceiver* progressDelegate, OptionsPtr option)
{
    const std::size_t pieceLength = dataMemory ? dataMemory->size() : 0;
    HttpRequest request;
    request.method = postOrPut ? "POST" : "PUT";
    request.url = applicationType == "file"
                      ? storageUrl(remotePath + "?md5=" + fileMD5Info + "&size=" + std::to_string(fileTotalLength))
                      : storageUrl(remotePath);
    request.progress = progressDelegate;
    request.progressDone = uploadedDataLength;
    request.progressTotal = static_cast<std::int64_t>(fileTotalLength);
    if (postOrPut)
        request.setHeader("x-qrv-uptype", "2");
    // The range is inclusive: a piece of 1048576 bytes starting at 1048576 is sent as
    // "1048576-2097151". An empty file has no last byte, so it gets no range header.
    if (fileTotalLength > 0) {
        const std::int64_t last = uploadedDataLength + static_cast<std::int64_t>(pieceLength) - 1;
        request.setHeader("x-qrv-file-write-range", std::to_string(uploadedDataLength) + "-" + std::to_string(last));
    }
    // Maps an option key to the request header it fills. Values marked escaped go through
    // headerEscape, the others are sent as they are; an option without text sends no header.
    struct AttributeHeader {
        const char* option;
        const char* header;
        bool escaped;
    };
    static constexpr AttributeHeader kAttributes[] = {
        {"ownername", "x-qrv-ownername", true},
        {"creationdate", "x-qrv-creationdate", false},
        {"owner", "x-qrv-owner", false},
        {"author", "x-qrv-author", false},
        {"authorname", "x-qrv-authorname", true},
        {"timestamp", "x-qrv-timestamp", false},
        {"x-qrv-lock-userid", "x-qrv-lock-userid", false},
        {"x-qrv-lock-username", "x-qrv-lock-username", true},
        {"x-qrv-lock-flg", "x-qrv-lock-flg", false},
    };
    for (const AttributeHeader& a : kAttributes) {
        if (const auto value = optionText(option, a.option))
            request.setHeader(a.header, a.escaped ? AnswerText::headerEscape(*value) : *value);
    }
    request.setHeader("x-qrv-modifydate", optionText(option, "modifydate").value_or(HttpDate::now()));
    // The default-made iterator is only a placeholder for a null option. The test for !option must
    // stay first in the next condition, since it keeps that iterator from being compared or
    // dereferenced.
    const auto permission = option ? option->find("editpermission") : OptionDictionary::iterator{};
    if (!option || permission == option->end() || !permission->second.isText()) {
        // A missing or non-text permission is sent as "0". Text other than "0" or "1" sends no
        // permission header at all.
        request.setHeader("x-qrv-editpermission", "0");
    } else if (const std::string value = permission->second.toText(); value == "0" || value == "1") {
        request.setHeader("x-qrv-editpermission", value);
    }
    makeHeader(request, applicationType);
    // The body shares the caller's buffer instead of copying it, so the bytes must not change
    // while the request runs. Without data an empty buffer stands in, so the body pointer is not
    // null.
    request.body = dataMemory ? dataMemory : std::make_shared<const Bytes>();

    // A request on the main thread runs to its end: nothing there could show a stop.
    const HttpResponse response = exchange(std::move(request), kPutSliceSeconds, !onMainThread());
    if (response.cancelled)
        return ResultCode::Cancelled;
    // The wait policy hears of the status before the returns below, including for answers that
    // checkResponseStatusCode maps. The 416 branch later asks the same policy how long to wait.
    if (response.status != 0)
        settings_.retryWait->afterAnswer(response.status);
    if (const int mapped = checkResponseStatusCode(response))
        return mapped;
    checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));

    const long status = response.status;
    if (!response.hasTransportError() && storedPieceStatus(status)) {
        postNotification(response.headers);
        return ResultCode::Success;
    }
    if (status == 409) {
        const std::string body = response.bodyTextUtf8();
        // A lock refusal is recognised by this closing tag. Its body is kept through
        // setErrResponseString so that the lock details remain available after the Conflict
        // result; other 409 answers are sorted out by changeRefusal.
        if (body.find("</LockFileResult>") != std::string::npos) {
            setErrResponseString(body);
            return ResultCode::Conflict;
        }
        return changeRefusal(response);
    }
    if (status == 416) {
        // The server answers with the length it really holds; 64 bits so files past 2 GiB resume.
        const std::int64_t offset = AnswerText::decimal64(response.headers.value("X-Qrv-Offset-In-Database").value_or(""));
        // Set before the wait, so the corrected position reaches the caller even if the sleep is
        // cancelled. Negative values are raised to 0.
        uploadedDataLength = std::max<std::int64_t>(0, offset);
        const int wait = settings_.retryWait->seconds();
        // A false return means the wait was interrupted by the cancel flag, and the upload must
        // not go on.
        if (!settings_.sleeper->sleep(std::chrono::seconds(wait), requestCancelFlag()))
            return ResultCode::Cancelled;
        return ResultCode::UploadPositionDiffers;
    }
    if (status == 406)
        return ResultCode::NotAcceptable;
    // Not stored, whatever the answer: say which piece met what, since nothing else will.
    const std::string piece =
        pieceLength == 0 ? std::string("the request")
                         : "the piece at bytes " + std::to_string(uploadedDataLength) + "-" +
                               std::to_string(uploadedDataLength + static_cast<std::int64_t>(pieceLength) - 1);
    // The transport error is looked at first because it can come with a status, even a 200. Such
    // an answer must not be described as the server's reply to the piece.
    if (response.hasTransportError())
        setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, ResultCode::Failure,
                                       "sending " + piece + " failed: " + *response.transportError});
    else
        setStorageDetailErr(ErrorValue{kHttpStatusErrorDomain, static_cast<int>(status),
                                       "the server answered " + std::to_string(status) + " to " + piece});
    return ResultCode::Failure;
}

// Learns the size of a stored file without fetching it. storedSize is written only on Success.
// Unlike rangedGet, a timeout is reported as TimedOut even when a status had already arrived.
int RestStorageServiceAdaptor::getStoredFileSize(const std::string& remotePath, std::int64_t& storedSize)
{
    // One byte is enough: the answer's Content-Range names the size of the whole stored file.
    HttpRequest request;
    request.method = "GET";
    request.url = storageUrl(remotePath);
    makeHeader(request, "file");
    request.setHeader("range", "bytes=0-0");
    // A server that ignores the range would send the whole file; past one piece the check fails
    // instead (and the upload is sent again) rather than filling memory.
    request.maxResponseBytes = kDefaultPiece;
    HttpResponse response = exchange(std::move(request), kGetSliceSeconds);
    if (response.cancelled)
        return ResultCode::Cancelled;
    if (const int mapped = checkResponseStatusCode(response))
        return mapped;
    checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));
    if (response.hasTransportError())
        return response.timedOut ? ResultCode::TimedOut : ResultCode::Failure;

    std::optional<std::int64_t> size;
    if (response.status == 206 || response.status == 416)  // 416: an empty file has no byte 0
        size = contentRangeTotal(response.headers.value("Content-Range").value_or(""));
    else if (response.status == 200)  // the range was ignored: the body is the whole file
        size = static_cast<std::int64_t>(response.body.size());
    // Covers other statuses and a Content-Range without a usable total. The size stays unknown
    // rather than being taken as 0, which is a valid size.
    if (!size)
        return ResultCode::Failure;
    storedSize = *size;
    postNotification(response.headers);
    return ResultCode::Success;
}

} // namespace stowra
