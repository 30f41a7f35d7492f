// Linked into every fuzz target: the locale from the environment before the
// first input, as gtk_init sets it in the program (scripts/test-env.sh gives
// the decimal comma of a Hungarian desktop).
#include <clocale>

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::setlocale(LC_ALL, "");
    return 0;
}
