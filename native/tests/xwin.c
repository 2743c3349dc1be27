/* Talks to a top-level window the way a window manager would, for the desktop tests:
 *
 *   xwin info NAME    one JSON line: window id, inner size, minimum size from WM_NORMAL_HINTS
 *   xwin close NAME   sends WM_DELETE_WINDOW (a close request) to every window named NAME
 *
 * Exit status 3 when no such window is mapped yet. The program under test makes and destroys
 * windows of its own meanwhile, so a window can go between listing it and asking about it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static XErrorHandler default_handler;

/* A window that went away while we walked the tree is passed over: the call about it fails
 * (XGetWindowAttributes and XFetchName return 0) instead of ending this program. Every other
 * error is reported and ends it, as Xlib does by default. */
static int pass_over_vanished(Display* d, XErrorEvent* e) {
  if (e->error_code == BadWindow) return 0;
  return default_handler(d, e);
}

static int named(Display* d, Window w, const char* name) {
  int hit = 0;
  char* wm_name = NULL;
  if (XFetchName(d, w, &wm_name) && wm_name) {
    hit = strcmp(wm_name, name) == 0;
    XFree(wm_name);
  }
  return hit;
}

static int find(Display* d, Window at, const char* name, Window* out, int max, int n) {
  Window root, parent, *kids = NULL;
  unsigned int count = 0;
  if (!XQueryTree(d, at, &root, &parent, &kids, &count)) return n;
  for (unsigned int i = 0; i < count && n < max; i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && named(d, kids[i], name)) out[n++] = kids[i];
    n = find(d, kids[i], name, out, max, n);
  }
  if (kids) XFree(kids);
  return n;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "info") != 0 && strcmp(argv[1], "close") != 0)) {
    fprintf(stderr, "usage: xwin info|close NAME\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open display\n");
    return 2;
  }
  default_handler = XSetErrorHandler(pass_over_vanished);
  Window found[16];
  const int n = find(d, DefaultRootWindow(d), argv[2], found, 16, 0);
  if (n == 0) {
    XCloseDisplay(d);
    return 3;
  }
  if (strcmp(argv[1], "info") == 0) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, found[0], &a)) { /* gone since the walk */
      XCloseDisplay(d);
      return 3;
    }
    XSizeHints hints;
    long supplied = 0;
    memset(&hints, 0, sizeof hints);
    XGetWMNormalHints(d, found[0], &hints, &supplied);
    const int has_min = (hints.flags & PMinSize) != 0;
    printf("{\"id\":%lu,\"width\":%d,\"height\":%d,\"min_width\":%d,\"min_height\":%d}\n", (unsigned long)found[0],
           a.width, a.height, has_min ? hints.min_width : 0, has_min ? hints.min_height : 0);
  } else {
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (int i = 0; i < n; i++) {
      XEvent e;
      memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = found[i];
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)del;
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, found[i], False, NoEventMask, &e);
    }
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
