/* Records every picture the X server shows in one rectangle of the screen.
 *
 *     frame_recorder X Y W H OUT      (DISPLAY names the server)
 *
 * Screen polling misses a picture that is up for a few milliseconds. This recorder takes a
 * picture after every drawing instead: it watches the root window with the DAMAGE extension,
 * whose raw rectangles report each drawing operation on any window of the screen, in the order
 * the server ran them, and answers each batch of reports with an image of the rectangle. The
 * image's reply comes after every report of what the server drew before it, so each picture is
 * known to be the screen after exactly those operations.
 *
 * When several operations land in one batch, the screen after each of the earlier ones was up
 * for only as long as the recorder took to ask. Where the later ones drew elsewhere, that screen
 * is put together from the pictures before and after and recorded too. Where a later one drew
 * over an earlier one, that screen was never seen, and it is counted: "brief" when the two
 * reports' server times (milliseconds, taken as each drawing ends) are less than 2 ms apart, else
 * "unseen". No X client can take a screen that the server drew over before it answered anyone
 * else, as when one client's drawings are queued one behind the other.
 *
 * OUT: "FRM2", width and height (uint32 each), then one record per picture that differs from
 * the one before (or that follows screens it could not see): monotonic time in ns (int64; the
 * clock of Python's time.monotonic), the operations it covers, the unseen and the brief screens
 * before it (uint32 each), then width * height pixels of 4 bytes, blue, green, red, unused.
 * "ready" on standard output once the first picture is written; SIGTERM or SIGINT ends the
 * recording, exit status 0.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <time.h>

typedef struct {
    int x0, y0, x1, y1; /* half open, in the rectangle's own coordinates */
} Box;

typedef struct {
    Box* boxes;
    int count, capacity;
} Area;

/* One drawing operation: the boxes of a chain of reports joined by "more". */
typedef struct {
    Area region;
    Time time; /* the server's time of the report, in ms */
} Op;

static volatile sig_atomic_t stopping = 0;
static void on_stop(int sig) {
    (void)sig;
    stopping = 1;
}

static void die(const char* what) {
    fprintf(stderr, "frame_recorder: %s\n", what);
    exit(2);
}

static void* checked(void* p) {
    if (!p) die("out of memory");
    return p;
}

static void region_add(Area* r, Box b) {
    if (r->count == r->capacity) {
        r->capacity = r->capacity ? r->capacity * 2 : 8;
        r->boxes = checked(realloc(r->boxes, sizeof(Box) * (size_t)r->capacity));
    }
    r->boxes[r->count++] = b;
}

static int boxes_meet(Box a, Box b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

static int regions_meet(const Area* a, const Area* b) {
    for (int i = 0; i < a->count; ++i)
        for (int j = 0; j < b->count; ++j)
            if (boxes_meet(a->boxes[i], b->boxes[j])) return 1;
    return 0;
}

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int width, height;
static FILE* out;
static unsigned char* last_written; /* the last picture written, RGB */
static int written_any = 0;

typedef struct {
    uint32_t ops, unseen, brief;
} Counts;

static void write_picture(const unsigned char* pixels, uint32_t ops, Counts* missed) {
    size_t size = (size_t)width * (size_t)height * 4;
    if (written_any && !missed->unseen && !missed->brief && memcmp(pixels, last_written, size) == 0) return;
    int64_t t = now_ns();
    uint32_t head[3] = {ops, missed->unseen, missed->brief};
    if (fwrite(&t, sizeof t, 1, out) != 1 || fwrite(head, sizeof head, 1, out) != 1 ||
        fwrite(pixels, 1, size, out) != size)
        die("cannot write the recording");
    memcpy(last_written, pixels, size);
    written_any = 1;
    missed->unseen = missed->brief = 0;
}

/* The X image's pixels, rows packed (a TrueColor screen of 24 or 32 bits per pixel). */
static void take_pixels(const XImage* image, unsigned char* pixels) {
    if (image->bits_per_pixel != 32 || image->red_mask != 0xff0000 || image->green_mask != 0xff00 ||
        image->blue_mask != 0xff || image->byte_order != LSBFirst)
        die("the screen is not 24-bit TrueColor");
    const size_t row = (size_t)width * 4;
    if ((size_t)image->bytes_per_line == row) {
        memcpy(pixels, image->data, row * (size_t)height);
        return;
    }
    for (int y = 0; y < height; ++y)
        memcpy(pixels + row * (size_t)y, image->data + (size_t)image->bytes_per_line * (size_t)y, row);
}

/* dst = src over the boxes of r. */
static void copy_area(unsigned char* dst, const unsigned char* src, const Area* r) {
    for (int i = 0; i < r->count; ++i) {
        Box b = r->boxes[i];
        for (int y = b.y0; y < b.y1; ++y) {
            size_t at = ((size_t)y * (size_t)width + (size_t)b.x0) * 4;
            memcpy(dst + at, src + at, (size_t)(b.x1 - b.x0) * 4);
        }
    }
}

/* Operations that drew nothing inside the rectangle change nothing there; the last one stays
 * while its chain of reports goes on. Returns how many are left. */
static int drop_outside(Op* ops, int count, int chain_open) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (ops[i].region.count || (chain_open && i == count - 1))
            ops[kept++] = ops[i];
        else
            free(ops[i].region.boxes);
    }
    return kept;
}

/* Picked first by the scheduler where the system allows it: the sooner the recorder asks, the
 * fewer screens are drawn over before it sees them. */
static void hurry(void) {
    struct sched_param param = {.sched_priority = 10};
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) setpriority(PRIO_PROCESS, 0, -10);
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: frame_recorder X Y W H OUT\n");
        return 2;
    }
    const int left = atoi(argv[1]), top = atoi(argv[2]);
    width = atoi(argv[3]);
    height = atoi(argv[4]);
    if (width <= 0 || height <= 0) die("empty rectangle");

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) die("cannot open the display");
    int damage_event, damage_error;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) die("the X server has no DAMAGE");
    if (!XShmQueryExtension(dpy)) die("the X server has no MIT-SHM");
    const Window root = DefaultRootWindow(dpy);
    const int screen = DefaultScreen(dpy);

    XShmSegmentInfo shm;
    XImage* image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), (unsigned)DefaultDepth(dpy, screen), ZPixmap,
                                    NULL, &shm, (unsigned)width, (unsigned)height);
    if (!image) die("XShmCreateImage failed");
    shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    if (shm.shmid < 0) die("shmget failed");
    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    if (shm.shmaddr == (void*)-1) die("shmat failed");
    if (!XShmAttach(dpy, &shm)) die("XShmAttach failed");
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, NULL); /* gone with the last detach, also if this process dies */

    out = fopen(argv[5], "wb");
    if (!out) die("cannot create the recording");
    uint32_t size_header[2] = {(uint32_t)width, (uint32_t)height};
    if (fwrite("FRM2", 1, 4, out) != 4 || fwrite(size_header, sizeof size_header, 1, out) != 1)
        die("cannot write the recording");

    const size_t frame_size = (size_t)width * (size_t)height * 4;
    unsigned char* before = checked(malloc(frame_size)); /* the screen before this batch */
    unsigned char* after = checked(malloc(frame_size));  /* the screen after it */
    unsigned char* between = checked(malloc(frame_size));
    last_written = checked(malloc(frame_size));
    /* Every page touched now, so the first picture after a drawing is not slowed by faults. */
    memset(before, 0, frame_size);
    memset(after, 0, frame_size);
    memset(between, 0, frame_size);
    memset(last_written, 0, frame_size);

    hurry();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);

    /* Reports from here on; the first picture is the screen before any of them. */
    XDamageCreate(dpy, root, XDamageReportRawRectangles);
    const unsigned long first_serial = NextRequest(dpy);
    if (!XShmGetImage(dpy, root, image, left, top, AllPlanes)) die("XShmGetImage failed");
    /* The first picture shows what came before it, the whole root's report on creation among it. */
    while (XEventsQueued(dpy, QueuedAlready) > 0) {
        XEvent event;
        XPeekEvent(dpy, &event);
        if (event.xany.serial >= first_serial) break;
        XNextEvent(dpy, &event);
    }
    take_pixels(image, before);
    Counts missed = {0, 0, 0};
    write_picture(before, 0, &missed);
    fflush(out);
    printf("ready\n");
    fflush(stdout);

    Op* ops = NULL;
    int op_count = 0, op_capacity = 0, chain_open = 0;
    unsigned long capture_serial = 0;

    while (!stopping) {
        if (XEventsQueued(dpy, QueuedAfterFlush) == 0) {
            struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
            if (poll(&p, 1, 100) < 0 && errno != EINTR) die("poll failed");
            continue;
        }
        /* A batch: every report read so far, then every one that comes before the image's reply. */
        for (int phase = 0; phase < 3; ++phase) {
            if (phase == 1) {
                if (op_count == 0 && !chain_open) break; /* nothing drawn in the rectangle */
                capture_serial = NextRequest(dpy);
                if (!XShmGetImage(dpy, root, image, left, top, AllPlanes)) die("XShmGetImage failed");
                continue;
            }
            while (XEventsQueued(dpy, phase == 0 ? QueuedAfterReading : QueuedAlready) > 0) {
                XEvent event;
                /* Reports read along with the image's reply may come from after it: each report
                 * carries the serial of this client's last request the server had run. */
                XPeekEvent(dpy, &event);
                if (phase == 2 && event.xany.serial >= capture_serial) break;
                XNextEvent(dpy, &event);
                if (event.type != damage_event + XDamageNotify) continue;
                const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&event;
                if (!chain_open) {
                    if (op_count == op_capacity) {
                        op_capacity = op_capacity ? op_capacity * 2 : 16;
                        ops = checked(realloc(ops, sizeof(Op) * (size_t)op_capacity));
                    }
                    memset(&ops[op_count++], 0, sizeof(Op));
                    ops[op_count - 1].time = d->timestamp;
                }
                chain_open = d->more;
                Box b = {d->area.x - left, d->area.y - top, d->area.x + d->area.width - left,
                         d->area.y + d->area.height - top};
                if (b.x0 < 0) b.x0 = 0;
                if (b.y0 < 0) b.y0 = 0;
                if (b.x1 > width) b.x1 = width;
                if (b.y1 > height) b.y1 = height;
                if (b.x0 < b.x1 && b.y0 < b.y1) region_add(&ops[op_count - 1].region, b);
            }
            op_count = drop_outside(ops, op_count, chain_open);
        }
        if (op_count == 0) continue;
        take_pixels(image, after);
        if (getenv("FRAME_RECORDER_DEBUG")) { /* each operation of the batch */
            for (int i = 0; i < op_count; ++i) {
                Area* r = &ops[i].region;
                fprintf(stderr, "op %d/%d t=%lu boxes=%d first=%d,%d-%d,%d\n", i + 1, op_count, ops[i].time, r->count,
                        r->count ? r->boxes[0].x0 : -1, r->count ? r->boxes[0].y0 : -1, r->count ? r->boxes[0].x1 : -1,
                        r->count ? r->boxes[0].y1 : -1);
            }
        }

        /* The screens between the operations of this batch. */
        Area done = {0}, later = {0};
        for (int i = 0; i + 1 < op_count; ++i) {
            for (int k = 0; k < ops[i].region.count; ++k) region_add(&done, ops[i].region.boxes[k]);
            later.count = 0;
            for (int j = i + 1; j < op_count; ++j)
                for (int k = 0; k < ops[j].region.count; ++k) region_add(&later, ops[j].region.boxes[k]);
            if (regions_meet(&done, &later)) {
                /* The next drawing ended less than 2 ms after this one, by the server's clock. */
                if (ops[i + 1].time - ops[i].time < 2)
                    ++missed.brief;
                else
                    ++missed.unseen;
                continue;
            }
            memcpy(between, before, frame_size);
            copy_area(between, after, &done);
            write_picture(between, (uint32_t)(i + 1), &missed);
        }
        write_picture(after, (uint32_t)op_count, &missed);
        free(done.boxes);
        free(later.boxes);
        for (int i = 0; i < op_count; ++i) free(ops[i].region.boxes);
        op_count = 0;
        chain_open = 0;
        memcpy(before, after, frame_size);
    }
    if (fflush(out) != 0 || fclose(out) != 0) die("cannot write the recording");
    XShmDetach(dpy, &shm);
    XCloseDisplay(dpy);
    return 0;
}
