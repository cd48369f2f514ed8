/* A small host of HalvoInterface.dll: connects the device at index 0, prints its identity and
 * its temperatures, and says why when something fails. With no argument it runs on one
 * simulated device; "host native" uses the USB devices present. README.txt beside this file
 * gives the build lines. */
#include <HalvoInterface/halvo.h>

#include <stdio.h>
#include <string.h>

/* Why the last call on the handle failed, in words (any thread may ask). */
static void print_failure(const halvo_device* device) {
    char why[512];
    uint32_t detail = 0;
    const uint32_t kind = halvo_handle_failure(device, &detail);
    halvo_describe_handle_failure(device, why, sizeof why);
    printf("failed [%s]: %s\n", halvo_failure_name(kind), why);
}

int main(int argc, char** argv) {
    const int native = argc > 1 && strcmp(argv[1], "native") == 0;
    char error[256], identity[64];
    uint8_t status = 0;
    int32_t t1 = 0, t2 = 0, t3 = 0;
    halvo_device* device = native ? halvo_open_native(HALVO_TIMEOUT_DEFAULT_MS, error, sizeof error)
                                  : halvo_open_sim(NULL, HALVO_TIMEOUT_DEFAULT_MS, error, sizeof error);
    if (device == NULL) {
        printf("cannot open: %s\n", error);
        return 1;
    }
    printf("HalvoInterface %s, %s\n", halvo_library_version(), native ? "USB devices" : "a simulated device");
    if (!halvo_connect_device(device, 0, &status)) {
        print_failure(device);
        halvo_close(device);
        return 1;
    }
    halvo_get_device_connect(device, identity, sizeof identity);
    printf("connected: %s\n", identity);
    halvo_get_device_id(device, identity, sizeof identity);
    printf("id: %s\n", identity);
    if (!halvo_get_temperature(device, &t1, &t2, &t3)) {
        print_failure(device);
        halvo_close(device);
        return 1;
    }
    printf("temperatures: %ld %ld %ld\n", (long)t1, (long)t2, (long)t3);
    halvo_close(device); /* disconnects too */
    return 0;
}
