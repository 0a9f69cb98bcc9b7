// The digests of the next files of a set, taken while the current files are sent: a file's whole
// MD5 must be known before its first piece, so without it every file of a set is read twice in a
// row (once to hash, once to send) with the network idle during the first read. The set names the
// files that come next; hashing starts when a current upload's pieces begin, on kept helper
// threads, and the upload of such a file takes the open, hashed file instead of hashing it again.
// It takes it only while the file is still the very one hashed (same file, size and modification
// time); otherwise it hashes the file itself, so a digest never goes out for content it was not
// taken of.
//
// Once hashed, a helper also asks the server where an upload of that file would resume, so that a
// set of small files does not wait for that question before every file. The answer is used only
// for the very target it was asked for and only while it is fresh; a question that failed is asked
// again by the upload itself, which then reports its own failure. The helpers' requests heed only
// their own stop, never the process-wide flag, which belongs to the commands the user sees.
//
// Thread: any; every call takes the object's lock. The helpers are a worker pool of the object's
// own (at most kMaxHelpers threads, kept a minute with their connections); no hash or question is
// in progress for a file when take() returns it, nor for any file when cancel() or settle() returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CloudService/files/UploadFileReader.h"
#include "platform/WorkerPool.h"

namespace stowra {

class CancelToken;

class UploadHashAhead {
public:
    using Clock = std::chrono::steady_clock;
    // An answer older than this is asked again: the server may have changed meanwhile.
    static constexpr Clock::duration kAnswerFreshFor = std::chrono::seconds(1);
    // Files named and not yet taken, and helper threads, at most.
    static constexpr std::size_t kMaxNamed = 64;
    static constexpr std::size_t kMaxHelpers = 16;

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

    // Without a question the helpers only hash.
    explicit UploadHashAhead(ResumeQuestion ask = {});
    // Stops every hash and question in progress and waits for them.
    ~UploadHashAhead();
    UploadHashAhead(const UploadHashAhead&) = delete;
    UploadHashAhead& operator=(const UploadHashAhead&) = delete;

    // Names a file to hash once a current upload's pieces begin, and the target to ask the server
    // about, if any. A file already named is left as it is.
    void expect(const std::string& path, std::optional<UploadTarget> target = std::nullopt);
    // Starts hashing every named file not started yet.
    void begin();
    // The file at path opened and hashed ahead, waiting for its helper to finish it; none when it
    // was not named, named but never begun (it is forgotten), or when the hash failed or the file
    // is no longer the one hashed (it is dropped).
    std::optional<HashedFile> take(const std::string& path);
    // Stops every hash and question in progress and forgets everything named or in hand.
    void cancel();
    // Waits until no hash or question is in progress.
    void settle();

private:
    enum class Stage { Named, Queued, Running, Done };
    struct Entry {
        Stage stage = Stage::Named;
        std::optional<UploadTarget> target;
        std::shared_ptr<CancelToken> token;
        std::shared_ptr<std::atomic<bool>> stop;
        std::optional<HashedFile> result;
    };

    // The helper's job for the file named path: prepares it unless it was taken or cancelled first.
    void run(const std::string& path);
    std::optional<HashedFile> prepare(const std::string& path, const Entry& job);
    bool anyInProgress() const;

    const ResumeQuestion ask_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::map<std::string, Entry> entries_;
    // Last: it ends (running what is queued, which finds nothing left to do) before the above.
    WorkerPool helpers_{"upload hash ahead", 0, kMaxHelpers, std::chrono::minutes(1)};
};

} // namespace stowra
