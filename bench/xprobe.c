/* xprobe: the benchmark's eyes on the X screen. Every time it prints is CLOCK_MONOTONIC in
 * nanoseconds, the clock Python's time.monotonic_ns() reads, so the runner can subtract its own
 * process-start stamp.
 *
 *   xprobe first R,G,B TOL TIMEOUT_MS KEY_DELAY_MS X,Y [X,Y ...]
 *     Prints "ready", then polls the given root pixels (about every 0.5 ms) until all of them are
 *     within TOL of R,G,B and prints "first NS R,G,B" (the colour the first point shows). With KEY_DELAY_MS >= 0 it then waits that long,
 *     gives the input focus to the topmost mapped top-level window under the first point, presses
 *     and releases the space bar through XTEST (printing "key NS" once the press has reached the
 *     server) and polls until no point shows the movie colour or black any more: "gone NS".
 *   xprobe window X Y W H TIMEOUT_MS
 *     Prints "ready", then waits, on structure events (no polling), for a top-level window covering
 *     the rectangle to be mapped ("shown NS 0xID") and unmapped or destroyed again ("gone NS").
 *   xprobe show X Y W H
 *     Maps a plain red window on the rectangle and keeps it until terminated: the floor of any
 *     player's time to a first frame.
 * Exit status 0 when everything asked for was seen, 1 on timeout, 2 on a usage or X error. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define MAX_POINTS 16

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void sleep_us(long us) {
  struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
  nanosleep(&ts, NULL);
}

typedef struct {
  int x, y;
} point;

static int channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  unsigned long v = (pixel >> shift) & mask;
  return (int)(v * 255 / mask);
}

/* Reads one root pixel as 8-bit R,G,B; returns 0 when the server would not give it. */
static int read_rgb(Display *dpy, Window root, const Visual *vis, point p, int rgb[3]) {
  XImage *img = XGetImage(dpy, root, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long px = XGetPixel(img, 0, 0);
  rgb[0] = channel(px, vis->red_mask);
  rgb[1] = channel(px, vis->green_mask);
  rgb[2] = channel(px, vis->blue_mask);
  XDestroyImage(img);
  return 1;
}

static int near(const int a[3], const int b[3], int tol) {
  for (int i = 0; i < 3; i++)
    if (abs(a[i] - b[i]) > tol) return 0;
  return 1;
}

/* 1: every point shows the colour; 0: not all; with `none_of` it instead tests that no point shows
 * the colour nor black. */
static int points_match(Display *dpy, Window root, const Visual *vis, const point *pts, int n,
                        const int want[3], int tol, int none_of) {
  static const int black[3] = {0, 0, 0};
  for (int i = 0; i < n; i++) {
    int rgb[3];
    if (!read_rgb(dpy, root, vis, pts[i], rgb)) return 0;
    if (none_of) {
      if (near(rgb, want, tol) || near(rgb, black, tol)) return 0;
    } else if (!near(rgb, want, tol)) {
      return 0;
    }
  }
  return 1;
}

/* The topmost viewable child of the root that contains the point (stacking order is bottom to top). */
static Window window_at(Display *dpy, Window root, point p) {
  Window r, parent, *kids = NULL, found = None;
  unsigned int n = 0;
  if (!XQueryTree(dpy, root, &r, &parent, &kids, &n)) return None;
  for (unsigned int i = 0; i < n; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable) continue;
    if (p.x >= a.x && p.y >= a.y && p.x < a.x + a.width && p.y < a.y + a.height) found = kids[i];
  }
  if (kids) XFree(kids);
  return found;
}

static int ignore_errors(Display *dpy, XErrorEvent *e) {
  (void)dpy;
  (void)e;
  return 0;
}

static int run_first(Display *dpy, int argc, char **argv) {
  int want[3], tol = atoi(argv[3]);
  long timeout_ms = atol(argv[4]), key_delay_ms = atol(argv[5]);
  if (sscanf(argv[2], "%d,%d,%d", &want[0], &want[1], &want[2]) != 3) return 2;
  point pts[MAX_POINTS];
  int n = 0;
  for (int i = 6; i < argc && n < MAX_POINTS; i++)
    if (sscanf(argv[i], "%d,%d", &pts[n].x, &pts[n].y) == 2) n++;
  if (n == 0) return 2;
  Window root = DefaultRootWindow(dpy);
  const Visual *vis = DefaultVisual(dpy, DefaultScreen(dpy));
  printf("ready\n");
  fflush(stdout);
  long long deadline = now_ns() + timeout_ms * 1000000LL;
  while (!points_match(dpy, root, vis, pts, n, want, tol, 0)) {
    if (now_ns() > deadline) {
      printf("timeout first\n");
      return 1;
    }
    sleep_us(500);
  }
  long long seen = now_ns();
  int rgb[3] = {0, 0, 0};
  read_rgb(dpy, root, vis, pts[0], rgb);
  printf("first %lld %d,%d,%d\n", seen, rgb[0], rgb[1], rgb[2]);
  fflush(stdout);
  if (key_delay_ms < 0) return 0;

  sleep_us(key_delay_ms * 1000);
  Window target = window_at(dpy, root, pts[0]);
  if (target != None) XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
  KeyCode space = XKeysymToKeycode(dpy, XK_space);
  XTestFakeKeyEvent(dpy, space, True, CurrentTime);
  XSync(dpy, False);
  printf("key %lld\n", now_ns());
  fflush(stdout);
  XTestFakeKeyEvent(dpy, space, False, CurrentTime);
  XSync(dpy, False);
  deadline = now_ns() + timeout_ms * 1000000LL;
  while (!points_match(dpy, root, vis, pts, n, want, tol, 1)) {
    if (now_ns() > deadline) {
      printf("timeout gone\n");
      return 1;
    }
    sleep_us(500);
  }
  printf("gone %lld\n", now_ns());
  return 0;
}

static int covers(Display *dpy, Window w, int x, int y, int width, int height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return 0;
  return a.x <= x && a.y <= y && a.x + a.width >= x + width && a.y + a.height >= y + height;
}

static int run_window(Display *dpy, char **argv) {
  int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
  long timeout_ms = atol(argv[6]);
  Window root = DefaultRootWindow(dpy), shown = None;
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);
  printf("ready\n");
  fflush(stdout);
  long long deadline = now_ns() + timeout_ms * 1000000LL;
  struct pollfd pfd = {ConnectionNumber(dpy), POLLIN, 0};
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == MapNotify && shown == None && ev.xmap.event == root &&
          covers(dpy, ev.xmap.window, x, y, w, h)) {
        shown = ev.xmap.window;
        printf("shown %lld 0x%lx\n", now_ns(), (unsigned long)shown);
        fflush(stdout);
      } else if (shown != None && ((ev.type == UnmapNotify && ev.xunmap.window == shown) ||
                                   (ev.type == DestroyNotify && ev.xdestroywindow.window == shown))) {
        printf("gone %lld\n", now_ns());
        return 0;
      }
    }
    long long left_ms = (deadline - now_ns()) / 1000000LL;
    if (left_ms <= 0) {
      printf("timeout %s\n", shown == None ? "shown" : "gone");
      return 1;
    }
    poll(&pfd, 1, (int)(left_ms > 1000 ? 1000 : left_ms));
  }
}

static int run_show(Display *dpy, char **argv) {
  int scr = DefaultScreen(dpy);
  XColor red = {0};
  red.red = 0xffff;
  red.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(dpy, DefaultColormap(dpy, scr), &red);
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.background_pixel = red.pixel;
  Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), atoi(argv[2]), atoi(argv[3]),
                           (unsigned)atoi(argv[4]), (unsigned)atoi(argv[5]), 0, CopyFromParent,
                           InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  for (;;) pause();
  return 0;
}

int main(int argc, char **argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  int first = argc >= 7 && strcmp(argv[1], "first") == 0;
  int window = argc == 7 && strcmp(argv[1], "window") == 0;
  int show = argc == 6 && strcmp(argv[1], "show") == 0;
  if (!first && !window && !show) {
    fprintf(stderr, "usage: xprobe first R,G,B TOL TIMEOUT_MS KEY_DELAY_MS X,Y...\n"
                    "       xprobe window X Y W H TIMEOUT_MS\n"
                    "       xprobe show X Y W H\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "xprobe: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  int rc = first ? run_first(dpy, argc, argv) : window ? run_window(dpy, argv) : run_show(dpy, argv);
  XCloseDisplay(dpy);
  return rc;
}
