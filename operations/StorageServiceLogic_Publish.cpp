// Publishing as a web link, print registration and the list of registrations.
#include <charconv>

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/XmlDocument.h"
#include "CloudService/records/NetPrintInfo.h"
#include "CloudService/records/ResultCode.h"
#include "operations/AlertTable.h"
#include "operations/FailureCause.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"
#include "platform/AlertView.h"
#include "platform/LocalizedStrings.h"

namespace stowra {
namespace {

// A result without a row, Success among them, falls to the last argument and shows nothing.
const AlertTable& publishAlerts()
{
    static const AlertTable table(
        {
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::IsCopySource}, OperationAlert::title("FileCopySourceErrorMessage")},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::none());
    return table;
}

// The print result text goes in as the message of the rows that show it.
const AlertTable& netPrintAlerts()
{
    // Here the last argument is a real alert, so each result without a row, Success included, gets
    // the print result title. Results that must stay silent therefore need a row of their own with
    // none().
    static const AlertTable table(
        {
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::Cancelled, ResultCode::NotModified, ResultCode::NotFound, ResultCode::DeviceNotAuthorised},
             OperationAlert::none()},
            {{ResultCode::IsCopySource}, OperationAlert::title("FileCopySourceErrorMessage")},
            {{ResultCode::IsCopyDest}, OperationAlert::title("FileCopyDestErrorMessage")},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("word_netprint_result", ""));
    return table;
}

// The answer namespace of the storage server; its host is a setting, its path is fixed.
bool inAnswerNamespace(xmlNodePtr node)
{
    // An element may have no namespace at all, so both pointers are tested before the text is
    // read.
    if (!node->ns || !node->ns->href)
        return false;
    const std::string href = reinterpret_cast<const char*>(node->ns->href);
    const std::string path = "/xml/2010-07-07";
    return href.rfind("http://", 0) == 0 && href.size() > path.size() &&
           href.compare(href.size() - path.size(), path.size(), path) == 0;
}

void collectFileInfo(xmlNodePtr node, StorageServiceLogic::NetPrintList& list)
{
    // Walks the tree depth first and appends matches in document order, also looking inside an
    // element that matched. The node passed in is not tested itself, so the caller has to check
    // the root.
    for (xmlNodePtr child : XmlDocument::childElements(node)) {
        if (XmlDocument::localName(child) == "FileInfo" && inAnswerNamespace(child)) {
            auto info = std::make_shared<NetPrintInfo>();
            info->xmlElement2Entity(child);
            list.push_back(info);
        }
        collectFileInfo(child, list);
    }
}

// Text of the first element child of that name, prefix aside, or none.
std::optional<std::string> childText(xmlNodePtr node, std::string_view name)
{
    // Only direct children are searched, and the first match ends the search; a deeper or later
    // element of the same name is not seen.
    for (xmlNodePtr child : XmlDocument::childElements(node))
        if (XmlDocument::localName(child) == name)
            return XmlDocument::text(child);
    return std::nullopt;
}

std::optional<long long> integerOf(const std::string& text)
{
    long long value = 0;
    // The number must fill the whole text. "-2" gives -2, while "12a", " 1", "+5", an empty text
    // and a value too large for long long give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

OptionDictionary StorageServiceLogic::parsePublishXMLData(const Bytes& data)
{
    OptionDictionary values;
    auto document = XmlDocument::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // An unreadable answer and one without the expected elements both give an empty dictionary, so
    // the caller sees no separate error.
    if (!document)
        return values;
    const std::pair<const char*, const char*> fields[] = {
        {"valid-day", "validDay"}, {"download-key", "downloadUrl"}, {"download-password", "downloadPassword"}};
    // Element names are translated to the keys the callers read, for example "download-key" to
    // "downloadUrl". A missing element leaves its key out instead of storing an empty text.
    for (const auto& [element, key] : fields)
        if (auto text = childText(document->root(), element))
            values[key] = *text;
    return values;
}

void StorageServiceLogic::publishFile(const std::string& file, std::uint32_t period, std::uint32_t times,
                                      bool needPassword, DictionaryCallback comple)
{
    // The arguments are captured by copy because the job must not depend on references to the
    // caller's strings.
    OperationFrame::submit([=, comple = std::move(comple)] {
        auto command = CommandFactory::makePublishCommand(std::nullopt, file);
        command->applicationType = "";
        // The dictionary is optional, so it has to exist before the reference below is taken.
        if (!command->inputParameter->cmdOption)
            command->inputParameter->cmdOption = makeOptions();
        auto& options = *command->inputParameter->cmdOption;
        // Both counts are sent as signed 32-bit numbers, so values up to 2147483647 keep their
        // sign and 4294967295 goes out as "-1".
        options["period"] = std::to_string(static_cast<std::int32_t>(period));
        options["times"] = std::to_string(static_cast<std::int32_t>(times));
        options["needPassword"] = needPassword ? "1" : "0";
        const int result = OperationFrame::run(command);

        OptionDictionary values;
        const auto& answer = command->outputParameter->memoryData;
        // Values are filled only for a successful answer with content; otherwise comple receives
        // an empty dictionary. The period comes from the request, not from the answer, and is set
        // after parsing.
        if (result == ResultCode::Success && answer && !answer->empty()) {
            values = parsePublishXMLData(*answer);
            values["period"] = std::to_string(static_cast<std::int32_t>(period));
        }
        publishAlerts().post(result);
        OperationFrame::callBack([&] { comple(result, values); });
    });
}

std::string StorageServiceLogic::netPrintResultText(const std::optional<std::string>& outputMessage,
                                                    const std::optional<std::string>& outputMessage2)
{
    const std::string code = outputMessage.value_or("");
    // For "-1", a text sent by the server wins over the local message, so this test must stay
    // ahead of the fixed texts below.
    if (code == "-1" && outputMessage2 && !outputMessage2->empty())
        return *outputMessage2;
    const auto number = integerOf(code);
    // The success text covers zero and above as well as a missing, empty or non-numeric code. What
    // passes this line is a negative number.
    if (!number || *number >= 0)
        return L("message_file_print_login_success");
    // From here the code is compared as text, not as a number: "-2" finds its message, while "-5"
    // or "-02" drops to the fallback at the end.
    if (code == "-1")
        return L("message_can_not_login_print_for_sever_access_error");
    if (code == "-2")
        return L("message_can_not_plan_for_big_file_size");
    if (code == "-3")
        return L("message_can_not_plan_for_not_existed_file");
    if (code == "-4")
        return L("message_can_not_plan_for_max_plans");
    return LocalizedStrings::fill("Unknown type: %@", code);
}

void StorageServiceLogic::netPrint(const std::string& file, const std::string& password, const std::string& day,
                                   ResultCallback comple)
{
    OperationFrame::submit([=, comple = std::move(comple)] {
        auto command = CommandFactory::makeNetPrintCommand(file, password, day);
        const int result = OperationFrame::run(command);
        const auto& answer = command->outputParameter->cmdOption;
        const std::string text = netPrintResultText(optionText(answer, "outputMessage"),
                                                    optionText(answer, "outputMessage2"));
        // The table's default row is recognised by its kind and title, and its empty message is
        // replaced by the text worked out above. If the title key changes in netPrintAlerts, it
        // must change here too, or the alert is posted without that text.
        const OperationAlert& alert = netPrintAlerts().forResult(result);
        if (alert.kind == OperationAlert::Kind::TitleMessage && alert.titleKey == "word_netprint_result")
            AlertView::alertWithTitle(L("word_netprint_result"), text);
        else
            alert.post(FailureCause::alertSuffix(result));
        OperationFrame::callBack([&] { comple(result); });
    });
}

void StorageServiceLogic::getNetPrintInfo(NetPrintListCallback comple)
{
    OperationFrame::submit([comple = std::move(comple)] {
        auto data = makeBytes();
        auto command = CommandFactory::makeGetCommand(std::nullopt, std::string("/NETPRINT"), data);
        // Not "file": the download cache must not answer for the registration list.
        command->applicationType = L("menu_file_netprint");
        // Not const, because a request that succeeded can still turn into Failure when its answer
        // is unusable.
        int result = OperationFrame::run(command);
        std::shared_ptr<NetPrintList> list;
        // The command's own output buffer is preferred; the buffer handed to the command is the
        // fallback when there is none.
        const auto& answer = command->outputParameter->memoryData ? command->outputParameter->memoryData : data;
        if (result == ResultCode::Success) {
            // An empty answer is not given to the parser but treated like an unreadable one, and
            // both end as Failure.
            auto document = answer->empty() ? std::nullopt
                                            : XmlDocument::parse(std::string_view(
                                                  reinterpret_cast<const char*>(answer->data()), answer->size()));
            if (!document) {
                result = ResultCode::Failure;
            } else if (auto fault = childText(document->root(), "faultString"); fault && !fault->empty()) {
                // The server can report a fault inside the body of a successful request. Its text
                // is shown as the alert title, and the caller gets Failure with a null list. An
                // empty fault text is ignored.
                AlertView::alertWithTitle(*fault);
                result = ResultCode::Failure;
            } else {
                // Created only once the answer has proved usable, so a null list means failure and
                // an empty one means no registrations.
                list = std::make_shared<NetPrintList>();
                // collectFileInfo looks only below the node it is given, so an answer whose root
                // is itself a single entry is picked up here.
                if (inAnswerNamespace(document->root()) && XmlDocument::localName(document->root()) == "FileInfo") {
                    auto info = std::make_shared<NetPrintInfo>();
                    info->xmlElement2Entity(document->root());
                    list->push_back(info);
                }
                collectFileInfo(document->root(), *list);
            }
        }
        OperationFrame::callBack([&] { comple(result, list); });
    });
}

} // namespace stowra
