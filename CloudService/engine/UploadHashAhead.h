// The digest of the next file of a set, taken while the current file is sent: a file's whole MD5
// must be known before its first piece, so without it every file of a set is read twice in a row
// (once to hash, once to send) with the network idle during the first read. The set names the file
// that comes next; hashing starts when the current upload's pieces begin, on a kept helper thread,
// and the upload of that file takes the open, hashed file instead of hashing it again. It takes it
// only while the file is still the very one hashed (same file, size and modification time);
// otherwise it hashes the file itself, so a digest never goes out for content it was not taken of.
//
// Once hashed, the helper also asks the server where an upload of that file would resume, so that
// a set of small files does not wait for that question between every two files. The answer is
// used only for the very target it was asked for and only while it is fresh; a question that
// failed is asked again by the upload itself, which then reports its own failure. The helper's
// requests heed only its own stop, never the process-wide flag, which belongs to the command the
// user sees.
//
// Thread: any; every call takes the object's lock. The helper thread is started on first use and
// joined by the destructor; no hash or question is in progress when take() returns its file, or
// when cancel() or settle() returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CloudService/files/UploadFileReader.h"

namespace stowra {

class CancelToken;

class UploadHashAhead {
public:
    using Clock = std::chrono::steady_clock;
    // An answer older than this is asked again: the server may have changed meanwhile.
    static constexpr Clock::duration kAnswerFreshFor = std::chrono::seconds(1);

    // Where the file goes, as the resume-point question names it.
    struct UploadTarget {
        std::string remote;
        std::string appType;
        int postOrPut = 0;
        bool operator==(const UploadTarget&) const = default;
    };
    // Asks the server how much of an upload of target with that size and digest it holds; a result
    // code, held set on success.
    using ResumeQuestion =
        std::function<int(const UploadTarget& target, std::int64_t total, const std::string& md5, std::int64_t& held)>;

    struct HashedFile {
        std::unique_ptr<UploadFileReader> reader;
        std::string md5;
        // The server's answer asked after hashing, when it was asked and answered.
        struct Answer {
            UploadTarget target;
            std::int64_t held = 0;
            Clock::time_point at;
        };
        std::optional<Answer> answer;

        // The answered resume point for target, while it is fresh; none otherwise.
        std::optional<std::int64_t> resumePointFor(const UploadTarget& target, Clock::time_point now) const;
    };

    // Without a question the helper only hashes.
    explicit UploadHashAhead(ResumeQuestion ask = {});
    // Stops a hash or question in progress and joins the helper.
    ~UploadHashAhead();
    UploadHashAhead(const UploadHashAhead&) = delete;
    UploadHashAhead& operator=(const UploadHashAhead&) = delete;

    // Names the file to hash once the current upload's pieces begin (replacing one named before
    // that has not started), and the target to ask the server about, if any.
    void expect(const std::string& path, std::optional<UploadTarget> target = std::nullopt);
    // Starts hashing the named file, unless nothing is named or a file is already in hand.
    void begin();
    // The file at path opened and hashed ahead, waiting for the helper to finish it; none when the
    // file in hand is another one (it stays), or when the hash failed or the file is no longer the
    // one hashed (it is dropped).
    std::optional<HashedFile> take(const std::string& path);
    // Stops a hash or question in progress and forgets everything named or in hand.
    void cancel();
    // Waits until a hash or question in progress has ended.
    void settle();

private:
    struct Job {
        std::string path;
        std::optional<UploadTarget> target;
        std::shared_ptr<CancelToken> token;
    };

    void workerLoop();
    std::optional<HashedFile> prepare(const Job& job);
    // Called with the lock held: waits until the helper holds no job.
    void waitIdle(std::unique_lock<std::mutex>& lock);

    const ResumeQuestion ask_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::string expected_;
    std::optional<UploadTarget> expectedTarget_;
    // The job given to the helper (queued or in progress), then its result for take().
    std::optional<Job> job_;
    bool busy_ = false;
    std::string preparedPath_;
    std::optional<HashedFile> prepared_;
    std::atomic<bool> stop_{false};
    bool quit_ = false;
    std::thread worker_;
};

} // namespace stowra
