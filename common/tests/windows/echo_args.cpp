// A child for the process tests: prints its arguments each followed by '|'
// on standard output, "noise" on standard error, and exits with the number
// given as its first argument.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) std::printf("%s|", argv[i]);
    std::fputs("noise", stderr);
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
