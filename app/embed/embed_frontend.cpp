// Packs the front end's production build for the Velbrook executable.
// Usage: embed_frontend <dist folder> <generated .cpp> <generated blob>

#include <cstdio>

#include "frontend_embedder.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: embed_frontend <dist folder> <generated .cpp> <generated blob>\n", stderr);
        return 2;
    }
    if (auto done = embed::embed_folder(argv[1], argv[2], argv[3]); !done) {
        std::fprintf(stderr, "embed_frontend: %s\n", done.error().c_str());
        return 1;
    }
    return 0;
}
