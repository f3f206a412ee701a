// The eye of bench/desktop_startup.py: it watches the X display's screen and
// tells when a window's first screen was painted as a user sees it. From its
// start until its standard input closes it takes the screen every few
// milliseconds (through shared memory), keeping each picture that differs
// from the one before with the time it was taken. At the end the last
// picture is the settled screen; it prints the time of the first picture
// that already matches it (all but a few of its pixels the same: a blinking
// caret does not count, nor a shade a level or two off, which no eye tells
// apart) as seconds of CLOCK_MONOTONIC, the clock of Python's
// time.monotonic(), and the number of pictures kept.
//
// Build: gcc -O2 paint_watch.c -lX11 -lXext -o paint_watch

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/select.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

enum {
    step = 4,            // every 4th pixel of every 4th row is compared
    most_pictures = 4000,
    pause_us = 3000,     // between two pictures
};

// Pictures differing in at most this share of their compared pixels match.
static const double match_tolerance = 0.005;
// Two pixels are the same when none of their colour channels differs by
// more than this many levels of 255. A page that repaints part of the same
// screen (as a script taking over a page drawn beforehand does) rounds its
// gradients and blends anew, a level or two off across whole tiles.
static const int shade_tolerance = 2;

static int same_pixel(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int difference = (int)((a >> shift) & 0xff) - (int)((b >> shift) & 0xff);
        if (difference > shade_tolerance || difference < -shade_tolerance) return 0;
    }
    return 1;
}

struct Picture {
    double at;
    uint32_t* pixels;
};

static double monotonic_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int input_closed(void) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(0, &ready);
    struct timeval none = {0, 0};
    if (select(1, &ready, NULL, NULL, &none) <= 0) return 0;
    char buffer[64];
    return read(0, buffer, sizeof buffer) <= 0;
}

static size_t differing(const uint32_t* a, const uint32_t* b, size_t count) {
    size_t differ = 0;
    for (size_t i = 0; i < count; ++i) differ += !same_pixel(a[i], b[i]);
    return differ;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL || !XShmQueryExtension(display)) {
        fputs("paint_watch: no X display with shared memory\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XShmSegmentInfo segment;
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                                    ZPixmap, NULL, &segment, (unsigned)width, (unsigned)height);
    segment.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height, IPC_CREAT | 0600);
    segment.shmaddr = image->data = shmat(segment.shmid, NULL, 0);
    segment.readOnly = False;
    XShmAttach(display, &segment);
    shmctl(segment.shmid, IPC_RMID, NULL);  // freed once both sides let go

    const size_t columns = (size_t)(width / step);
    const size_t rows = (size_t)(height / step);
    const size_t count = columns * rows;
    static struct Picture pictures[most_pictures];
    size_t kept = 0;
    puts("ready");
    fflush(stdout);
    uint32_t* taken = malloc(count * sizeof *taken);
    while (!input_closed() && kept < most_pictures) {
        const double at = monotonic_now();
        XShmGetImage(display, root, image, 0, 0, AllPlanes);
        for (size_t r = 0; r < rows; ++r) {
            for (size_t c = 0; c < columns; ++c) {
                taken[r * columns + c] = (uint32_t)XGetPixel(image, (int)(c * step), (int)(r * step));
            }
        }
        if (kept == 0 || memcmp(taken, pictures[kept - 1].pixels, count * sizeof *taken) != 0) {
            pictures[kept].at = at;
            pictures[kept].pixels = taken;
            ++kept;
            taken = malloc(count * sizeof *taken);
        }
        usleep(pause_us);
    }
    if (kept == 0) return 1;
    const uint32_t* settled = pictures[kept - 1].pixels;
    for (size_t i = 0; i < kept; ++i) {
        if ((double)differing(pictures[i].pixels, settled, count) <= match_tolerance * (double)count) {
            printf("%.6f %zu\n", pictures[i].at, kept);
            return 0;
        }
    }
    return 1;
}
