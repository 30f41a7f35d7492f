// The main of the native test programs. The program's locale comes from the
// desktop (gtk_init calls setlocale(LC_ALL, "")), so the tests take theirs
// from the environment the same way; scripts/test-env.sh gives them the
// decimal comma of a Hungarian desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
