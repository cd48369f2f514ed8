/* A Windows host of another toolchain: compiled for the MSVC ABI (clang for *-pc-windows-msvc),
 * linked with lld-link against the package's HalvoInterface.lib, with no C runtime at all, so
 * that only the C interface and kernel32 join it to the DLL. Run from the unpacked package:
 *   MsvcHost.exe        the simulated devices, then the native platform with no device
 * Each check prints where it failed; the last line counts them. */
#include <HalvoInterface/halvo.h>

/* kernel32, declared here: the host has no SDK headers. */
#define HOST_STDCALL __stdcall
__declspec(dllimport) void* HOST_STDCALL GetStdHandle(unsigned long which);
__declspec(dllimport) int HOST_STDCALL
    WriteFile(void* file, const void* data, unsigned long size, unsigned long* written, void* overlapped);
__declspec(dllimport) void HOST_STDCALL ExitProcess(unsigned int code);
#define HOST_STD_OUTPUT ((unsigned long)-11)

static int checks = 0;
static int failures = 0;

static size_t length_of(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

static void put(const char* text) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(HOST_STD_OUTPUT), text, (unsigned long)length_of(text), &written, NULL);
}

static void put_number(unsigned long value) {
    char digits[16];
    int n = (int)sizeof digits - 1;
    digits[n] = '\0';
    do {
        digits[--n] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(digits + n);
}

static int same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

static int starts_with(const char* text, const char* prefix) {
    while (*prefix != '\0' && *text == *prefix) ++text, ++prefix;
    return *prefix == '\0';
}

static void check(int ok, const char* what, int line) {
    ++checks;
    if (!ok) {
        ++failures;
        put("MsvcHost.c:");
        put_number((unsigned long)line);
        put(": failed: ");
        put(what);
        put("\n");
    }
}

#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

typedef size_t(HALVO_CALL* text_getter)(const halvo_device*, char*, size_t);

static int text_is(text_getter getter, const halvo_device* device, const char* expected) {
    char text[64];
    size_t length = getter(device, text, sizeof text);
    return length < sizeof text && same_text(text, expected);
}

static halvo_device* open_sim(const char* profile, uint32_t timeout_ms) {
    char error[256];
    halvo_device* device = halvo_open_sim(profile, timeout_ms, error, sizeof error);
    if (device == NULL) {
        put("halvo_open_sim: ");
        put(error);
        put("\n");
    }
    return device;
}

/* The identity texts, as read at connection. */
static void test_identity(void) {
    halvo_device* device = open_sim(NULL, HALVO_TIMEOUT_DEFAULT_MS);
    uint8_t status = 99;
    CHECK(halvo_abi_version() == HALVO_ABI_VERSION);
    CHECK(device != NULL);
    CHECK(halvo_count_devices(device) == 1);
    CHECK(halvo_connect_device(device, 0, &status) == 1);
    CHECK(status == HALVO_STATUS_OPENED_OR_IDENTIFIED);
    CHECK(text_is(halvo_get_interface_version, device, "1.03"));
    CHECK(text_is(halvo_get_device_connect, device, "PROFI Inductance FULL HP 1.03"));
    CHECK(text_is(halvo_get_device_line, device, "PROFI"));
    CHECK(text_is(halvo_get_device_name, device, "Inductance"));
    CHECK(text_is(halvo_get_device_form, device, "FULL"));
    CHECK(text_is(halvo_get_device_type, device, "HP"));
    CHECK(text_is(halvo_get_device_version, device, "1.03"));
    CHECK(text_is(halvo_get_device_id, device, "305419896"));
    CHECK(text_is(halvo_get_device_booting, device, "5"));
    CHECK(text_is(halvo_get_device_time, device, "2h 46min"));
    CHECK(halvo_disconnect_device(device) == 1);
    CHECK(text_is(halvo_get_device_name, device, "No"));
    halvo_close(device);
}

/* Every command, with the values that cross the boundary by pointer. */
static void test_commands(void) {
    halvo_device* device = open_sim(NULL, HALVO_TIMEOUT_DEFAULT_MS);
    uint8_t status = 99, protect = 99;
    int32_t value = 0, t1 = -1, t2 = -1, t3 = -1;
    int set = 0, input = 7;
    uint32_t detail = 99;
    CHECK(halvo_connect_device(device, 0, &status) == 1);
    CHECK(halvo_device_off(device) == 1);
    CHECK(halvo_device_on(device) == 1);
    CHECK(halvo_enable_protect(device) == 1);
    CHECK(halvo_disable_protect(device) == 1);
    CHECK(halvo_set_main_value(device, -123456, 1, &protect) == 1);
    CHECK(protect == 0);
    CHECK(halvo_get_write_value(device, &value, &set, &protect) == 1);
    CHECK(value == -123456 && set == 1);
    CHECK(halvo_get_temperature(device, &t1, &t2, &t3) == 1);
    CHECK(t1 == 10000 && t2 == 65535 && t3 == 0);
    CHECK(halvo_get_external_input(device, &input) == 1);
    CHECK(input == 0 || input == 1);
    CHECK(halvo_last_failure(device, &detail) == HALVO_FAILURE_NONE && detail == 0);
    /* A null out-parameter sends nothing and says so. */
    CHECK(halvo_get_temperature(device, NULL, &t2, &t3) == 0);
    CHECK(halvo_last_failure(device, NULL) == HALVO_FAILURE_INVALID_ARGUMENT);
    /* An accepted restart disconnects by itself. */
    CHECK(halvo_device_restart(device) == 1);
    CHECK(halvo_get_temperature(device, &t1, &t2, &t3) == 0);
    CHECK(halvo_last_failure(device, NULL) == HALVO_FAILURE_NOT_CONNECTED);
    halvo_close(device);
}

/* A device that never answers the readings: the time-out, its detail and its words. */
static void test_silent_device(void) {
    halvo_device* device = open_sim("{\"devices\":[{\"silent\":[\"0xD6\"]}]}", 30);
    uint8_t status = 99;
    int32_t t1 = 0, t2 = 0, t3 = 0;
    uint32_t detail = 0;
    char words[256];
    CHECK(halvo_connect_device(device, 0, &status) == 1);
    CHECK(halvo_get_temperature(device, &t1, &t2, &t3) == 0);
    CHECK(halvo_last_failure(device, &detail) == HALVO_FAILURE_TIMEOUT && detail == 30);
    CHECK(same_text(halvo_failure_name(HALVO_FAILURE_TIMEOUT), "timeout"));
    halvo_describe_failure(HALVO_FAILURE_TIMEOUT, detail, words, sizeof words);
    CHECK(starts_with(words, "no reply within 30 ms"));
    CHECK(halvo_device_on(device) == 1); /* the other commands still answer */
    halvo_close(device);
}

/* What a host gets wrong: a bad profile, a bad time-out, a null handle. */
static void test_bad_input(void) {
    char error[256];
    error[0] = '\0';
    CHECK(halvo_open_sim("{", HALVO_TIMEOUT_DEFAULT_MS, error, sizeof error) == NULL);
    CHECK(error[0] != '\0');
    CHECK(halvo_open_sim(NULL, 0, error, sizeof error) == NULL);
    CHECK(halvo_open_native(HALVO_TIMEOUT_MAX_MS + 1, NULL, 0) == NULL);
    CHECK(halvo_device_on(NULL) == 0);
    CHECK(halvo_last_failure(NULL, NULL) == HALVO_FAILURE_INVALID_ARGUMENT);
}

/* The native platform, through the real SetupAPI, with no device present. */
static void test_native_without_device(void) {
    char error[256];
    halvo_device* device = halvo_open_native(HALVO_TIMEOUT_DEFAULT_MS, error, sizeof error);
    uint8_t status = 99;
    CHECK(device != NULL);
    CHECK(halvo_count_devices(device) == 0);
    CHECK(halvo_connect_device(device, 0, &status) == 0);
    CHECK(status == HALVO_STATUS_NO_INTERFACE);
    CHECK(halvo_get_open_error(device) == HALVO_OPEN_ERROR_NONE);
    CHECK(halvo_status_meaning(status, 0)[0] != '\0');
    halvo_close(device);
}

void __cdecl host_main(void) {
    test_identity();
    test_commands();
    test_silent_device();
    test_bad_input();
    test_native_without_device();
    put_number((unsigned long)checks);
    put(" checks, ");
    put_number((unsigned long)failures);
    put(" failed\n");
    ExitProcess(failures == 0 ? 0u : 1u);
}
