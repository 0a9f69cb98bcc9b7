/*
 * Every write first waits for the one before through finish(), so failed_ needs no lock, and once
 * set it stays set and turns all later writes away.
 */
#include "CloudService/files/PieceWriteBehind.h"

namespace stowra {

PieceWriteBehind::~PieceWriteBehind() { finish(); }

bool PieceWriteBehind::finish()
{
    helper_.waitUntilIdle();
    return !failed_;
}

bool PieceWriteBehind::write(Write write)
{
    if (!finish())
        return false;
    helper_.submit([this, write = std::move(write)] {
        if (!write())
            failed_ = true;
    });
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
