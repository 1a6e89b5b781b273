#include "dosfile/platform/host.h"
#include "driver/kelvorin.h"

int main() {
    HostStart();
    Kelvorin();
    return HostFinish(0);
}
