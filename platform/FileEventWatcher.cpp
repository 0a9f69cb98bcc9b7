/*
 * Turns raw inotify events into batches of changed file paths, with one reader thread and one
 * watch per folder, because inotify does not watch recursively. start() builds the State and hands
 * it to the thread; from then on run() alone touches the folder map and the root's watch, while
 * stop() only sets the flag and writes to the eventfd before joining. Paths collect in a set until
 * the batch's deadline passes, then go to the handler through the deliver function, or directly on
 * the reader thread when there is none. A batch still waiting when the loop ends is dropped.
 */
#include "platform/FileEventWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

namespace stowra {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kFileMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CREATE | IN_ATTRIB;
// IN_ONLYDIR makes adding the watch fail when the path has stopped being a folder between listing
// and watching.
constexpr std::uint32_t kDirMask = kFileMask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// How often a vanished root is looked for again.
constexpr int kRootRetryMs = 250;

} // namespace

// Made afresh by each successful start() and destroyed only after the join, so the descriptors
// outlive the thread that polls them.
struct FileEventWatcher::State {
    int inotifyFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::map<int, std::string> folders; // watch descriptor -> folder path
    // -1 while the root is not watched; run() then looks for it again on each pass.
    int rootWd = -1;

    ~State()
    {
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Watches a folder and every folder below it; files already inside a folder that appeared
    // after the watch began are reported, since their creation may have gone unseen.
    void watchTree(const std::string& folder, bool reportFiles, std::set<std::string>& changed)
    {
        // The watch comes before the listing, so a file created in between is caught by an event,
        // by the listing or by both; the set removes the double.
        int wd = inotify_add_watch(inotifyFd, folder.c_str(), kDirMask);
        if (wd < 0)
            return;
        // Watching the same folder twice yields the same descriptor, so this replaces the stored
        // path instead of adding a second entry.
        folders[wd] = folder;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            // Links to folders are not entered, which keeps the walk inside the tree and free of
            // cycles.
            if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
                watchTree(it->path().string(), reportFiles, changed);
            else if (reportFiles && it->is_regular_file(typeEc))
                changed.insert(it->path().string());
        }
    }

    // A folder moved away is no longer below the root: forget it and everything under it.
    void forgetTree(const std::string& folder)
    {
        for (auto it = folders.begin(); it != folders.end();) {
            const std::string& path = it->second;
            // The added slash keeps siblings apart: forgetting /r/a drops /r/a and /r/a/b but
            // leaves /r/ab.
            if (path == folder || path.rfind(folder + "/", 0) == 0) {
                // The kernel answers a removal with IN_IGNORED; by then the entry is gone, so
                // run() skips that event.
                inotify_rm_watch(inotifyFd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Every file below the root, when the kernel dropped events and nothing else can be trusted.
    void reportAll(const std::string& root, std::set<std::string>& changed)
    {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            if (it->is_regular_file(typeEc))
                changed.insert(it->path().string());
        }
    }

    bool watchRoot(const std::string& root, bool reportFiles, std::set<std::string>& changed)
    {
        std::error_code ec;
        if (!fs::is_directory(root, ec))
            return false;
        watchTree(root, reportFiles, changed);
        for (auto& [wd, path] : folders)
            if (path == root)
                rootWd = wd;
        return rootWd >= 0;
    }
};

FileEventWatcher::FileEventWatcher(std::string root, std::chrono::milliseconds latency, BatchHandler handler,
                                   Deliver deliver)
    : root_(fs::path(std::move(root)).lexically_normal().string()), latency_(latency), handler_(std::move(handler)),
      deliver_(std::move(deliver))
{
    // Normalizing keeps a trailing slash, and event paths are built as folder + "/" + name, so
    // "/data/x/" must become "/data/x". A lone "/" stays.
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
}

FileEventWatcher::~FileEventWatcher() { stop(); }

bool FileEventWatcher::start()
{
    if (running())
        return true;
    auto state = std::make_unique<State>();
    state->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    state->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Returning here destroys the State, whose destructor closes whichever descriptor did open.
    if (state->inotifyFd < 0 || state->wakeFd < 0)
        return false;
    std::set<std::string> ignored;
    state->watchRoot(root_, false, ignored); // a missing root is watched once it appears
    // Must be in place before the thread starts, since run() dereferences it at once.
    state_ = std::move(state);
    thread_ = std::thread([this] { run(); });
    return true;
}

// Must not be called on the reader thread, which cannot join itself.
void FileEventWatcher::stop()
{
    if (!thread_.joinable())
        return;
    // The flag goes first and the wake-up second: poll() may be waiting without a timeout, and the
    // woken thread has to find the flag set.
    state_->stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->wakeFd, &one, sizeof one);
    thread_.join();
    state_.reset();
}

void FileEventWatcher::run()
{
    using Clock = std::chrono::steady_clock;
    State& s = *state_;
    std::set<std::string> batch;
    Clock::time_point batchDeadline{};
    alignas(inotify_event) char buffer[64 * 1024];

    auto flush = [&] {
        std::vector<std::string> paths(batch.begin(), batch.end());
        batch.clear();
        if (paths.empty() || !handler_)
            return;
        // The job carries its own copies of the handler and the paths, so it can run later on
        // another thread without touching this watcher.
        BatchHandler handler = handler_;
        auto job = [handler, paths = std::move(paths)] { handler(paths); };
        if (deliver_)
            deliver_(std::move(job));
        else
            job();
    };

    while (!s.stopping) {
        // With no batch and the root watched, the wait has no limit. With 80 ms left of a batch it
        // lasts at most 80 ms; with the root missing as well, 400 ms left is cut to 250.
        int timeout = -1;
        if (!batch.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(batchDeadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        if (s.rootWd < 0)
            timeout = timeout < 0 ? kRootRetryMs : std::min(timeout, kRootRetryMs);

        pollfd fds[2] = {{s.inotifyFd, POLLIN, 0}, {s.wakeFd, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (s.stopping)
            break;

        std::size_t before = batch.size();
        if (s.rootWd < 0)
            s.watchRoot(root_, true, batch);

        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // The descriptor is non-blocking, so reading goes on until the queue is empty and
            // read() returns -1.
            for (;;) {
                ssize_t length = ::read(s.inotifyFd, buffer, sizeof buffer);
                if (length <= 0)
                    break;
                for (char* p = buffer; p < buffer + length;) {
                    auto* event = reinterpret_cast<inotify_event*>(p);
                    // Events vary in length, the name's event->len bytes following the fixed
                    // header. The pointer moves on before the checks, so each continue below lands
                    // on the next event.
                    p += sizeof(inotify_event) + event->len;
                    // An overflow event carries descriptor -1 and has to be handled before the
                    // folder lookup, which would discard it.
                    if (event->mask & IN_Q_OVERFLOW) {
                        s.reportAll(root_, batch);
                        continue;
                    }
                    auto folder = s.folders.find(event->wd);
                    if (folder == s.folders.end())
                        continue;
                    if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                        if (event->wd == s.rootWd)
                            s.rootWd = -1;
                        // IN_IGNORED is the last event of a watch, so the entry can go now; after
                        // IN_DELETE_SELF it is still to come.
                        if (event->mask & IN_IGNORED)
                            s.folders.erase(folder);
                        continue;
                    }
                    // An event without a name concerns the watched folder itself, such as a change
                    // of its attributes.
                    if (event->len == 0)
                        continue;
                    std::string path = folder->second + "/" + event->name;
                    if (event->mask & IN_ISDIR) {
                        if (event->mask & (IN_CREATE | IN_MOVED_TO))
                            s.watchTree(path, true, batch);
                        else if (event->mask & IN_MOVED_FROM)
                            s.forgetTree(path);
                        continue;
                    }
                    if (event->mask & IN_MOVED_FROM)
                        continue; // the old name of a file renamed away
                    // A bare creation is followed by its close or rename; reporting it alone
                    // would hand over a file that is still empty.
                    if (event->mask == IN_CREATE)
                        continue;
                    batch.insert(path);
                }
            }
        }
        // The deadline is set only when the batch goes from empty to filled, so later events
        // cannot push it back: with a latency of 200 ms, a batch opened at 0 and joined by an
        // event at 150 is still due at 200.
        if (before == 0 && !batch.empty())
            batchDeadline = Clock::now() + latency_;
        if (!batch.empty() && Clock::now() >= batchDeadline)
            flush();
    }
}

} // namespace stowra
