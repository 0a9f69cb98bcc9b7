/*
 * Each named path has one entry in a map, which moves from Named through Queued and Running to
 * Done. expect() adds the entry, begin() hands it to the worker pool, run() fills in the result,
 * and take() removes it and passes the result to the upload. One mutex guards every stage change
 * but is released during the slow hashing and asking, and a condition variable wakes those waiting
 * for a file to finish.
 */
#include "CloudService/engine/UploadHashAhead.h"

#include <algorithm>
#include <vector>

#include "CloudService/records/ResultCode.h"
#include "platform/CancelToken.h"

namespace stowra {

std::optional<std::int64_t> UploadHashAhead::HashedFile::resumePointFor(const UploadTarget& target,
                                                                        Clock::time_point now) const
{
    // With a one second limit, an answer asked for at 10.0 s still serves at 11.0 s but not at
    // 11.1 s.
    if (!answer || answer->target != target || now - answer->at > kAnswerFreshFor)
        return std::nullopt;
    return answer->held;
}

UploadHashAhead::UploadHashAhead(ResumeQuestion ask) : ask_(std::move(ask)) {}

UploadHashAhead::~UploadHashAhead() { cancel(); }

void UploadHashAhead::expect(const std::string& path, std::optional<UploadTarget> target)
{
    std::lock_guard lock(mutex_);
    // Finished files not yet taken count towards the limit too, which bounds the files held open.
    // A path turned away here is simply hashed by its own upload, since take() finds no entry.
    if (path.empty() || entries_.count(path) || entries_.size() >= kMaxNamed)
        return;
    Entry& entry = entries_[path];
    entry.target = std::move(target);
    entry.token = std::make_shared<CancelToken>();
    entry.stop = std::make_shared<std::atomic<bool>>(false);
}

void UploadHashAhead::begin()
{
    std::vector<std::string> started;
    {
        std::lock_guard lock(mutex_);
        for (auto& [path, entry] : entries_) {
            if (entry.stage == Stage::Named) {
                // Marked under the lock, so a second begin() does not submit the same entry again.
                entry.stage = Stage::Queued;
                started.push_back(path);
            }
        }
    }
    for (const std::string& path : started)
        helpers_.submit([this, path] { run(path); });
}

void UploadHashAhead::run(const std::string& path)
{
    std::unique_lock lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.stage != Stage::Queued)
        return; // cancelled before it started, or already prepared by an earlier job
    it->second.stage = Stage::Running;
    // The copy shares token and stop with the entry, so cancel() can reach the work while
    // prepare() runs without the lock.
    const Entry job{Stage::Running, it->second.target, it->second.token, it->second.stop, std::nullopt};
    lock.unlock();
    std::optional<HashedFile> result = prepare(path, job);
    lock.lock();
    // A running entry is never removed: take() and cancel() wait for it.
    it = entries_.find(path);
    it->second.result = std::move(result);
    it->second.stage = Stage::Done;
    finished_.notify_all();
}

std::optional<UploadHashAhead::HashedFile> UploadHashAhead::prepare(const std::string& path, const Entry& job)
{
    auto reader = std::make_unique<UploadFileReader>();
    if (!reader->open(path))
        return std::nullopt;
    auto md5 = reader->md5(job.stop.get());
    if (!md5)
        return std::nullopt;
    HashedFile hashed{std::move(reader), std::move(*md5), std::nullopt};
    if (job.target && ask_ && !job.token->cancelled()) {
        const CancelToken::Scope scope(job.token.get(), false);
        // Taken before the question, so the wait counts as age: a reply that took 0.4 s stays
        // usable for 0.6 s more.
        const Clock::time_point asked = Clock::now();
        std::int64_t held = 0;
        if (ask_(*job.target, hashed.reader->size(), hashed.md5, held) == ResultCode::Success)
            hashed.answer = HashedFile::Answer{*job.target, held, asked};
    }
    return hashed;
}

// The caller holds mutex_. Queued counts as well, so a job that no helper has picked up yet is
// still waited for.
bool UploadHashAhead::anyInProgress() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const auto& named) {
        return named.second.stage == Stage::Queued || named.second.stage == Stage::Running;
    });
}

std::optional<UploadHashAhead::HashedFile> UploadHashAhead::take(const std::string& path)
{
    std::unique_lock lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end())
        return std::nullopt;
    if (it->second.stage == Stage::Named) {
        // Never begun: the caller hashes it now.
        entries_.erase(it);
        return std::nullopt;
    }
    finished_.wait(lock, [&] {
        // Looked up afresh on every wake, because cancel() may have erased the entry while the
        // wait had released the lock.
        it = entries_.find(path);
        return it == entries_.end() || it->second.stage == Stage::Done;
    });
    if (it == entries_.end())
        return std::nullopt;
    std::optional<HashedFile> hashed = std::move(it->second.result);
    entries_.erase(it);
    lock.unlock();
    // Changed, replaced or gone since it was hashed: the caller hashes it afresh.
    if (!hashed || !hashed->reader->stillAt(path))
        return std::nullopt;
    return hashed;
}

void UploadHashAhead::cancel()
{
    std::unique_lock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.stage == Stage::Running) {
            // The flag ends the hashing and the token ends the question. The entry itself must
            // stay, as run() still stores its result there.
            it->second.stop->store(true);
            it->second.token->cancel();
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
    finished_.wait(lock, [this] { return !anyInProgress(); });
    entries_.clear();
}

void UploadHashAhead::settle()
{
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return !anyInProgress(); });
}

} // namespace stowra
