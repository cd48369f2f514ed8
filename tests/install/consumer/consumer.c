/* A C host on the simulated device: prints its identity and a reading. */
#include <HalvoInterface/halvo.h>

#include <stdio.h>

int main(void) {
    char error[256], summary[64];
    uint8_t status = 0;
    int32_t t1 = 0, t2 = 0, t3 = 0;
    halvo_device* device = halvo_open_sim(NULL, HALVO_TIMEOUT_DEFAULT_MS, error, sizeof error);
    if (device == NULL) {
        printf("cannot open: %s\n", error);
        return 1;
    }
    /* The || stops at a failed connection, so the reading is requested only from a connected
       device. A failed reading ends up in this branch too, and then the status printed is the one
       the successful connection left. */
    if (!halvo_connect_device(device, 0, &status) || !halvo_get_temperature(device, &t1, &t2, &t3)) {
        printf("cannot connect: status %u (%s)\n", (unsigned)status, halvo_status_meaning(status, 0));
        halvo_close(device);
        return 1;
    }
    halvo_get_device_connect(device, summary, sizeof summary);
    printf("c: %s, %d %d %d\n", summary, (int)t1, (int)t2, (int)t3);
    halvo_close(device);
    return 0;
}
