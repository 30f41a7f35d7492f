/*
 * run never returns, so main has no return of its own.
 */
#include "lib.h"

int main() {
    palvoria::run();
}
