/*
 * Carries one command line from its arguments to an exit status. run() answers a bad command line,
 * help and version by itself; the rest goes to runParsed(), which installs the process-wide queue
 * and presenters before it builds the session and commands. There, config stores its options and
 * ends, other commands run under temporary overrides, and those that sign in are wrapped in a
 * login and a logout that both wait on the session. Each return of runParsed() goes through
 * report(), which settles exit status, message and output form.
 */
#include "cli/CliApplication.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "cli/CliAlertPresenter.h"
#include "cli/CliArgumentParser.h"
#include "cli/CliCommandTable.h"
#include "cli/CliCommands.h"
#include "cli/CliConfiguration.h"
#include "cli/CliJson.h"
#include "cli/CliInterrupt.h"
#include "cli/CliMessages.h"
#include "cli/CliReport.h"
#include "cli/CliSession.h"
#include "cli/ExitStatus.h"
#include "cli/PasswordSource.h"
#include "cli/ProgressLine.h"
#include "cli/TerminalQuestionPresenter.h"
#include "cli/TerminalText.h"
#include "CloudService/records/ResultCode.h"
#include "operations/FailureCause.h"
#include "operations/StorageServiceLogic.h"
#include "operations/TransferSlots.h"
#include "platform/AlertView.h"
#include "platform/QuestionView.h"
#include "platform/RunLoopMainQueue.h"

namespace stowra {

using json = nlohmann::json;

namespace {

std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Looks at the raw arguments because a failed parse yields no options to ask. Words after "--" are
// plain arguments, so "put -- --json" does not select JSON.
bool wantsJson(const std::vector<std::string>& arguments)
{
    for (const auto& argument : arguments) {
        if (argument == "--")
            return false;
        if (argument == "--json")
            return true;
    }
    return false;
}

void printJson(const json& document)
{
    // With the default handler dump() throws on text that is not valid UTF-8, such as an odd file
    // name; replace puts U+FFFD there, so the document still comes out.
    std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usageFailure(bool json, const std::string& message)
{
    if (json) {
        // The parameter json hides the type alias in this function; the braces become an object
        // through printJson's parameter type.
        printJson({{"version", CliJson::kVersion},
                   {"ok", false},
                   {"result", nullptr},
                   {"exitStatus", ExitStatus::Usage},
                   {"message", message}});
    } else {
        std::fprintf(stderr, "stowra-cli: %s\n(stowra-cli --help shows the usage)\n",
                     TerminalText::lines(message).c_str());
    }
    return ExitStatus::Usage;
}

} // namespace

int CliApplication::main(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    try {
        return run(arguments);
    } catch (const std::exception& error) {
        // Nothing below throws on purpose; this only keeps a surprise from ending without a word.
        std::fprintf(stderr, "stowra-cli: internal error: %s\n", error.what());
        return ExitStatus::GeneralFailure;
    }
}

int CliApplication::run(const std::vector<std::string>& arguments)
{
    CliParseResult parsed = CliArgumentParser::parse(arguments);
    if (!parsed.options)
        return usageFailure(wantsJson(arguments), parsed.error);
    const CliOptions& options = *parsed.options;
    if (options.help) {
        std::fputs(CliCommandTable::usage().c_str(), stdout);
        return ExitStatus::Success;
    }
    if (options.version) {
        std::fputs("stowra-cli " STOWRA_VERSION "\n", stdout);
        return ExitStatus::Success;
    }
    // The parser has already refused a help topic that is not in the command table, so
    // value_or("") is only a fallback.
    if (options.command == "help") {
        const std::string text = options.arguments.empty()
                                     ? CliCommandTable::usage()
                                     : CliCommandTable::usageOf(options.arguments[0]).value_or("");
        std::fputs(text.c_str(), stdout);
        return ExitStatus::Success;
    }
    // The application folder is read from the environment by everything below; set it first.
    if (options.home)
        setenv("STOWRA_HOME", options.home->c_str(), 1);
    return runParsed(options);
}

int CliApplication::runParsed(const CliOptions& options)
{
    // The layers log a line per event (a configuration save, say); on a terminal tool that is
    // clutter between the results, so it shows only when -v or STOWRA_LOG asks for it.
    if (!options.verbose && !std::getenv("STOWRA_LOG"))
        std::clog.rdbuf(nullptr);
    // The instance and both presenters are process-wide, so they must be in place before the first
    // operation can queue work, raise an alert or ask a question.
    auto queue = std::make_shared<RunLoopMainQueue>();
    MainQueue::setInstance(queue);
    auto alerts = std::make_shared<CliAlertPresenter>();
    AlertView::setPresenter(alerts);
    auto questions = std::make_shared<TerminalQuestionPresenter>(options.answer);
    questions->setQuiet(options.quiet);
    QuestionView::setPresenter(questions);
    CliInterrupt::install();

    // Dereferenced below without a check: the parser lets through only commands that the table
    // knows.
    const CliCommandSpec* spec = CliCommandTable::find(options.command);
    const auto proxyPassword = environment("STOWRA_PROXY_PASSWORD");
    CliConfiguration configuration;
    // Progress is drawn only for a person watching: "--json", "-q" or a redirected standard error
    // each turn it off.
    CliSession session(*queue, alerts, !options.json && !options.quiet && ProgressLine::stderrIsTerminal());
    CliCommands commands(session, configuration, options);

    // config makes its options lasting, so it leaves before applyRunOverrides() and has nothing to
    // restore.
    if (options.command == "config") {
        ErrorValue failure;
        if (!configuration.storePermanently(options, proxyPassword, failure))
            return report(
                options,
                CliReport::failure(ResultCode::Failure, "the configuration could not be stored: " + failure.reason), 0,
                alerts->alerts());
        return report(options, commands.config(), 0, alerts->alerts());
    }
    // From here on the configuration holds this run's values; each return below calls restore()
    // first, and a new one must do the same.
    configuration.applyRunOverrides(options, proxyPassword);
    if (!spec->signsIn) {
        CliReport result = commands.run();
        configuration.restore();
        return report(options, result, 0, alerts->alerts());
    }

    if (auto missing = configuration.missingForSignIn()) {
        configuration.restore();
        return report(options, CliReport::usage(*missing), 0, alerts->alerts());
    }
    // Asked for only after missingForSignIn() has passed, since the prompt names the user and the
    // company.
    PasswordSource::Answer source = PasswordSource::read(
        options.passwordFromStandardInput,
        TerminalText::line("Password for " + configuration.userName() + "@" + configuration.companyCode()) + ": ");
    std::optional<std::string>& password = source.password;
    if (!password) {
        configuration.restore();
        return report(options, CliReport::usage(source.refusal), 0, alerts->alerts());
    }
    // The run's own copy is cleared on every way out; the engine's copies end with the process.
    struct Wiper {
        std::string& secret;
        ~Wiper() { PasswordSource::wipe(secret); }
    } wiper{*password};
    configuration.setPasswordForRun(*password);
    configuration.initService(options.insecure);
    if (options.transfers)
        TransferSlots::setCount(*options.transfers);

    // Forgets earlier failures, so that the cause read after the login belongs to the login.
    FailureCause::clearLast();
    int signIn = 0;
    bool signedInDone = false;
    // The callback writes to locals by reference, so this frame has to stay alive until it has
    // run; the wait below sees to that by watching signedInDone.
    StorageServiceLogic::commonLogin(false, [&](int code) {
        signIn = code;
        signedInDone = true;
    });
    session.wait([&] { return signedInDone; });
    if (signIn != ResultCode::Success) {
        configuration.restore();
        const OptionalError cause = FailureCause::last();
        // Certificate advice replaces the general text when the cause calls for it; otherwise the
        // result's own line is joined with the cause.
        CliReport failed = CliReport::failure(signIn,
                                              CliMessages::certificateAdvice(cause).value_or(
                                                  CliMessages::withCause(CliMessages::forResult(signIn), cause)));
        failed.data = json{{"signedIn", false}};
        return report(options, failed, 0, alerts->alerts());
    }

    commands.setCurrentPassword(*password);
    // Alerts shown during sign-in must not count as the command's explanation. With one alert from
    // the login and none from a failing command, report() compares 1 <= 1 and adds the client's
    // own line.
    const std::size_t alertsBefore = alerts->count();
    FailureCause::clearLast();
    CliReport result = commands.run();

    bool signedOut = false;
    // The logout's result code is dropped: the exit status is that of the command, which has
    // already finished.
    StorageServiceLogic::commonLogoutWithComple([&](int) { signedOut = true; });
    session.wait([&] { return signedOut; });
    configuration.restore();
    return report(options, result, alertsBefore, alerts->alerts());
}

int CliApplication::report(const CliOptions& options, const CliReport& report, std::size_t alertsBefore,
                           const std::vector<std::string>& alerts)
{
    // A usage error decides the status by itself; report.result is then ignored here and appears
    // as null in JSON.
    const int status = report.usageError ? ExitStatus::Usage : ExitStatus::forResult(report.result);
    const bool ok = status == ExitStatus::Success;
    // A failure gets the client's own line only when the operation showed no alert for it.
    std::optional<std::string> message = report.message;
    if (!ok && !message && alerts.size() <= alertsBefore)
        message = CliMessages::forResult(report.result);
    // Why the last request failed, in words; the client's own line names it unless it already does.
    const OptionalError failure = ok || report.usageError ? std::nullopt : FailureCause::last();
    const std::optional<std::string> cause = failure && !failure->reason.empty() ? std::optional(failure->reason)
                                                                                 : std::nullopt;
    // names() keeps the reason from being printed twice when the message already contains it.
    if (message && cause && !CliMessages::names(*message, *cause))
        message = CliMessages::withCause(*message, failure);

    if (options.json) {
        // The document says why on its own: the operation's alert when it gave one.
        if (!ok && !message && alerts.size() > alertsBefore)
            message = alerts.back();
        // The command's data forms the base and the common keys are written over it, so data must
        // not use names such as "result" or "alerts" for its own values.
        json document = report.data.is_object() ? report.data : json::object();
        document["version"] = CliJson::kVersion;
        document["command"] = options.command;
        document["ok"] = ok;
        document["result"] = report.usageError ? json(nullptr) : json(report.result);
        document["exitStatus"] = status;
        document["message"] = message ? json(*message) : json(nullptr);
        document["cause"] = cause ? json(*cause) : json(nullptr);
        document["alerts"] = alerts;
        printJson(document);
        return status;
    }
    // Result lines are printed even when the command failed or "-q" is given; only the notes are
    // dropped by "-q".
    for (const auto& line : report.lines)
        std::fprintf(stdout, "%s\n", TerminalText::line(line).c_str());
    if (!options.quiet)
        for (const auto& line : report.notes)
            std::fprintf(stdout, "%s\n", TerminalText::line(line).c_str());
    std::fflush(stdout);
    // In text mode a message that comes with success is not shown; only the JSON document carries
    // it.
    if (message && !ok)
        std::fprintf(stderr, "stowra-cli: %s\n", TerminalText::lines(*message).c_str());
    return status;
}

} // namespace stowra
