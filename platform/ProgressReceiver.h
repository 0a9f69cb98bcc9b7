// Receiver of transfer progress; a command registers itself for its request.
#pragma once

namespace stowra {

class ProgressReceiver {
public:
    virtual ~ProgressReceiver() = default;
    // Called on the thread that waits for the request, with a fraction from 0.0 to 1.0.
    virtual void setProgress(float fraction) = 0;
};

} // namespace stowra
