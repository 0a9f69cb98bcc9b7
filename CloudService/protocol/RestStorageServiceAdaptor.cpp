// The request frame: URLs, common headers, the wait, the status mapping and the probe.
#include "CloudService/protocol/RestStorageServiceAdaptor.h"

#include "CloudService/formats/AnswerText.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/records/ResultCode.h"
#include "CloudService/formats/XmlDocument.h"
#include "platform/CurrentNetworkStatus.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/CancelToken.h"
#include "platform/RequestCancelFlag.h"
#include "platform/SystemProxy.h"

namespace stowra {
namespace {

// Wait slice of the probe: a cancel is tested between slices, so it is noticed after about a
// quarter of a second.
constexpr double kProbeSliceSeconds = 0.25;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

RestStorageServiceAdaptor::RestStorageServiceAdaptor(ProtocolSettings settings) : settings_(std::move(settings))
{
    // Settings may arrive with a null pointer in place of the member default; filling it here lets
    // the operations use both helpers without a test.
    if (!settings_.sleeper)
        settings_.sleeper = RetrySleeper::standard();
    if (!settings_.retryWait)
        settings_.retryWait = UploadRetryWait::processWide();
}

RestStorageServiceAdaptor::~RestStorageServiceAdaptor() = default;

void RestStorageServiceAdaptor::initWithConfig(StorageServiceConfigPtr config)
{
    // The configuration is moved into the base class, so from here on it must be read through
    // config_, not through the parameter.
    StorageServiceAdaptor::initWithConfig(std::move(config));
    // A second call starts a fresh session record; whoever still holds the earlier shared pointer
    // keeps the old one.
    headerInfo_ = std::make_shared<httpHeaderInfo>(center());
    if (config_)
        config_->adapterInfo = headerInfo_;
}

NotificationCenter& RestStorageServiceAdaptor::center() const
{
    // The centre is borrowed, not owned: one given in the settings must outlive this adaptor.
    return settings_.notificationCenter ? *settings_.notificationCenter : NotificationCenter::defaultCenter();
}

bool RestStorageServiceAdaptor::reachable() const
{
    return settings_.reachable ? settings_.reachable() : CurrentNetworkStatus::reachable();
}

// Plain concatenation, with no slash added and no escaping, so path must bring its leading slash
// and be encoded already. Without a configuration the result is the bare path.
std::string RestStorageServiceAdaptor::storageUrl(std::string_view path) const
{
    std::string url = config_ && config_->connectUrl ? *config_->connectUrl : std::string();
    url.append(path);
    return url;
}

std::string RestStorageServiceAdaptor::loginUrl(std::string_view path) const
{
    std::string url = config_ ? config_->httpType() : std::string("http");
    url += "://";
    url += config_ && config_->loginIP ? *config_->loginIP : std::string();
    url += ":";
    url += std::to_string(config_ ? config_->loginPort : 0);
    url.append(path);
    return url;
}

void RestStorageServiceAdaptor::applyTransport(HttpRequest& request) const
{
    if (!config_)
        return;
    // A configured proxy wins over the system's. One that is switched on but has an empty host
    // does not count, and the system proxy is then asked if the user follows it.
    if (config_->useProxy && !config_->proxyHost.value_or("").empty()) {
        HttpProxy proxy;
        proxy.host = config_->proxyHost.value_or("");
        proxy.port = config_->proxyPort;
        proxy.user = config_->proxyUser;
        proxy.password = config_->proxyPass;
        request.proxy = std::move(proxy);
    } else if (config_->followSystemProxy) {
        // Asked at each request: the environment or the desktop may have changed since the last
        // (the desktop's answer for a server is kept for a second).
        if (auto system = SystemProxy::forUrl(request.url)) {
            HttpProxy proxy;
            proxy.host = system->host;
            proxy.port = system->port;
            proxy.secure = system->secure;
            if (!system->user.empty())
                proxy.user = system->user;
            if (!system->password.empty())
                proxy.password = system->password;
            request.proxy = std::move(proxy);
        }
    }
    // Plain HTTP has no chain to check; on HTTPS the user's switch decides.
    request.verifyPeer = !config_->useHttps || config_->sslValidate;
    if (config_->caFile && !config_->caFile->empty())
        request.caFile = config_->caFile;
}

void RestStorageServiceAdaptor::makeHeader(HttpRequest& request, const std::string& applicationType) const
{
    request.setHeader("Date", HttpDate::now());
    request.timeoutSeconds = settings_.requestTimeoutSeconds;
    request.setHeader("x-qrv-app-type", applicationType);
    // One copy of the account serves the whole header. Before a session record exists, an empty
    // account and an empty device identifier are sent in its place.
    const AccountInformation account = headerInfo_ ? headerInfo_->acountInfo() : AccountInformation{};
    request.setHeader("Authorization", account.authorization());
    request.setHeader("X-Device-Id", headerInfo_ ? headerInfo_->theNewDeviceId() : std::string());
    if (config_ && config_->osLanguage && !config_->osLanguage->empty())
        request.setHeader("x-locale", *config_->osLanguage);
    // The system proxy is looked up by request.url, so the URL must be set before makeHeader is
    // called.
    applyTransport(request);
    if (config_ && config_->oemUserAgent && !config_->oemUserAgent->empty())
        request.userAgent = *config_->oemUserAgent;
}

HttpResponse RestStorageServiceAdaptor::exchange(HttpRequest request, double sliceSeconds, bool honourCancel,
                                                 bool recordFailure)
{
    // The command's own stop is honoured where the process-wide one is.
    const bool heedShared = honourCancel && CancelToken::sharedStopHeeded();
    HttpResponse response = HttpClient::forThisThread().perform(std::move(request), sliceSeconds,
                                                                heedShared ? &requestCancelFlag() : nullptr,
                                                                honourCancel ? CancelToken::current() : nullptr);
    // Posted before the outcome is looked at, so a cancelled or failed exchange reports it too, as
    // long as the network is reachable.
    if (reachable())
        center().post(kServerAccessCompleted);
    // A cancel is not a connection failure, so it leaves the detail error and this thread's record
    // as they were.
    if (!recordFailure || response.cancelled)
        return response;
    // The transport failure this thread left last; other threads' errors are theirs to keep.
    thread_local struct {
        // Compared with this and not dereferenced. There is one slot per thread, shared by all
        // adaptors used on it, so the latest failure replaces an earlier one.
        const RestStorageServiceAdaptor* adaptor = nullptr;
        ErrorValue error;
    } leftHere;
    if (response.hasTransportError()) {
        leftHere = {this, transportError(response)};
        setStorageDetailErr(leftHere.error);
    } else if (leftHere.adaptor == this) {
        // The server answered: this thread's earlier connection failure no longer explains what
        // follows, unless another error has replaced it meanwhile.
        leftHere.adaptor = nullptr;
        // Example: a time-out is recorded, then the next request is answered with 404. The
        // time-out is cleared here, and the detail error for the 404 is set afterwards by
        // checkResponseStatusCode, so it survives.
        if (storageDetailErr() == leftHere.error)
            setStorageDetailErr(std::nullopt);
    }
    return response;
}

ErrorValue RestStorageServiceAdaptor::transportError(const HttpResponse& response)
{
    return ErrorValue{kCloudServiceErrorDomain, response.certificateRejected ? kCertificateRejectedErrorCode : 2,
                      response.transportError.value_or("")};
}

// Maps the status to a result code, with the body deciding for 400, 401 and 403. Bodies are
// searched as text, not parsed, so a code must appear exactly as written; the open-ended <Code>PE
// matches whatever code begins with PE, such as <Code>PE1</Code>.
int RestStorageServiceAdaptor::checkResponseStatusCode(const HttpResponse& response)
{
    switch (response.status) {
    case 304:
        return ResultCode::NotModified;
    case 400: {
        const std::string body = response.bodyText();
        if (body.empty())
            return ResultCode::UnrecognisedError;
        if (contains(body, "<Code>InvalidArgument</Code>") || contains(body, "<Code>PE"))
            return ResultCode::BadRequest;
        return ResultCode::UnrecognisedError;
    }
    case 401: {
        const std::string body = response.bodyText();
        if (body.empty())
            return ResultCode::UnrecognisedError;
        // A PE code gives the same result below, but this one also announces that the user is
        // disabled.
        if (contains(body, "<Code>Device not authorized</Code>")) {
            postNotificationNameUserDisabled();
            return ResultCode::DeviceNotAuthorised;
        }
        return contains(body, "<Code>PE") ? ResultCode::DeviceNotAuthorised : ResultCode::UnrecognisedError;
    }
    case 403: {
        const std::string body = response.bodyText();
        if (body.empty())
            return ResultCode::UnrecognisedError;
        if (contains(body, "<Code>SuspendAccount</Code>")) {
            postNotificationNameUserDisabled();
            return ResultCode::AccountSuspended;
        }
        return contains(body, "<Code>PE") ? ResultCode::AccountSuspended : ResultCode::UnrecognisedError;
    }
    case 404:
        setStorageDetailErr(ErrorValue{kCloudServiceErrorDomain, 12});
        return ResultCode::NotFound;
    case 410:
        return ResultCode::Gone;
    case 413:
        return ResultCode::TooLarge;
    case 500:
        return ResultCode::ServerError;
    case 507:
        return ResultCode::StorageFull;
    // Statuses such as 200, 409 and 502 end here undecided. simpleGet returns at once on a
    // non-zero code, so this value has to be zero for an answer to be read on.
    default:
        return ResultCode::NotRun;
    }
}

void RestStorageServiceAdaptor::postNotificationNameUserDisabled() { center().post(kUserDisabled); }

int RestStorageServiceAdaptor::connect()
{
    // All other outcomes, a cancel included, are reported as CannotConnect.
    return simpleGet("/Version", "file") == ResultCode::Success ? ResultCode::Success : ResultCode::CannotConnect;
}

int RestStorageServiceAdaptor::simpleGet(const std::string& path, const std::string& applicationType)
{
    HttpRequest request;
    request.method = "GET";
    request.url = storageUrl(path);
    makeHeader(request, applicationType);
    // The storage service reads the probe's range without a unit: "0-1048576".
    request.setHeader("range", "0-" + std::to_string(config_ ? config_->maxDownloadSize : 0));

    const HttpResponse response = exchange(std::move(request), kProbeSliceSeconds);
    if (response.cancelled)
        return ResultCode::Cancelled;
    if (const int mapped = checkResponseStatusCode(response))
        return mapped;
    // Done before the body is judged, so a notice is noticed even when the answer turns out not to
    // be a version document.
    checkNotificationWithVersion(response.headers.value("X-Qrv-Informationseq"));

    const std::string body = response.bodyTextUtf8();
    // The root's name is compared without its prefix and with case: foo:version passes, Version
    // does not. An empty body does not parse and ends as Failure.
    const auto doc = XmlDocument::parse(body);
    if (!doc || std::string_view(reinterpret_cast<const char*>(doc->root()->name)) != "version")
        return ResultCode::Failure;
    // For an answer with a version document, 200 posts the policies and succeeds, 409 falls
    // through to BeingUpdated and 502 to Failure.
    if (!response.hasTransportError() && response.status <= 499 && response.status != 409 && response.status != 404) {
        // Marks the headers as the probe's. The dictionary is a local passed by address, so it
        // must not be kept beyond the call.
        const OptionDictionary probe{{"isConnect", "1"}};
        postNotification(response.headers, &probe);
        return ResultCode::Success;
    }
    return response.status == 409 ? ResultCode::BeingUpdated : ResultCode::Failure;
}

std::optional<std::string> RestStorageServiceAdaptor::beginEnd2Str(std::string_view text, std::string_view beginStr,
                                                                   std::string_view endStr)
{
    return AnswerText::between(text, beginStr, endStr);
}

void RestStorageServiceAdaptor::processXmlNode(const xmlNode* element, std::string_view nodeName,
                                               const std::function<void(const std::string&)>& process)
{
    // process runs at most once, for the first matching direct child. When there is none it is not
    // called, and whatever the caller had set before stays.
    if (auto text = XmlDocument::firstChildText(element, nodeName))
        process(*text);
}

} // namespace stowra
