/* A C host on the real USB stack: the native platform through halvo.h, compiled as C99. One line
 * per step, "ok" or "FAIL"; exit 0 only when every step worked. The guest's device is the
 * simulator's healthy one, so its identity and readings are known. */
#include <HalvoInterface/halvo.h>

#include <stdio.h>
#include <string.h>

static int failed = 0;

static void step(int ok, const char* what, const char* detail) {
    printf("%s c: %s%s%s\n", ok ? "ok  " : "FAIL", what, detail[0] ? ": " : "", detail);
    if (!ok) failed = 1;
}

int main(void) {
    char error[256] = "";
    char text[128] = "";
    char detail[160];
    uint8_t status = 99;
    int32_t t1 = -1, t2 = -1, t3 = -1, value = 0;
    int input = -1, set = -1, ok = 0;
    uint8_t protect = 99;
    halvo_device* device = halvo_open_native(1000, error, sizeof error);
    step(device != NULL, "open the native platform", error);
    if (device == NULL) return 1;

    step(halvo_count_devices(device) == 1, "one device listed", "");
    halvo_get_listed_path(device, 0, text, sizeof text);
    step(strncmp(text, "usb:", 4) == 0, "its path", text);
    ok = halvo_connect_device(device, 0, &status) == 1;
    snprintf(detail, sizeof detail, "status %u", (unsigned)status);
    step(ok && status == 0, "connect", detail);
    halvo_get_device_connect(device, text, sizeof text);
    step(strcmp(text, "PROFI Inductance FULL HP 1.03") == 0, "identity", text);
    halvo_get_device_id(device, text, sizeof text);
    step(strcmp(text, "305419896") == 0, "id", text);

    ok = halvo_get_temperature(device, &t1, &t2, &t3) == 1;
    snprintf(detail, sizeof detail, "%d %d %d", (int)t1, (int)t2, (int)t3);
    step(ok && t1 == 10000 && t2 == 65535 && t3 == 0, "temperatures", detail);
    step(halvo_get_external_input(device, &input) == 1 && input == 1, "external input", "");
    step(halvo_set_main_value(device, -2, 1, &protect) == 1, "set -2 and store it", "");
    ok = halvo_get_write_value(device, &value, &set, &protect) == 1;
    snprintf(detail, sizeof detail, "value %d, set %d", (int)value, set);
    step(ok && value == -2 && set == 1, "read it back", detail);
    step(halvo_device_off(device) == 1 && halvo_device_on(device) == 1, "off, then on", "");
    step(halvo_disconnect_device(device) == 1, "disconnect", "");
    halvo_close(device);
    return failed;
}
