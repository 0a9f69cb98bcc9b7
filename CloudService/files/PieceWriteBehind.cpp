#include "CloudService/files/PieceWriteBehind.h"

namespace stowra {

PieceWriteBehind::~PieceWriteBehind() { finish(); }

bool PieceWriteBehind::finish()
{
    if (behind_.valid() && !behind_.get())
        failed_ = true;
    return !failed_;
}

bool PieceWriteBehind::write(Write write)
{
    if (!finish())
        return false;
    behind_ = std::async(std::launch::async, std::move(write));
    return true;
}

bool PieceWriteBehind::writeHere(Write write)
{
    if (!finish())
        return false;
    if (!write())
        failed_ = true;
    return !failed_;
}

} // namespace stowra
