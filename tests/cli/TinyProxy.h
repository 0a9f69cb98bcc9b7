// A tinyproxy for one test: loopback only, with basic authentication, logging every request it
// forwards. Started by the constructor (check ok()), stopped by the destructor. Owned by the test's
// thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace stowra::test {

class TinyProxy {
public:
    TinyProxy(const std::string& user, const std::string& password);
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // What the proxy logged so far.
    std::string log() const;

private:
    TempDir folder_{"stowra-tinyproxy"};
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace stowra::test
