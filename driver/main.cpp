/*
 * Runs the stamping between host start-up and finish.
 */
#include "dosfile/platform/host.h"
#include "driver/kelvorin.h"

int main(int argc, char** argv) {
    HostStart(argc, argv);
    Kelvorin();
    // Not reached once Kelvorin ends in a fatal report.
    return HostFinish(0);
}
