// Sign-in, sign-out, password change and the plain forwards to the engine.
#include <atomic>

#include "CloudService/engine/CloudService.h"
#include "CloudService/commands/CommandFactory.h"
#include "CloudService/formats/CredentialsText.h"
#include "CloudService/formats/HttpDate.h"
#include "CloudService/records/ResultCode.h"
#include "app/AppDataManager.h"
#include "app/ConfigInfo.h"
#include "app/ConfigSaveAlert.h"
#include "operations/AlertTable.h"
#include "operations/KeptCopyOffer.h"
#include "operations/OperationFrame.h"
#include "operations/StorageServiceLogic.h"

namespace stowra {
namespace {

// Atomic because the sign-in job writes it while getLastErrorCode may read it from another thread.
// It is written only when the login request fails, so a later success or a failed connect leaves
// the earlier value in place.
std::atomic<std::int64_t> lastSignInError{0};

const AlertTable& passwordChangeAlerts()
{
    // Results with none() are left for the caller to handle through comple. A result without a row
    // gets the general warning, so a new code that should stay silent must be added to that row.
    static const AlertTable table(
        {
            {{ResultCode::Success},
             OperationAlert::titleMessage("message_password_change", "message_password_changed")},
            {{ResultCode::NetworkUnreachable}, OperationAlert::network()},
            {{ResultCode::Cancelled, ResultCode::PasswordChangeRefused, ResultCode::DeviceNotAuthorised,
              ResultCode::AccountSuspended},
             OperationAlert::none()},
            {{ResultCode::BadRequest}, OperationAlert::title("message_error_bad_requst_400")},
            {{ResultCode::UnrecognisedError}, OperationAlert::refusal()},
        },
        OperationAlert::titleMessage("warning", "get_folder_failed"));
    return table;
}

// Lets a setting that was never filled in go into the credentials as an empty text.
std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

} // namespace

void StorageServiceLogic::commonLogin(bool autoLogin, ResultCallback comple)
{
    OperationFrame::submit([autoLogin, comple = std::move(comple)] {
        // Sign-in takes two requests, connect and then login, and login is sent only after connect
        // succeeds.
        auto connect = CommandFactory::makeConnectCommand();
        const int connected = OperationFrame::run(connect);
        if (connected != ResultCode::Success) {
            // Causes are merged here: the caller can tell an unreachable network from the rest,
            // but any other connect failure arrives as CannotConnect.
            const int result = connected == ResultCode::NetworkUnreachable ? ResultCode::NetworkUnreachable
                                                                           : ResultCode::CannotConnect;
            OperationFrame::callBack([&] { comple(result); }, false);
            return;
        }

        auto config = OperationFrame::config();
        // The credentials never reach a log: they live only in the command.
        std::string credentials;
        {
            // The four fields are read under one lock so that they belong together. The block ends
            // before the login request runs, so the lock is not held while waiting for the server.
            auto guard = config->lock();
            credentials = CredentialsText::make(text(config->companyCode), text(config->userName),
                                                text(config->userPass), text(config->deviceID));
        }
        auto login = CommandFactory::makeLoginCommand(credentials);
        // The option dictionary may be absent and must exist before the auto-login flag is stored
        // in it.
        if (!login->inputParameter->cmdOption)
            login->inputParameter->cmdOption = makeOptions();
        (*login->inputParameter->cmdOption)[OptionKey::IsAutoLogin] = autoLogin ? "1" : "0";

        const int result = OperationFrame::run(login);
        if (result == ResultCode::Success) {
            // Written and saved in one piece: policy answers change the record from other threads.
            std::unique_lock guard = config->lock();
            config->lastLoginTime = HttpDate::now();
            const auto& answer = login->outputParameter->cmdOption;
            config->information = optionText(answer, OptionKey::Information);
            config->spaceSize = optionText(answer, OptionKey::SpaceSize);
            config->usedSpaceSize = optionText(answer, OptionKey::UsedSpaceSize);
            config->fullName = optionText(answer, OptionKey::UserName);
            config->userKey = optionText(answer, OptionKey::UserKey);
            config->kigyoID = optionText(answer, OptionKey::KigyoID);
            config->authorization = optionText(answer, OptionKey::Authorization);
            ConfigSaveAlert::save(*config);
            // Released before the offer and the callback, so that neither runs with the config
            // lock held by this job.
            guard.unlock();
            KeptCopyOffer::offerAfterSignIn(AppDataManager::shardAppDataManager());
            OperationFrame::callBack(
                [&] {
                    // The auto-logout timer starts after the caller's callback has returned; if
                    // the callback throws, it is not started.
                    comple(ResultCode::Success);
                    AppDataManager::shardAppDataManager().startAutoLogoutTime();
                },
                false);
            return;
        }
        // Keeps the detailed code from the command, or CannotConnect when the command carries no
        // error. The caller still receives the plain result, and the detail is read through
        // getLastErrorCode. It is stored before the callback, so the callback can already ask for
        // it.
        lastSignInError = login->commandErr ? login->commandErr->code : ResultCode::CannotConnect;
        OperationFrame::callBack([&] { comple(result); }, false);
    });
}

void StorageServiceLogic::commonLogoutWithComple(ResultCallback comple)
{
    OperationFrame::submit([comple = std::move(comple)] {
        // The result is passed on but decides nothing here: the local session is forgotten even
        // when the logout request fails.
        const int result = OperationFrame::run(CommandFactory::makeLogoutCommand());
        // Nothing of the session stays behind, in memory or in the file.
        if (auto config = OperationFrame::config()) {
            config->forgetSession();
            config->save();
        }
        OperationFrame::callBack(
            [&] {
                // The timer must stop even when the callback throws.
                struct StopTimer {
                    ~StopTimer() { AppDataManager::shardAppDataManager().stopAutoLogoutTime(); }
                } stopTimer;
                // The timer is still running while the callback works, and stops when stopTimer
                // leaves scope.
                comple(result);
            },
            false);
    });
}

void StorageServiceLogic::commonChangePassword(ResultCallback comple)
{
    OperationFrame::submit([comple = std::move(comple)] {
        auto config = OperationFrame::config();
        std::string credentials;
        {
            auto guard = config->lock();
            // Same builder as in commonLogin, but the last two places carry the old and the new
            // password instead of the password and the device ID, so the order of the arguments
            // matters.
            credentials = CredentialsText::make(text(config->companyCode), text(config->userName),
                                                text(config->oldPass), text(config->theNewPass));
        }
        auto command = CommandFactory::makeChangePasswordCommand(credentials);
        const int result = OperationFrame::run(command);
        // The alert is posted before the caller is told. This job itself writes nothing to the
        // config, whatever the result.
        passwordChangeAlerts().post(result);
        OperationFrame::callBack([&] { comple(result); });
    });
}

std::int64_t StorageServiceLogic::getLastErrorCode() { return lastSignInError.load(); }

bool StorageServiceLogic::startBatch(bool force)
{
    // The return value is true with or without an engine, so it does not tell whether a batch was
    // started.
    if (auto engine = OperationFrame::engine()) {
        if (force)
            engine->forceStartBatch();
        else
            engine->startBatch();
    }
    return true;
}

bool StorageServiceLogic::forceStopBatch()
{
    // Without an engine this does nothing and still returns true.
    if (auto engine = OperationFrame::engine())
        engine->stopBatch();
    return true;
}

bool StorageServiceLogic::isForceStop()
{
    auto engine = OperationFrame::engine();
    // No engine counts as not stopped.
    return engine && engine->forceStopFlag();
}

// Does nothing when there is no engine, the command is null or the command has no task, so callers
// need not check these first.
void StorageServiceLogic::cancelCommand(const CommandPtr& command)
{
    // A queued command is taken out of the batch; a running transfer stops through the request
    // cancel flag instead.
    if (auto engine = OperationFrame::engine(); engine && command && command->task)
        engine->cancelCommand(command->task);
}

std::optional<std::string> StorageServiceLogic::convertJobFolderName(const FileInfoPtr& record)
{
    // A null record and a record without a display name both give no value, so the caller cannot
    // tell them apart. The name is otherwise returned unchanged.
    if (!record)
        return std::nullopt;
    return record->displayName;
}

} // namespace stowra
