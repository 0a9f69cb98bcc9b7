// Fixed values of the protocol and the hooks tests replace, in one place. The application core
// builds the adaptor with the defaults; tests give their own sleeper, retry series, reachability
// and notice file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CloudService/protocol/RetrySleeper.h"
#include "CloudService/protocol/UploadRetryWait.h"

namespace stowra {

class NotificationCenter;

struct ProtocolSettings {
    // The application credential of the login and password-change requests: the scheme word, a
    // space and the service's application key.
    std::string applicationAuthorization = "QRV 5f0c2a7d91e4b3c86a0f2";
    // Namespace of every XML answer of the storage server, bound to the prefix "foo".
    std::string answerNamespace = "http://stowra.invalid/xml/2010-07-07";
    // Where the version of the last server notice shown is kept.
    std::string noticeVersionFile = defaultNoticeVersionFile();
    // Time-outs of the storage requests and of the login-server requests.
    double requestTimeoutSeconds = 60.0;
    double loginTimeoutSeconds = 30.0;
    // Largest listing or search answer before it counts as hostile: a folder of a million entries
    // fits.
    std::uint64_t maxAnswerBytes = 1ull << 30;

    std::shared_ptr<RetrySleeper> sleeper = RetrySleeper::standard();
    std::shared_ptr<UploadRetryWait> retryWait = UploadRetryWait::processWide();
    // Whether the network is usable; CurrentNetworkStatus::reachable() when unset.
    std::function<bool()> reachable;
    // Centre that receives the adaptor's notifications; the default centre when unset.
    NotificationCenter* notificationCenter = nullptr;

    // <application directory>/tmp/do_not_delete_info/info_ver, the application directory being
    // $STOWRA_HOME, else $XDG_DATA_HOME/Stowra, else ~/.local/share/Stowra.
    static std::string defaultNoticeVersionFile();
};

} // namespace stowra
