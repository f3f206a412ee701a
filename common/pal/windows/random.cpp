#include "../random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

namespace pal {

void fill_random(std::span<unsigned char> bytes) {
    // The system's preferred generator; without it there is no safe way on.
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) std::abort();
}

}  // namespace pal
