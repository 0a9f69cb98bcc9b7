// Ranged reads, listing, search and uploads against the storage server.
#include <cstdio>
#include <iostream>

#include "CloudService/formats/AnswerText.h"
#include "CloudService/formats/ContentRange.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/readers/ListingStreamReader.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/readers/SearchAnswerReader.h"
#include "platform/CancelToken.h"
#include "platform/MainQueue.h"
#include "platform/RequestCancelFlag.h"

namespace stowra {
namespace {

constexpr double kGetSliceSeconds = 0.25;
constexpr double kPutSliceSeconds = 0.05;
constexpr std::int64_t kStatusQueryLength = 10240;
constexpr std::uint64_t kDefaultPiece = 1048576;
// Room beyond a piece's length for the error document of a refusal.
constexpr std::uint64_t kPieceMargin = 64 * 1024;
// The status query's answer is a short XML document.
constexpr std::uint64_t kStatusAnswerBound = 1024 * 1024;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view asText(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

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

HttpResponse RestStorageServiceAdaptor::sendRangedGet(const std::string& remotePath, const std::string& applicationType,
                                                      std::int64_t startPosition, std::int64_t dataLength,
                                                      ProgressReceiver* progressDelegate, std::uint64_t targetTotalSize,
                                                      std::uint64_t totalFinishedSize, const OptionsPtr& option,
                                                      const std::optional<TimePoint>& lastGetDate,
                                                      std::uint64_t maxBody)
{
    HttpRequest request;
    request.method = "GET";
    // A shared file addressed through My Folder's key form is served under its own key.
    request.url = storageUrl(AnswerText::replaceAll(remotePath, "FILE/SHAREFOLDER", "SHAREFILE"));
    if (const auto timestamp = optionText(option, "timestamp"))
        request.setHeader("x-qrv-timestamp", *timestamp);
    makeHeader(request, applicationType);
    request.setHeader("range",
                      "bytes=" + std::to_string(startPosition) + "-" + std::to_string(startPosition + dataLength - 1));
    request.progress = progressDelegate;
    request.progressDone = static_cast<std::int64_t>(totalFinishedSize);
    request.progressTotal = static_cast<std::int64_t>(targetTotalSize);
    request.maxResponseBytes = maxBody;
    if (lastGetDate)
        request.setHeader("If-Modified-Since", HttpDate::format(*lastGetDate));
    if (startsWith(remotePath, "/SEARCH") || startsWith(remotePath, "/SHARESEARCH"))
        request.setHeader("x-qrv-css-version", "4.0.0");
    return exchange(std::move(request), kGetSliceSeconds);
}

int RestStorageServiceAdaptor::settledByStatus(const HttpResponse& response)
{
    if (response.cancelled)
        return ResultCode::Cancelled;
    if (const int mapped = checkResponseStatusCode(response))
        return mapped;
    checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));
    if (response.status == 409) {
        const int copying = copyInProgress(conflictCode(response));
        return copying ? copying : ResultCode::BeingUpdated;
    }
    if (response.status == 0)
        return response.hasTransportError() && response.timedOut ? ResultCode::TimedOut : ResultCode::Failure;
    return 0;
}

int RestStorageServiceAdaptor::rangedGet(const std::string& remotePath, Bytes& out, const std::string& applicationType,
                                         std::int64_t startPosition, std::int64_t dataLength, const OptionsPtr& option,
                                         long* status, std::uint64_t maxBody)
{
    HttpResponse response = sendRangedGet(remotePath, applicationType, startPosition, dataLength, nullptr, 0, 0, option,
                                          std::nullopt, maxBody);
    if (status)
        *status = response.status;
    if (const int settled = settledByStatus(response))
        return settled;
    if (response.tooLong) {
        std::cerr << "Answer of " << remotePath << " exceeds " << maxBody << " bytes; not read\n";
        return readFailure("the answer is longer than " + std::to_string(maxBody) + " bytes");
    }
    if (response.hasTransportError() || response.status > 499)
        return ResultCode::Failure;
    out = std::move(response.body);
    postNotification(response.headers);
    return ResultCode::Success;
}

int RestStorageServiceAdaptor::readFailure(std::string reason)
{
    setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, ResultCode::Failure, std::move(reason)});
    return ResultCode::Failure;
}

int RestStorageServiceAdaptor::readPiece(HttpResponse& response, std::int64_t startPosition, std::int64_t dataLength,
                                         Bytes& out, RangeAnswer* answer)
{
    const long status = response.status;
    const auto start = static_cast<std::uint64_t>(startPosition);
    const auto asked = static_cast<std::uint64_t>(dataLength);
    const std::uint64_t held = response.body.size();
    const auto range = ContentRange::parse(response.headers.value("Content-Range").value_or(""));
    if (status == 200 || status == 206) {
        if (response.tooLong)
            return readFailure(status == 200
                                   ? "the server ignored the requested range"
                                   : "the answer held more than the " + std::to_string(asked) + " bytes asked for");
        if (response.hasTransportError()) {
            // Cut off before the length it announced.
            std::uint64_t announced = asked;
            if (status == 206 && range && range->first)
                announced = *range->last - *range->first + 1;
            else if (const auto length = response.headers.value("Content-Length"))
                announced = static_cast<std::uint64_t>(std::max<std::int64_t>(0, AnswerText::decimal64(*length)));
            return readFailure("the answer held " + std::to_string(held) + " bytes of " + std::to_string(announced));
        }
    }
    if (status == 200) {
        // The whole file instead of a piece: usable only when the piece asked for starts it and holds it all.
        if (start != 0 || held > asked)
            return readFailure("the server ignored the requested range");
        out = std::move(response.body);
        if (answer)
            answer->total.reset();
        return ResultCode::Success;
    }
    if (status == 206) {
        if (!range || !range->first || !range->total)
            return readFailure("the server answered 206 without the range and size of the file");
        const std::uint64_t last = std::min(start + asked, *range->total) - 1;
        if (*range->first != start || *range->last != last)
            return readFailure("the server answered bytes " + std::to_string(*range->first) + "-" +
                               std::to_string(*range->last) + " to a request for bytes " + std::to_string(start) + "-" +
                               std::to_string(last));
        const std::uint64_t expected = last - start + 1;
        if (held != expected)
            return readFailure("the answer held " + std::to_string(held) + " bytes of " + std::to_string(expected));
        out = std::move(response.body);
        if (answer)
            answer->total = range->total;
        return ResultCode::Success;
    }
    if (status == 416 && range && !range->first && range->total <= start) {
        // Nothing at or past the start: the file holds the bytes before it (or fewer, when it shrank).
        out.clear();
        if (answer)
            answer->total = range->total;
        return ResultCode::Success;
    }
    if (status == 416)
        return readFailure("the server refused the range from byte " + std::to_string(start));
    return readFailure("the server answered " + std::to_string(status));
}

int RestStorageServiceAdaptor::get(const std::string& remotePath, BytesPtr dataMemory,
                                   const std::string& applicationType, std::int64_t startPosition,
                                   std::int64_t dataLength, ProgressReceiver* progressDelegate,
                                   std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
                                   std::optional<TimePoint> lastGetDate, RangeAnswer* answer)
{
    // A piece longer than asked is refused while it streams in; the margin leaves room for the
    // error document of a refusal to a short range.
    const std::uint64_t bound = static_cast<std::uint64_t>(std::max<std::int64_t>(0, dataLength)) + kPieceMargin;
    HttpResponse response = sendRangedGet(remotePath, applicationType, startPosition, dataLength, progressDelegate,
                                          targetTotalSize, totalFinishedSize, option, lastGetDate, bound);
    if (const int settled = settledByStatus(response))
        return settled;
    // Cut or stalled after the headers: the transport's own cause is already the detail error.
    if (response.hasTransportError() && !response.tooLong)
        return response.timedOut ? ResultCode::TimedOut : ResultCode::Failure;
    Bytes piece;
    const int result = readPiece(response, startPosition, dataLength, piece, answer);
    if (result != ResultCode::Success)
        return result;
    if (dataMemory)
        *dataMemory = std::move(piece);
    postNotification(response.headers);
    return ResultCode::Success;
}

int RestStorageServiceAdaptor::fetchAnswer(const std::string& path, const OptionsPtr& option,
                                           const std::function<int(std::string_view piece)>& consume)
{
    // The server answers ranges of a listing or search document like file contents, so a large
    // answer is read piece after piece while pieces come back full.
    const std::uint64_t piece = config_ && config_->maxDownloadSize ? config_->maxDownloadSize : kDefaultPiece;
    std::uint64_t received = 0;
    for (std::uint64_t start = 0;; start += piece) {
        Bytes chunk;
        long status = 0;
        // Every piece may use what is left of the answer's budget, so a server that ignores the
        // range and sends the whole document still gets it through while it fits.
        const std::uint64_t budget = settings_.maxAnswerBytes -
                                     std::min<std::uint64_t>(received, settings_.maxAnswerBytes);
        const int result = rangedGet(path, chunk, "folder", static_cast<std::int64_t>(start),
                                     static_cast<std::int64_t>(piece), option, &status,
                                     std::max<std::uint64_t>(budget, 1));
        if (result != ResultCode::Success)
            return result;
        // A range past the end of a document that filled its last piece exactly.
        if (start > 0 && status == 416)
            return ResultCode::Success;
        received += chunk.size();
        if (const int consumed = consume(asText(chunk)); consumed != ResultCode::Success)
            return consumed;
        // Anything but a full partial answer is the whole rest of the document.
        if (status != 206 || chunk.size() != piece)
            return ResultCode::Success;
    }
}

int RestStorageServiceAdaptor::ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option)
{
    // Each piece is parsed as it arrives: the answer itself is never held whole.
    ListingStreamReader reader(settings_.answerNamespace);
    std::optional<XmlError> error;
    bool empty = true;
    const int result = fetchAnswer(path, option, [&](std::string_view piece) {
        empty = empty && piece.empty();
        error = reader.feed(piece);
        return error ? ResultCode::Failure : ResultCode::Success;
    });
    if (result != ResultCode::Success && !error)
        return result;
    if (!error)
        error = empty ? XmlError{XML_ERR_DOCUMENT_EMPTY, "empty document"} : reader.finish();
    if (error) {
        std::cerr << "Listing of " << path << " unreadable: " << error->message << "\n";
        setStorageDetailErr(ErrorValue{XmlDocument::kErrorDomain, error->code});
        return ResultCode::Failure;
    }
    FileInfoList records = reader.takeRecords();
    if (fileInfo)
        fileInfo->insert(fileInfo->end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
    return ResultCode::Success;
}

int RestStorageServiceAdaptor::search(const std::string& path, FileInfoListPtr fileInfo)
{
    // Each piece is read as it arrives; the records wait until the answer is through, so a failed
    // request appends nothing. The answer is UTF-8; the reader works on the bytes as they are.
    FileInfoList records;
    SearchAnswerReader reader(records);
    bool ended = false;
    const int fetched = fetchAnswer(path, nullptr, [&](std::string_view piece) {
        ended = !reader.feed(piece);
        return ended ? ResultCode::Failure : ResultCode::Success;
    });
    if (fetched != ResultCode::Success && !ended)
        return fetched;
    CsvError error;
    const SearchAnswerReader::Outcome outcome = reader.finish(&error);
    if (fileInfo)
        fileInfo->insert(fileInfo->end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
    switch (outcome) {
    case SearchAnswerReader::Outcome::Read:
        return ResultCode::Success;
    case SearchAnswerReader::Outcome::ShortRow:
        return ResultCode::Failure;
    case SearchAnswerReader::Outcome::Unreadable:
        std::cerr << "Search answer unreadable: " << error.message << "\n";
        setStorageDetailErr(ErrorValue{CsvReader::kErrorDomain, error.code, error.message});
        return ResultCode::Failure;
    }
    return ResultCode::Failure;
}

int RestStorageServiceAdaptor::getCurrentPutStatus(const std::string& remotePath, std::uint64_t fileTotalLength,
                                                   const std::string& fileMD5Info, const std::string& applicationType,
                                                   int postOrPut, std::int64_t& uploadedDataSize)
{
    if (applicationType != "file") {
        uploadedDataSize = 0;
        return ResultCode::Success;
    }
    Bytes answer;
    const int result = rangedGet(remotePath + "?md5=" + fileMD5Info, answer, "folder", 0, kStatusQueryLength, nullptr,
                                 nullptr, kStatusAnswerBound);
    if (result != ResultCode::Success)
        return result;
    const auto offset = AnswerText::between(asText(answer), "<offset>", "</offset>");
    uploadedDataSize = offset && !offset->empty() ? std::max<std::int64_t>(0, AnswerText::decimal64(*offset)) : 0;
    return ResultCode::Success;
}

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
    if (fileTotalLength > 0) {
        const std::int64_t last = uploadedDataLength + static_cast<std::int64_t>(pieceLength) - 1;
        request.setHeader("x-qrv-file-write-range", std::to_string(uploadedDataLength) + "-" + std::to_string(last));
    }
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
    const auto permission = option ? option->find("editpermission") : OptionDictionary::iterator{};
    if (!option || permission == option->end() || !permission->second.isText()) {
        request.setHeader("x-qrv-editpermission", "0");
    } else if (const std::string value = permission->second.toText(); value == "0" || value == "1") {
        request.setHeader("x-qrv-editpermission", value);
    }
    makeHeader(request, applicationType);
    request.body = dataMemory ? dataMemory : std::make_shared<const Bytes>();

    // A request on the main thread runs to its end: nothing there could show a stop.
    const HttpResponse response = exchange(std::move(request), kPutSliceSeconds, !onMainThread());
    if (response.cancelled)
        return ResultCode::Cancelled;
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
        if (body.find("</LockFileResult>") != std::string::npos) {
            setErrResponseString(body);
            return ResultCode::Conflict;
        }
        return changeRefusal(response);
    }
    if (status == 416) {
        // The server answers with the length it really holds; 64 bits so files past 2 GiB resume.
        const std::int64_t offset = AnswerText::decimal64(
            response.headers.value("X-Qrv-Offset-In-Database").value_or(""));
        uploadedDataLength = std::max<std::int64_t>(0, offset);
        const int wait = settings_.retryWait->seconds();
        if (!settings_.sleeper->sleep(std::chrono::seconds(wait), requestCancelFlag(), CancelToken::current()))
            return ResultCode::Cancelled;
        return ResultCode::UploadPositionDiffers;
    }
    if (status == 406)
        return ResultCode::NotAcceptable;
    // Not stored, whatever the answer: say which piece met what, since nothing else will.
    const std::string piece = pieceLength == 0
                                  ? std::string("the request")
                                  : "the piece at bytes " + std::to_string(uploadedDataLength) + "-" +
                                        std::to_string(uploadedDataLength + static_cast<std::int64_t>(pieceLength) - 1);
    if (response.hasTransportError())
        setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, ResultCode::Failure,
                                       "sending " + piece + " failed: " + *response.transportError});
    else
        setStorageDetailErr(ErrorValue{kHttpStatusErrorDomain, static_cast<int>(status),
                                       "the server answered " + std::to_string(status) + " to " + piece});
    return ResultCode::Failure;
}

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
    if (response.status == 206 || response.status == 416) // 416: an empty file has no byte 0
        size = contentRangeTotal(response.headers.value("Content-Range").value_or(""));
    else if (response.status == 200) // the range was ignored: the body is the whole file
        size = static_cast<std::int64_t>(response.body.size());
    if (!size)
        return ResultCode::Failure;
    storedSize = *size;
    postNotification(response.headers);
    return ResultCode::Success;
}

} // namespace stowra
