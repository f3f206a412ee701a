#include "../random.hpp"

#include <cstdlib>

#include <sodium.h>

namespace pal {

void fill_random(std::span<unsigned char> bytes) {
    // Without a working random source there is no safe way on.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
    randombytes_buf(bytes.data(), bytes.size());
}

}  // namespace pal
