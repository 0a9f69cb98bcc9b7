#include "CloudService/engine/UploadHashAhead.h"

#include "CloudService/records/ResultCode.h"
#include "platform/CancelToken.h"

namespace stowra {

std::optional<std::int64_t> UploadHashAhead::HashedFile::resumePointFor(const UploadTarget& target,
                                                                        Clock::time_point now) const
{
    if (!answer || answer->target != target || now - answer->at > kAnswerFreshFor)
        return std::nullopt;
    return answer->held;
}

UploadHashAhead::UploadHashAhead(ResumeQuestion ask) : ask_(std::move(ask)) {}

UploadHashAhead::~UploadHashAhead()
{
    cancel();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void UploadHashAhead::expect(const std::string& path, std::optional<UploadTarget> target)
{
    std::lock_guard lock(mutex_);
    expected_ = path;
    expectedTarget_ = std::move(target);
}

void UploadHashAhead::begin()
{
    {
        std::lock_guard lock(mutex_);
        if (expected_.empty() || busy_ || !preparedPath_.empty())
            return;
        stop_ = false;
        job_ = Job{std::move(expected_), std::move(expectedTarget_), std::make_shared<CancelToken>()};
        expected_.clear();
        expectedTarget_.reset();
        preparedPath_ = job_->path;
        prepared_.reset();
        busy_ = true;
        if (!worker_.joinable())
            worker_ = std::thread([this] { workerLoop(); });
    }
    wake_.notify_one();
}

void UploadHashAhead::workerLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || busy_; });
        if (quit_)
            return;
        const Job job = *job_;
        lock.unlock();
        std::optional<HashedFile> result = prepare(job);
        lock.lock();
        prepared_ = std::move(result);
        job_.reset();
        busy_ = false;
        idle_.notify_all();
    }
}

std::optional<UploadHashAhead::HashedFile> UploadHashAhead::prepare(const Job& job)
{
    auto reader = std::make_unique<UploadFileReader>();
    if (!reader->open(job.path))
        return std::nullopt;
    auto md5 = reader->md5(&stop_);
    if (!md5)
        return std::nullopt;
    HashedFile hashed{std::move(reader), std::move(*md5), std::nullopt};
    if (job.target && ask_ && !job.token->cancelled()) {
        const CancelToken::Scope scope(job.token.get(), false);
        const Clock::time_point asked = Clock::now();
        std::int64_t held = 0;
        if (ask_(*job.target, hashed.reader->size(), hashed.md5, held) == ResultCode::Success)
            hashed.answer = HashedFile::Answer{*job.target, held, asked};
    }
    return hashed;
}

void UploadHashAhead::waitIdle(std::unique_lock<std::mutex>& lock)
{
    idle_.wait(lock, [this] { return !busy_; });
}

std::optional<UploadHashAhead::HashedFile> UploadHashAhead::take(const std::string& path)
{
    std::unique_lock lock(mutex_);
    if (preparedPath_.empty() || preparedPath_ != path)
        return std::nullopt;
    waitIdle(lock);
    std::optional<HashedFile> hashed = std::move(prepared_);
    prepared_.reset();
    preparedPath_.clear();
    // Changed, replaced or gone since it was hashed: the caller hashes it afresh.
    if (!hashed || !hashed->reader->stillAt(path))
        return std::nullopt;
    return hashed;
}

void UploadHashAhead::cancel()
{
    std::unique_lock lock(mutex_);
    stop_ = true;
    if (job_)
        job_->token->cancel();
    waitIdle(lock);
    expected_.clear();
    expectedTarget_.reset();
    preparedPath_.clear();
    prepared_.reset();
}

void UploadHashAhead::settle()
{
    std::unique_lock lock(mutex_);
    waitIdle(lock);
}

} // namespace stowra
