// A stand-in program for the tests of what the shell starts: appends its
// argument count, then each argument, one per line, to the file named by
// VELBROOK_RECORDER_LOG.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* log = std::getenv("VELBROOK_RECORDER_LOG");
    if (log == nullptr) return 2;
    std::FILE* out = std::fopen(log, "ab");
    if (out == nullptr) return 2;
    std::fprintf(out, "%d\n", argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? 0 : 2;
}
