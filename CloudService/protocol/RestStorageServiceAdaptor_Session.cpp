// Sign-in and password change against the login server, the policy headers and server notices.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CloudService/formats/AnswerText.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/protocol/PolicyHeaderTable.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/protocol/RestStorageServiceAdaptor.h"
#include "CloudService/formats/XmlDocument.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "platform/RequestCancelFlag.h"

namespace stowra {
namespace {

// Signs a user in and changes the password through one shared exchange, and turns response headers
// and server notices into notifications. The two operations each build a request with loginRequest
// and pass loginExchange a lambda that reads the answer, while refusals whose error code must be
// confirmed go to loginFailure. A login answer also fills headerInfo_, from which changePassword
// later takes the user key and device identifier. A new notice version on an answer leads to a
// nested fetch of its text, and the version file, guarded by noticeMutex_, keeps a notice already
// shown from being posted again.
constexpr double kLoginSliceSeconds = 0.05;
constexpr double kNoticeSliceSeconds = 0.05;

std::string lowerCased(std::string_view text)
{
    std::string out(text);
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a plain char can hold for bytes above 127.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The login server's error answer: the texts of the root's "Code", "Message" and "RequestId".
std::map<std::string, std::string> readErrorAnswer(const std::string& body)
{
    std::map<std::string, std::string> fields;
    // An empty or unparsable body gives an empty map, so the caller sees a missing code instead of
    // a separate error.
    if (body.empty())
        return fields;
    const auto doc = XmlDocument::parse(body);
    if (!doc)
        return fields;
    std::string scratch;
    // Only direct children of the root count, and when an element is repeated the last one wins.
    for (xmlNodePtr child = doc->root()->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string_view name = XmlDocument::qualifiedName(child, scratch);
        if (name == "Code" || name == "Message" || name == "RequestId")
            fields[std::string(name)] = XmlDocument::text(child);
    }
    return fields;
}

} // namespace

// Authorization here is the application's value from the settings, not the signed-in account's.
// The caller's headers follow the common ones, and x-locale is sent only when a non-empty language
// is configured.
HttpRequest RestStorageServiceAdaptor::loginRequest(
    const std::string& path, std::initializer_list<std::pair<const char*, std::string>> headers) const
{
    HttpRequest request;
    request.method = "GET";
    request.url = loginUrl(path);
    request.timeoutSeconds = settings_.loginTimeoutSeconds;
    applyTransport(request);
    request.setHeader("Date", HttpDate::now());
    request.setHeader("Authorization", settings_.applicationAuthorization);
    for (const auto& [name, value] : headers)
        request.setHeader(name, value);
    if (config_ && config_->osLanguage && !config_->osLanguage->empty())
        request.setHeader("x-locale", *config_->osLanguage);
    return request;
}

// Sorts the outcome in a fixed order: cancellation, unmapped statuses, mapped results that pass
// straight through, and last the refusals for loginFailure. readAnswer runs on this thread before
// the return, at most once.
int RestStorageServiceAdaptor::loginExchange(HttpRequest request, const OptionsPtr& inputOption,
                                             const std::function<int(const HttpResponse&)>& readAnswer)
{
    const HttpResponse response = exchange(std::move(request), kLoginSliceSeconds);
    if (response.cancelled)
        return ResultCode::Cancelled;
    const int mapped = checkResponseStatusCode(response);
    // NotRun means that the status check found no known result, not that the request succeeded. A
    // 400 is kept out even then, so that loginFailure can read its error code.
    if (response.status != 400 && mapped == ResultCode::NotRun) {
        // The result is dropped, so a failed notice fetch does not decide the result of this
        // operation. When the version is new, the fetch runs here and the caller waits for it too.
        checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));
        if (response.hasTransportError()) {
            setStorageDetailErr(transportError(response));
            return ResultCode::Failure;
        }
        return readAnswer(response);
    }
    // These two results are held back because loginFailure must confirm them against the code in
    // the body.
    if (response.status != 400 && mapped != ResultCode::DeviceNotAuthorised && mapped != ResultCode::AccountSuspended)
        return mapped;
    return loginFailure(response, mapped, inputOption);
}

int RestStorageServiceAdaptor::login(const std::string& credentials, OptionsPtr information, OptionsPtr inputOption)
{
    const auto parts = CredentialsText::parse(credentials);
    if (!parts)
        return ResultCode::Failure;
    // Named references rather than a structured binding: the lambda below captures two of them.
    const std::string& companyCode = (*parts)[0];
    const std::string& userName = (*parts)[1];
    const std::string& password = (*parts)[2];
    const std::string& deviceId = (*parts)[3];

    // The user name becomes part of the URL path and is percent-escaped for that; the other three
    // parts travel as headers.
    HttpRequest request = loginRequest(
        "/Storage9/ZULPrivateStorage/account/" + AnswerText::percentEscape(userName),
        {{"KigyoCode", companyCode}, {"UserPassWord", password}, {"X-Device-Id", deviceId}});
    // The lambda holds references into parts, so it must finish before login returns;
    // loginExchange calls it synchronously.
    return loginExchange(std::move(request), inputOption, [&](const HttpResponse& response) {
        const auto doc = XmlDocument::parse(response.bodyTextUtf8());
        if (!doc) {
            setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, 3, "the login answer is not an XML document"});
            return ResultCode::Failure;
        }
        AccountInformation account;
        account.xmlElement2Entity(doc->root());
        // These values go into the headers and URLs of every later request: a CR or LF there
        // would split the request, so such an answer is refused before the session keeps it.
        if (const auto field = account.fieldWithControlCharacter()) {
            setStorageDetailErr(
                ErrorValue{kCloudServiceErrorDomain, 3, "the login answer's " + *field + " holds a control character"});
            return ResultCode::Failure;
        }
        headerInfo_->setTheNewDeviceId(deviceId);
        // The identifier comes from the credentials, not from the answer. It must be set before
        // the next line, because setAcountInfo takes the account by value and later changes would
        // not reach the session.
        account.UserId = userName;
        headerInfo_->setAcountInfo(account);
        if (!account.validateCheck()) {
            setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, 3, "the login answer lacks account identifiers"});
            return ResultCode::Failure;
        }
        // The caller may pass null when it does not want the details. Fields the server left out
        // become empty strings, so each key below exists after a successful login.
        if (information) {
            (*information)["Information"] = account.Information.value_or("");
            (*information)["SpaceSize"] = account.SpaceSize.value_or("");
            (*information)["UsedSpaceSize"] = account.UsedSpaceSize.value_or("");
            (*information)["UserName"] = account.UserName.value_or("");
            (*information)["UserKey"] = account.UserKey.value_or("");
            (*information)["KigyoID"] = account.KigyoID.value_or("");
            (*information)["Authorization"] = account.authorization();
        }
        // The marker goes into a copy of the answer's headers. postNotification looks for it and,
        // when isPressButtonLogin is set, lets the otherwise withheld names through.
        HttpHeaders headers = response.headers;
        headers.add("isLogin", "isLogin");
        postNotification(headers);
        return ResultCode::Success;
    });
}

// Confirms a refusal by pairing the status with the body's code: 400 needs PE001, a suspended
// account PE006 and an unauthorised device PE005. A mismatch gives UnrecognisedError; for example,
// DeviceNotAuthorised with PE006 ends there and posts nothing.
int RestStorageServiceAdaptor::loginFailure(const HttpResponse& response, int mapped, const OptionsPtr& inputOption)
{
    // An automatic sign-in at start-up stays quiet: the login window asks the user instead.
    if (optionText(inputOption, "isAutoLogin") == "1")
        return ResultCode::UnrecognisedError;
    const std::string body = response.bodyTextUtf8();
    if (body.empty())
        return ResultCode::UnrecognisedError;
    const auto fields = readErrorAnswer(body);
    const auto code = fields.find("Code");
    // A missing code becomes an empty string, which matches none of the codes below.
    const std::string c = code == fields.end() ? std::string() : code->second;
    if (response.status == 400 && c == "PE001")
        return ResultCode::BadRequest;
    if (mapped == ResultCode::AccountSuspended) {
        if (c != "PE006")
            return ResultCode::UnrecognisedError;
        postNotificationNameUserDisabled();
        return ResultCode::AccountSuspended;
    }
    if (mapped == ResultCode::DeviceNotAuthorised) {
        if (c != "PE005")
            return ResultCode::UnrecognisedError;
        postNotificationNameUserDisabled();
        return ResultCode::DeviceNotAuthorised;
    }
    return ResultCode::UnrecognisedError;
}

// Takes the same four-part text as login but reads only the last two parts, here the current and
// the new password. The account and device come from the session, so a login has to come first;
// with no UserKey the path ends right after "changepassword/".
int RestStorageServiceAdaptor::changePassword(const std::string& credentials, OptionsPtr information)
{
    const auto parts = CredentialsText::parse(credentials);
    if (!parts)
        return ResultCode::Failure;
    const std::string& currentPassword = (*parts)[2];
    const std::string& newPassword = (*parts)[3];

    HttpRequest request = loginRequest("/Storage9/ZULPrivateStorage/changepassword/" +
                                           headerInfo_->acountInfo().UserKey.value_or(""),
                                       {{"x-tke-newpassword", newPassword},
                                        {"x-tke-password", currentPassword},
                                        {"X-Device-Id", headerInfo_->theNewDeviceId()}});
    return loginExchange(std::move(request), nullptr, [&](const HttpResponse& response) {
        const std::string body = response.bodyTextUtf8();
        // The body is tested before the status, so an XML answer counts as a refusal even with
        // status 200.
        if (const auto doc = XmlDocument::parse(body)) {
            // Any XML answer is the server's refusal; its message is for the user.
            const auto message = XmlDocument::firstChildText(doc->root(), "Message");
            AlertView::alertWithTitle(L("word_password_change_failed"), message);
            setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, 13});
            return ResultCode::PasswordChangeRefused;
        }
        // Only a body that does not parse as XML gets here, so success needs both that and a 200.
        if (response.status == 200)
            return ResultCode::Success;
        AlertView::alertWithTitle(L("word_password_change_failed"), std::nullopt);
        return ResultCode::Failure;
    });
}

// Walks the policy table rather than the headers, so notifications go out in table order and a
// header without a row is ignored.
void RestStorageServiceAdaptor::postNotification(const HttpHeaders& headers, const OptionDictionary* option)
{
    // Without this return, an answer with no headers at all would still post the defaulted row.
    if (headers.empty())
        return;
    const auto& all = headers.all();
    bool keepOfflineNames = false;
    if (config_ && config_->isPressButtonLogin) {
        for (const auto& [name, value] : all)
            keepOfflineNames = keepOfflineNames || name == "isLogin";
    }
    const auto withheld = PolicyHeaderTable::withheldNames();
    // Lower-cased names to values; the first of two names that differ only in case wins.
    std::map<std::string, std::string, std::less<>> byName;
    for (const auto& [name, value] : all) {
        if (!keepOfflineNames && std::find(withheld.begin(), withheld.end(), name) != withheld.end())
            continue;
        byName.emplace(lowerCased(name), value);
    }
    // A probe must not announce the default: only a header that was really received is posted for
    // it.
    const bool isProbe = option && option->contains("isConnect") && option->at("isConnect").toText() == "1";
    const StorageServiceAdaptor* sender = this;
    for (const PolicyHeaderRow& row : PolicyHeaderTable::rows()) {
        std::string value;
        if (const auto found = byName.find(lowerCased(row.header)); found != byName.end()) {
            value = found->second;
        } else if (row.header == PolicyHeaderTable::kDefaultedHeader && !isProbe) {
            value = std::string(PolicyHeaderTable::kDefaultedValue);
        } else {
            // A missing header posts nothing, so observers keep whatever they last learned.
            continue;
        }
        center().post(std::string(row.notification), sender, OptionDictionary{{std::string(row.valueKey), value}});
    }
}

// Returns the file's bytes untrimmed, so a trailing newline would make the version count as
// different. A file that cannot be opened gives nullopt.
std::optional<std::string> RestStorageServiceAdaptor::readNoticeVersion() const
{
    std::lock_guard lock(noticeMutex_);
    std::ifstream in(settings_.noticeVersionFile, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Failures are swallowed: the old version then stays on file, and the notice is fetched and posted
// again at a later answer.
void RestStorageServiceAdaptor::writeNoticeVersion(const std::string& version) const
{
    std::lock_guard lock(noticeMutex_);
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path file(settings_.noticeVersionFile);
    if (file.empty())
        return;
    fs::create_directories(file.parent_path(), ignored);
    // Written beside and renamed, so a crash never leaves half a version behind.
    const fs::path temporary = file.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename, which Windows can refuse for a file
        // that is still open.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << version;
        // A failed write stops here, so the previous version file is not replaced by an incomplete
        // one.
        if (!out.flush())
            return;
    }
    fs::rename(temporary, file, ignored);
}

int RestStorageServiceAdaptor::checkNotificationWithVersion(const std::optional<std::string>& version)
{
    if (!version)
        return ResultCode::Success;
    // An empty optional is unequal to any string, so with no stored version each version counts as
    // new.
    if (readNoticeVersion() == *version)
        return ResultCode::Success;
    const auto text = getNotificationTextWithVersion(version);
    // The version is not recorded after a failed fetch, so the next answer that carries it tries
    // again.
    if (!text)
        return ResultCode::Success;
    const StorageServiceAdaptor* sender = this;
    // Posting comes before recording: a crash between the two shows the notice twice rather than
    // losing it.
    center().post(kNoticeChanged, sender, OptionDictionary{{"Information", *text}});
    writeNoticeVersion(*version);
    return ResultCode::Success;
}

std::optional<std::string> RestStorageServiceAdaptor::getNotificationTextWithVersion(
    const std::optional<std::string>& version)
{
    if (!version)
        return std::nullopt;
    // An empty version needs no request. The empty text still counts as a notice, so
    // checkNotificationWithVersion posts it and records the empty version.
    if (version->empty())
        return std::string();

    HttpRequest request;
    request.method = "GET";
    request.url = loginUrl("/Storage9/ZULPrivateStorage/information/" + *version);
    makeHeader(request, "");
    // The notice is fetched whole before a stop is looked at, so it runs without the cancel flag.
    const HttpResponse response = exchange(std::move(request), kNoticeSliceSeconds, false, false);
    // Reads and clears the flag in one step, so a stop seen here drops the notice and is used up.
    if (requestCancelFlag().exchange(false))
        return std::nullopt;
    const int mapped = checkResponseStatusCode(response);
    // NotRun alone does not prove success, so a 200 is required as well.
    if (response.status == 400 || mapped != ResultCode::NotRun || response.hasTransportError() ||
        response.status != 200)
        return std::nullopt;
    const auto doc = XmlDocument::parse(response.bodyTextUtf8());
    if (!doc)
        return std::nullopt;
    const auto nodes = doc->select("/AccountInformationResult/Information", {});
    // Exactly one Information element is accepted; none or several count as no notice.
    if (!nodes || nodes->size() != 1)
        return std::nullopt;
    return XmlDocument::text((*nodes)[0]);
}

} // namespace stowra
