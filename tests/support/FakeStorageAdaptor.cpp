/*
 * Plays the storage service in memory: it keeps remote files, records the operations called on it
 * and answers with results the test has set. Each operation fills a Call and passes it to run(),
 * which settles the result and logs the call; the operation then copies its outputs from the Call
 * to the caller's parameters, in most cases only on result 1. mutex_ guards the files, settings
 * and log, so a test can look on while other threads make calls. It is released while a hook runs.
 */
#include "tests/support/FakeStorageAdaptor.h"

#include <algorithm>

namespace stowra::test {

namespace {

// Copies the contents, so later changes by the caller do not alter the record. hadOptions tells a
// null pointer from empty options.
void copyOptions(FakeStorageAdaptor::Call& call, const OptionsPtr& options)
{
    call.hadOptions = options != nullptr;
    if (options)
        call.options = *options;
}

FakeStorageAdaptor::Call callOf(std::string operation, std::string path = {}, std::string applicationType = {})
{
    FakeStorageAdaptor::Call call;
    call.operation = std::move(operation);
    call.path = std::move(path);
    call.applicationType = std::move(applicationType);
    return call;
}

// cp and mv record the same fields.
FakeStorageAdaptor::Call transferCall(std::string operation, const std::string& destination, const std::string& source,
                                      const std::string& applicationType, int postOrPut, int accessFlag,
                                      bool overwriteFlag, const OptionsPtr& option)
{
    auto call = callOf(std::move(operation), destination, applicationType);
    call.source = source;
    call.postOrPut = postOrPut;
    call.accessFlag = accessFlag;
    call.overwrite = overwriteFlag;
    copyOptions(call, option);
    return call;
}

// put and getCurrentPutStatus record the same fields.
FakeStorageAdaptor::Call uploadCall(std::string operation, const std::string& remotePath, std::int64_t offset,
                                    std::uint64_t totalLength, const std::string& md5,
                                    const std::string& applicationType, int postOrPut)
{
    auto call = callOf(std::move(operation), remotePath, applicationType);
    call.offset = offset;
    call.totalLength = totalLength;
    call.md5 = md5;
    call.postOrPut = postOrPut;
    return call;
}

} // namespace

// Sets a config from the start, so a test can change its sizes through config() before an engine
// exists.
FakeStorageAdaptor::FakeStorageAdaptor() { initWithConfig(std::make_shared<StorageServiceConfig>()); }

// Adds to what is already queued: scripting 0 and then 12 for "put" answers 0, then 12, then the
// default.
void FakeStorageAdaptor::script(const std::string& operation, std::vector<int> results)
{
    std::lock_guard lock(mutex_);
    auto& queue = scripts_[operation];
    queue.insert(queue.end(), results.begin(), results.end());
}

void FakeStorageAdaptor::setDefaultResult(const std::string& operation, int result)
{
    std::lock_guard lock(mutex_);
    defaults_[operation] = result;
}

// The error stays in force for each later call of the operation, whatever its result, until it is
// replaced; an empty one switches it off.
void FakeStorageAdaptor::setError(const std::string& operation, OptionalError error)
{
    std::lock_guard lock(mutex_);
    errors_[operation] = std::move(error);
}

void FakeStorageAdaptor::setHook(const std::string& operation, Hook hook)
{
    std::lock_guard lock(mutex_);
    hooks_[operation] = std::move(hook);
}

void FakeStorageAdaptor::setRemoteFile(const std::string& path, Bytes content)
{
    std::lock_guard lock(mutex_);
    files_[path] = std::move(content);
}

// Returns a copy made under the lock, so a later put() cannot change it. An absent file gives
// nullopt, an empty one gives empty Bytes.
std::optional<Bytes> FakeStorageAdaptor::remoteFile(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

// Read by getCurrentPutStatus() only; put() neither uses nor advances it.
void FakeStorageAdaptor::setServerOffset(const std::string& path, std::int64_t offset)
{
    std::lock_guard lock(mutex_);
    serverOffsets_[path] = offset;
}

void FakeStorageAdaptor::setLoginInformation(OptionDictionary information)
{
    std::lock_guard lock(mutex_);
    loginInformation_ = std::move(information);
}

std::vector<FakeStorageAdaptor::Call> FakeStorageAdaptor::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<FakeStorageAdaptor::Call> FakeStorageAdaptor::calls(const std::string& operation) const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> selected;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(selected),
                 [&](const Call& c) { return c.operation == operation; });
    return selected;
}

// Empties the log only; scripts, hooks, errors and files stay.
void FakeStorageAdaptor::clearCalls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// The result comes from the hook if it gives one, else from the script, else from the default,
// else it is 1. The Call goes by reference so that what a hook writes into it reaches the
// operation, which takes its outputs from there.
int FakeStorageAdaptor::run(Call& call)
{
    // The hook is copied under the lock and called without it. A hook that waits for another
    // thread using this object would otherwise deadlock.
    Hook hook;
    {
        std::lock_guard lock(mutex_);
        if (auto it = hooks_.find(call.operation); it != hooks_.end())
            hook = it->second;
    }
    std::optional<int> hooked = hook ? hook(call) : std::nullopt;
    int result = 1;
    {
        std::lock_guard lock(mutex_);
        auto& queue = scripts_[call.operation];
        // A scripted result is used up even when the hook has its own answer, so the script keeps
        // step with the calls. With 0 and 1 scripted and a hook that answers 5 the first time
        // only, two calls give 5 and 1.
        if (!queue.empty()) {
            result = queue.front();
            queue.pop_front();
        } else if (auto it = defaults_.find(call.operation); it != defaults_.end()) {
            result = it->second;
        }
        if (hooked)
            result = *hooked;
        if (auto it = errors_.find(call.operation); it != errors_.end() && it->second)
            setStorageDetailErr(it->second);
        // Logged after the hook, so the record shows the Call as the hook left it, and a hook
        // reading calls() does not find its own call yet. Calls from several threads stand in the
        // order they reach this point, not the order they began.
        calls_.push_back(call);
    }
    return result;
}

int FakeStorageAdaptor::connect()
{
    Call call = callOf("connect");
    return run(call);
}

int FakeStorageAdaptor::login(const std::string& credentials, OptionsPtr information, OptionsPtr inputOption)
{
    Call call = callOf("login", credentials);
    copyOptions(call, inputOption);
    int result = run(call);
    // Entries are merged into the caller's dictionary: equal keys are overwritten and others stay.
    // After a failed login nothing is written.
    if (result == 1 && information) {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : loginInformation_)
            (*information)[key] = value;
    }
    return result;
}

int FakeStorageAdaptor::changePassword(const std::string& credentials, OptionsPtr information)
{
    Call call = callOf("changePassword", credentials);
    return run(call);
}

int FakeStorageAdaptor::cd(const std::string& path)
{
    Call call = callOf("cd", path);
    return run(call);
}

int FakeStorageAdaptor::ls(const std::string& path, FileInfoListPtr fileInfo, OptionsPtr option)
{
    Call call = callOf("ls", path);
    copyOptions(call, option);
    return run(call);
}

int FakeStorageAdaptor::search(const std::string& path, FileInfoListPtr fileInfo)
{
    Call call = callOf("search", path);
    return run(call);
}

int FakeStorageAdaptor::netPrint(const std::string& path, const std::string& password, const std::string& day,
                                 std::optional<std::string>& outputMessage, std::optional<std::string>& outputMessage2)
{
    Call call = callOf("netPrint", path);
    // Recorded as options so that a test can check both values.
    call.options = {{"password", password}, {"day", day}};
    int result = run(call);
    // Both messages are copied for every result, so a hook can supply one along with a failure.
    outputMessage = call.outputMessage;
    outputMessage2 = call.outputMessage2;
    return result;
}

int FakeStorageAdaptor::mkdir(const std::string& path)
{
    Call call = callOf("mkdir", path);
    return run(call);
}

// The chunk is in the Call before run(), and afterwards offset and data are taken from the Call
// again, so a hook can change what gets stored. Nothing is stored unless the result is 1.
int FakeStorageAdaptor::put(const std::string& remotePath, std::int64_t& uploadedDataLength,
                            std::uint64_t fileTotalLength, const std::string& fileMD5Info,
                            std::shared_ptr<const Bytes> dataMemory, const std::string& applicationType, int postOrPut,
                            ProgressReceiver* progressDelegate, OptionsPtr option)
{
    Call call = uploadCall("put", remotePath, uploadedDataLength, fileTotalLength, fileMD5Info, applicationType,
                           postOrPut);
    if (dataMemory)
        call.data = *dataMemory;
    call.length = static_cast<std::int64_t>(call.data.size());
    copyOptions(call, option);
    int result = run(call);
    if (result == 1) {
        {
            std::lock_guard lock(mutex_);
            // Offset 0 starts the file anew. Otherwise the file is cut, or filled with zeros, to
            // the offset before the chunk is added: with 3 MiB stored, a 1 MiB chunk at offset 1
            // MiB leaves 2 MiB. A chunk sent twice therefore replaces itself instead of doubling.
            Bytes& stored = files_[remotePath];
            if (call.offset == 0)
                stored.clear();
            stored.resize(static_cast<std::size_t>(call.offset));
            stored.insert(stored.end(), call.data.begin(), call.data.end());
        }
        // Called after the lock is released. The value is a fraction, so a 1 MiB chunk at offset 1
        // MiB of 4 MiB reports 0.5; a total of 0 is left out, as it would divide by zero.
        if (progressDelegate && fileTotalLength > 0)
            progressDelegate->setProgress(static_cast<float>(call.offset + call.length) /
                                          static_cast<float>(fileTotalLength));
    } else if (result == 12) {
        // On 12 the caller's length becomes serverOffset, which has to come from a hook, since
        // put() does not fill it in beforehand.
        uploadedDataLength = call.serverOffset;
    }
    return result;
}

// The slice is cut before run(), so a hook can inspect, shorten or replace the data the caller
// will get.
int FakeStorageAdaptor::get(const std::string& remotePath, BytesPtr dataMemory, const std::string& applicationType,
                            std::int64_t startPosition, std::int64_t dataLength, ProgressReceiver* progressDelegate,
                            std::uint64_t targetTotalSize, std::uint64_t totalFinishedSize, OptionsPtr option,
                            std::optional<TimePoint> lastGetDate, RangeAnswer* answer)
{
    Call call = callOf("get", remotePath, applicationType);
    call.offset = startPosition;
    call.length = dataLength;
    call.totalLength = targetTotalSize;
    call.finishedSize = totalFinishedSize;
    call.lastGetDate = lastGetDate;
    copyOptions(call, option);
    {
        std::lock_guard lock(mutex_);
        // A missing file or a negative start leaves the data empty but does not fail the call; a
        // test that wants a failure has to set that result.
        if (auto it = files_.find(remotePath); it != files_.end() && startPosition >= 0) {
            const Bytes& content = it->second;
            // Both ends are held within the file: of 10 bytes, start 8 with length 5 gives the
            // last two, and start 12 gives none. A negative length counts as 0.
            auto begin = std::min<std::size_t>(static_cast<std::size_t>(startPosition), content.size());
            auto end = std::min<std::size_t>(begin + static_cast<std::size_t>(std::max<std::int64_t>(dataLength, 0)),
                                             content.size());
            call.data.assign(content.begin() + static_cast<std::ptrdiff_t>(begin),
                             content.begin() + static_cast<std::ptrdiff_t>(end));
            // The size of the whole file, not of the slice; on success it goes out as the answer's
            // total.
            call.announcedTotal = content.size();
        }
    }
    int result = run(call);
    if (result == 1 && answer)
        answer->total = call.announcedTotal;
    // The caller's buffer is replaced, not appended to. Progress adds this slice to
    // totalFinishedSize, the part the caller had before.
    if (result == 1 && dataMemory) {
        *dataMemory = call.data;
        if (progressDelegate && targetTotalSize > 0)
            progressDelegate->setProgress(static_cast<float>(totalFinishedSize + call.data.size()) /
                                          static_cast<float>(targetTotalSize));
    }
    return result;
}

int FakeStorageAdaptor::logout()
{
    Call call = callOf("logout");
    return run(call);
}

int FakeStorageAdaptor::rm(const std::string& remotePath, const std::string& applicationType)
{
    Call call = callOf("rm", remotePath, applicationType);
    return run(call);
}

// Forwards with overwrite off, so the call is logged once, as "cp".
int FakeStorageAdaptor::cp(const std::string& destination, const std::string& source,
                           const std::string& applicationType, int postOrPut, int accessFlag, OptionsPtr option)
{
    return cp(destination, source, applicationType, postOrPut, accessFlag, false, option);
}

int FakeStorageAdaptor::cp(const std::string& destination, const std::string& source,
                           const std::string& applicationType, int postOrPut, int accessFlag, bool overwriteFlag,
                           OptionsPtr option)
{
    Call call = transferCall("cp", destination, source, applicationType, postOrPut, accessFlag, overwriteFlag, option);
    return run(call);
}

int FakeStorageAdaptor::chmod(const std::string& remotePath, const std::string& applicationType, int postOrPut,
                              int accessFlag)
{
    Call call = callOf("chmod", remotePath, applicationType);
    call.postOrPut = postOrPut;
    call.accessFlag = accessFlag;
    return run(call);
}

// The short form is logged as an ordinary "mv" with access flag 0, no overwrite and no options.
int FakeStorageAdaptor::mv(const std::string& destination, const std::string& source,
                           const std::string& applicationType, int postOrPut)
{
    return mv(destination, source, applicationType, postOrPut, 0, false, nullptr);
}

int FakeStorageAdaptor::mv(const std::string& destination, const std::string& source,
                           const std::string& applicationType, int postOrPut, int accessFlag, bool overwriteFlag,
                           OptionsPtr option)
{
    Call call = transferCall("mv", destination, source, applicationType, postOrPut, accessFlag, overwriteFlag, option);
    return run(call);
}

int FakeStorageAdaptor::relogin()
{
    Call call = callOf("relogin");
    return run(call);
}

// The caller's current value is recorded as the offset. The answer is looked up before run(), so a
// hook can change it; a path without a set offset gives 0.
int FakeStorageAdaptor::getCurrentPutStatus(const std::string& remotePath, std::uint64_t fileTotalLength,
                                            const std::string& fileMD5Info, const std::string& applicationType,
                                            int postOrPut, std::int64_t& uploadedDataSize)
{
    Call call = uploadCall("getCurrentPutStatus", remotePath, uploadedDataSize, fileTotalLength, fileMD5Info,
                           applicationType, postOrPut);
    {
        std::lock_guard lock(mutex_);
        auto it = serverOffsets_.find(remotePath);
        call.serverOffset = it == serverOffsets_.end() ? 0 : it->second;
    }
    int result = run(call);
    // On other results the caller's value stays as it was.
    if (result == 1)
        uploadedDataSize = call.serverOffset;
    return result;
}

// Whether the file exists is settled before run(), so a hook that adds it does not change this
// answer.
int FakeStorageAdaptor::getStoredFileSize(const std::string& remotePath, std::int64_t& storedSize)
{
    Call call = callOf("getStoredFileSize", remotePath);
    bool present = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = files_.find(remotePath); it != files_.end()) {
            present = true;
            call.serverOffset = static_cast<std::int64_t>(it->second.size());
        }
    }
    int result = run(call);
    // An absent file turns only a success into 9; a failure set by the test keeps its own number.
    // storedSize is then left alone.
    if (result == 1 && !present)
        result = 9;
    if (result == 1)
        storedSize = call.serverOffset;
    return result;
}

// The response bytes come from the Call's data, which a hook can fill; without one a success
// leaves resData empty.
int FakeStorageAdaptor::publish(const std::string& remotePath, const std::string& applicationType, OptionsPtr option,
                                BytesPtr resData)
{
    Call call = callOf("publish", remotePath, applicationType);
    copyOptions(call, option);
    int result = run(call);
    if (result == 1 && resData)
        *resData = call.data;
    return result;
}

} // namespace stowra::test
