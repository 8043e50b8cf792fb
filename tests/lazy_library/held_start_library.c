// A library whose initialiser holds its load open: it writes a byte to the first descriptor of
// VELMO_TEST_HELD_START ("<entered> <release>") and waits for one on the second.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void velmo_held_start(void) {
    const char* fds = getenv("VELMO_TEST_HELD_START");
    int entered = -1;
    int release = -1;
    if (!fds || sscanf(fds, "%d %d", &entered, &release) != 2) return;
    const char byte = 'e';
    if (write(entered, &byte, 1) != 1) return;
    char answer = 0;
    while (read(release, &answer, 1) < 0 && errno == EINTR) {
    }
}
