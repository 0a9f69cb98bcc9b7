// Exit status of a run: 0 for success (result 1), the result code itself for 2..29, 100 for a
// request the client did not run (result 0) and 64 for a usage error. Codes outside 0..29 come only
// from a confused server or engine; they leave as 2, a general failure, so that no failure can
// ever look like success to a script (an exit status is taken modulo 256).
#pragma once

namespace stowra {

class ExitStatus {
public:
    static constexpr int Success = 0;
    static constexpr int NotRun = 100;
    static constexpr int Usage = 64;
    static constexpr int GeneralFailure = 2;

    static int forResult(long long resultCode);
};

} // namespace stowra
