/* The checks of the C tests: each prints where it failed; main prints the count last. */
#ifndef HALVO_TESTS_C_CHECK_H
#define HALVO_TESTS_C_CHECK_H

#include <stdio.h>
#include <string.h>

static int checks = 0;
static int failures = 0;

static void check(int ok, const char* what, const char* file, int line) {
    ++checks;
    if (!ok) {
        ++failures;
        fprintf(stderr, "%s:%d: failed: %s\n", file, line, what);
    }
}

#define CHECK(condition) check((condition) != 0, #condition, __FILE__, __LINE__)

static void check_text(const char* actual, const char* expected, const char* file, int line) {
    ++checks;
    if (strcmp(actual, expected) != 0) {
        ++failures;
        fprintf(stderr, "%s:%d: failed: \"%s\" is not \"%s\"\n", file, line, actual, expected);
    }
}

#define CHECK_TEXT(actual, expected) check_text((actual), (expected), __FILE__, __LINE__)

#endif
