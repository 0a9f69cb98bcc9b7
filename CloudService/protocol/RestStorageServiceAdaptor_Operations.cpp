// Copy, move and rename, delete, edit permission, publishing and print registration.
#include <vector>

#include "CloudService/formats/AnswerText.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/formats/XmlDocument.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

namespace stowra {
namespace {

// Each operation here changes or registers an item by sending one request that names the item in
// the URL or in x-qrv headers. makeHeader is called last on the request before it goes to
// sendOperation, which handles cancellation and statuses with a fixed meaning. Whatever
// sendOperation leaves open is judged by sendItemChange for deletes and permission changes, and by
// the method itself for copy, move, publishing and printing. Answers with status 409 go through
// shared helpers that read the error code from the body; the read and upload paths use some of
// them too.
constexpr double kOperationSliceSeconds = 0.05;
constexpr double kPrintSliceSeconds = 0.25;
constexpr std::size_t kLongestNormalisedPath = 1024;

// An option without text leaves its header out entirely, whereas publish sends an empty header for
// a missing option.
void addOptionHeader(HttpRequest& request, const OptionsPtr& option, const char* key, const char* header, bool escaped)
{
    if (const auto value = optionText(option, key))
        request.setHeader(header, escaped ? AnswerText::headerEscape(*value) : *value);
}

// Repeated slashes and "." collapsed, ".." resolved, no trailing slash.
std::string standardisedPath(const std::string& path)
{
    // The limit counts bytes, and a path of exactly 1024 is still normalised. A longer one goes
    // out as given, with its dots and double slashes.
    if (path.size() > kLongestNormalisedPath)
        return path;
    const bool absolute = !path.empty() && path.front() == '/';
    // The parts are views into the caller's path, so they are valid only while that string is
    // unchanged; the result is assembled into a string of its own.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        // A ".." removes the part before it: "/a/./b//../c/" becomes "/a/c". At the root of an
        // absolute path it is dropped, so "/../x" becomes "/x". A relative path has no root to
        // stop at, so "../../x" keeps both.
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    // With no parts left, an absolute path comes out as "/" and a relative one such as "a/.." as
    // an empty string.
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.push_back('/');
        out.append(parts[i]);
    }
    return out;
}

} // namespace

// The code is cut out of the text without parsing the body as XML; an answer without the element
// gives no value.
std::optional<std::string> RestStorageServiceAdaptor::conflictCode(const HttpResponse& response)
{
    return AnswerText::between(response.bodyTextUtf8(), "<Code>", "</Code>");
}

// A result of 0 means the code is neither of these two, so callers can test it directly and choose
// their own fallback. A missing code needs no check, because an empty optional equals no string.
int RestStorageServiceAdaptor::copyInProgress(const std::optional<std::string>& code)
{
    if (code == "FileStatusError_isCopySource")
        return ResultCode::IsCopySource;
    if (code == "FileStatusError_isCopyDest")
        return ResultCode::IsCopyDest;
    return 0;
}

// Used where a changed resource must be told apart from other conflicts: cp, mv and put. A code
// that is missing or not recognised ends as Conflict.
int RestStorageServiceAdaptor::changeRefusal(const HttpResponse& response)
{
    const auto code = conflictCode(response);
    if (code == "ResourceChanged")
        return ResultCode::ResourceChanged;
    if (const int copying = copyInProgress(code))
        return copying;
    return ResultCode::Conflict;
}

int RestStorageServiceAdaptor::itemRefusal(const HttpResponse& response)
{
    // A refusal the client does not know still left the item as it was: never report success.
    const int copying = copyInProgress(conflictCode(response));
    return copying ? copying : ResultCode::Conflict;
}

// A return of 0 means only that nothing was settled yet, not that the operation worked. The
// response may still carry a transport error or a refusal, so each caller must check both before
// reporting success. The response is filled in on every path, including the early returns.
int RestStorageServiceAdaptor::sendOperation(HttpRequest request, double sliceSeconds, HttpResponse& response)
{
    response = exchange(std::move(request), sliceSeconds);
    if (response.cancelled)
        return ResultCode::Cancelled;
    if (const int mapped = checkResponseStatusCode(response))
        return mapped;
    checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));
    return 0;
}

int RestStorageServiceAdaptor::sendItemChange(HttpRequest request, bool notFoundFails, HttpResponse& response)
{
    if (const int stopped = sendOperation(std::move(request), kOperationSliceSeconds, response))
        return stopped;
    // This must come before the general test below: 409 is under 500 and would otherwise count as
    // success.
    if (response.status == 409)
        return itemRefusal(response);
    // With notFoundFails unset, a 404 passes as success: for a delete, the item is gone either
    // way. A transport error fails whatever the status says, since a status can arrive before the
    // connection breaks.
    if (response.hasTransportError() || response.status > 499 || (notFoundFails && response.status == 404))
        return ResultCode::Failure;
    return ResultCode::Success;
}

int RestStorageServiceAdaptor::cp(const std::string& destination, const std::string& source,
                                  const std::string& applicationType, int postOrPut, int accessFlag, OptionsPtr option)
{
    // Without an explicit flag the copy does not overwrite, so x-qrv-uptype goes out as "1".
    return cp(destination, source, applicationType, postOrPut, accessFlag, false, std::move(option));
}

int RestStorageServiceAdaptor::cp(const std::string& destination, const std::string& source,
                                  const std::string& applicationType, int postOrPut, int accessFlag, bool overwriteFlag,
                                  OptionsPtr option)
{
    HttpRequest request;
    request.method = "PUT";
    // Only the destination is normalised; the source key in the header below is sent as the caller
    // wrote it, apart from escaping.
    request.url = storageUrl(standardisedPath(destination));
    // Keys in header values travel escaped like the move source: plain ASCII, and a "%" in a name
    // cannot be read as an escape by the server.
    request.setHeader("x-qrv-copy-src", AnswerText::headerEscape(source));
    request.setHeader("x-qrv-editpermission", std::to_string(accessFlag));
    request.setHeader("x-qrv-uptype", overwriteFlag ? "0" : "1");
    addOptionHeader(request, option, "ownername", "x-qrv-ownername", true);
    addOptionHeader(request, option, "creationdate", "x-qrv-creationdate", false);
    addOptionHeader(request, option, "owner", "x-qrv-owner", false);
    addOptionHeader(request, option, "author", "x-qrv-author", false);
    addOptionHeader(request, option, "authorname", "x-qrv-authorname", true);
    request.setHeader("x-qrv-modifydate", HttpDate::now());
    makeHeader(request, applicationType);

    HttpResponse response;
    if (const int stopped = sendOperation(std::move(request), kOperationSliceSeconds, response))
        return stopped;
    const long status = response.status;
    // 400 and 404 are named because the limit of 499 alone would let them through as success; 409
    // is kept out so that its code can be read below.
    if (!response.hasTransportError() && status <= 499 && status != 409 && status != 400 && status != 404) {
        postNotification(response.headers);
        return ResultCode::Success;
    }
    return status == 409 ? changeRefusal(response) : ResultCode::Failure;
}

int RestStorageServiceAdaptor::mv(const std::string& destination, const std::string& source,
                                  const std::string& applicationType, int postOrPut, int accessFlag, bool overwriteFlag,
                                  OptionsPtr option)
{
    HttpRequest request;
    request.method = "PUT";
    request.url = storageUrl(destination);
    addOptionHeader(request, option, "author", "x-qrv-author", false);
    addOptionHeader(request, option, "authorname", "x-qrv-authorname", true);
    request.setHeader("x-qrv-uptype", overwriteFlag ? "0" : "1");
    request.setHeader("x-qrv-editpermission", std::to_string(accessFlag));
    request.setHeader("x-qrv-modifydate", HttpDate::now());
    // The header name tells the server which kind of move this is: "file" uses the move header,
    // and every other type is sent as a folder rename.
    request.setHeader(applicationType == "file" ? "x-qrv-move-src" : "x-qrv-folder-rename-src",
                      AnswerText::headerEscape(source));
    makeHeader(request, applicationType);

    HttpResponse response;
    if (const int stopped = sendOperation(std::move(request), kOperationSliceSeconds, response))
        return stopped;
    const long status = response.status;
    if (!response.hasTransportError() && status <= 499 && status != 409) {
        postNotification(response.headers);
        return ResultCode::Success;
    }
    return status == 409 ? changeRefusal(response) : ResultCode::Failure;
}

int RestStorageServiceAdaptor::rm(const std::string& remotePath, const std::string& applicationType)
{
    HttpRequest request;
    request.method = "DELETE";
    request.url = storageUrl(remotePath);
    makeHeader(request, applicationType);

    HttpResponse response;
    // Passing false makes a 404 count as deleted, so repeating a delete does not fail on that
    // status.
    const int result = sendItemChange(std::move(request), false, response);
    if (result == ResultCode::Success)
        postNotification(response.headers);
    return result;
}

int RestStorageServiceAdaptor::chmod(const std::string& remotePath, const std::string& applicationType, int postOrPut,
                                     int accessFlag)
{
    HttpRequest request;
    request.method = "PUT";
    request.url = storageUrl(remotePath);
    request.setHeader("x-qrv-editpermission", std::to_string(accessFlag));
    makeHeader(request, applicationType);

    HttpResponse response;
    // Passing true makes a 404 a failure, as there is no item whose permission could have changed.
    return sendItemChange(std::move(request), true, response);
}

int RestStorageServiceAdaptor::publish(const std::string& remotePath, const std::string& applicationType,
                                       OptionsPtr option, BytesPtr resData)
{
    HttpRequest request;
    request.method = "POST";
    // The URL is the same for every item, so the file to publish is named in x-qrv-makeurl-file.
    request.url = storageUrl("/MAKEURL");
    request.setHeader("x-qrv-makeurl-valid-day", optionText(option, "period").value_or(""));
    request.setHeader("x-qrv-makeurl-download-limit", optionText(option, "times").value_or(""));
    request.setHeader("x-qrv-makeurl-needpass", optionText(option, "needPassword").value_or(""));
    request.setHeader("x-qrv-makeurl-folder", "");
    request.setHeader("x-qrv-makeurl-file", AnswerText::headerEscape(remotePath));
    makeHeader(request, applicationType);

    HttpResponse response;
    if (const int stopped = sendOperation(std::move(request), kOperationSliceSeconds, response))
        return stopped;
    if (!response.hasTransportError() && response.status == 200) {
        postNotification(response.headers);
        if (resData) {
            const std::string body = response.bodyTextUtf8();
            // The answer is appended, so bytes already in resData stay in front of it.
            resData->insert(resData->end(), body.begin(), body.end());
        }
        return ResultCode::Success;
    }
    // A copy in progress is returned without an alert; any other 409 goes on to the message below.
    if (response.status == 409) {
        if (const int copying = copyInProgress(conflictCode(response)))
            return copying;
    }
    std::optional<std::string> title;
    if (response.status == 503)
        title = L("word_other_error");
    std::optional<std::string> message;
    if (const auto doc = XmlDocument::parse(response.bodyTextUtf8()))
        message = XmlDocument::firstChildText(doc->root(), "Message");
    // The general text is used only when there is neither title nor server message. A 503 without
    // a Message element shows the title alone, while a 500 with an unreadable body shows the
    // general text.
    if (!title && !message)
        message = L("message_can_not_link_create");
    AlertView::alertWithTitle(title, message);
    return ResultCode::Failure;
}

int RestStorageServiceAdaptor::netPrint(const std::string& path, const std::string& password, const std::string& day,
                                        std::optional<std::string>& outputMessage,
                                        std::optional<std::string>& outputMessage2)
{
    HttpRequest request;
    request.method = "POST";
    request.url = storageUrl("/NETPRINT");
    request.setHeader("x-qrv-netprint-file", AnswerText::headerEscape(path));
    request.setHeader("x-qrv-netprint-password", password);
    request.setHeader("x-qrv-netprint-keepday", day);
    makeHeader(request, "file");

    HttpResponse response;
    if (const int stopped = sendOperation(std::move(request), kPrintSliceSeconds, response))
        return stopped;

    // The body is read before the status is judged, so the caller gets the server's texts for
    // refusals as well. An unreadable body is a failure even with status 200, and then both
    // outputs keep their earlier values.
    const auto doc = XmlDocument::parse(response.bodyTextUtf8());
    if (!doc)
        return ResultCode::Failure;
    const xmlNodePtr resultInfo = XmlDocument::firstChild(doc->root(), "ResultInfo");
    // Once the body parses, both outputs hold a value, empty when the element is missing.
    outputMessage = XmlDocument::firstChildText(resultInfo, "detail").value_or("");
    outputMessage2 = XmlDocument::firstChildText(resultInfo, "faultdetail").value_or("");

    if (response.status == 409) {
        const int copying = copyInProgress(conflictCode(response));
        // An unrecognised 409 means BeingUpdated here, as in settledByStatus, and not Conflict as
        // for copy and move.
        return copying ? copying : ResultCode::BeingUpdated;
    }
    // Only 200 counts as registered; another status such as 201 or 404 is a failure here.
    return !response.hasTransportError() && response.status == 200 ? ResultCode::Success : ResultCode::Failure;
}

} // namespace stowra
