// xdnd_source.cpp - drives a window on an X display from outside, the way a
// file manager drops files onto it and a window manager closes it; for the
// end-to-end test of dpxquogui.
//
//   xdnd_source wait TITLE               wait until the window TITLE takes drops
//   xdnd_source drop TITLE PATH...       drop the files on it as one drag
//   xdnd_source count TITLE X0 Y0 X1 Y1 R G B
//                                        print how many pixels of the window's
//                                        area [X0,X1) x [Y0,Y1) have that colour
//   xdnd_source locate TITLE R G B       print "X Y", the middle of the pixels
//                                        of that colour (fails without any)
//   xdnd_source shot TITLE FILE.png      write what the window shows as PNG
//   xdnd_source close TITLE              ask the window to close
//   xdnd_source click TITLE X Y          give the window the focus, move the
//                                        pointer to (X, Y) in it and click
//   xdnd_source dclick TITLE X Y         the same with a double click
//   xdnd_source type TITLE TEXT          press and release the keys of TEXT
//                                        (ASCII; a newline is Return)
//
// The drop follows the XDND protocol: the target must announce XdndAware;
// the source owns XdndSelection, sends XdndEnter with the type text/uri-list,
// XdndPosition over the window's middle, waits for an accepting XdndStatus,
// sends XdndDrop, answers the target's selection request with file:// URIs
// (percent-encoded, one per line, CRLF) and waits for XdndFinished. Pixels
// are read from the root window, so they are what the screen shows.
//
// Exit status 0 on success, 1 on failure or time-out (reason on stderr).
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h> // implemented in Debian's libstb

static const int XDND_VERSION = 5;
static const int TIMEOUT_MS = 20000;

static Display *dpy;

static int fail(const char *what)
{
    fprintf(stderr, "xdnd_source: %s\n", what);
    return 1;
}

// Windows can vanish while the tree is walked; such errors are harmless.
static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

static long now_ms()
{
    using namespace std::chrono;
    return (long)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static Atom atom(const char *name)
{
    return XInternAtom(dpy, name, False);
}

static bool window_has_title(Window w, const char *title)
{
    char *name = NULL;
    bool same = XFetchName(dpy, w, &name) && name != NULL && strcmp(name, title) == 0;
    if (name != NULL)
        XFree(name);
    return same;
}

static Window find_window(Window w, const char *title)
{
    if (window_has_title(w, title))
        return w;
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; i++)
        found = find_window(children[i], title);
    if (children != NULL)
        XFree(children);
    return found;
}

// The XDND version the window announces, 0 when it takes no drops.
static long xdnd_aware(Window w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long version = 0;
    if (XGetWindowProperty(dpy, w, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != NULL && count == 1 && format == 32)
        version = (long)*(Atom *)data;
    if (data != NULL)
        XFree(data);
    return version;
}

// The visible window called title that takes drops, waited for.
static Window wait_window(const char *title)
{
    for (long end = now_ms() + TIMEOUT_MS; now_ms() < end; usleep(50000)) {
        Window w = find_window(DefaultRootWindow(dpy), title);
        XWindowAttributes attr;
        if (w != None && XGetWindowAttributes(dpy, w, &attr) && attr.map_state == IsViewable && xdnd_aware(w) > 0)
            return w;
    }
    return None;
}

// Waits for the next event until end (in now_ms() time); false at the end.
static bool next_event(XEvent *ev, long end)
{
    while (!XPending(dpy)) {
        long left = end - now_ms();
        if (left <= 0)
            return false;
        struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, (int)left);
    }
    XNextEvent(dpy, ev);
    return true;
}

static void send_message(Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    long l[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; i++)
        ev.xclient.data.l[i] = l[i];
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

// "file://" and the absolute path, every byte but the unreserved ones and
// the slash percent-encoded.
static std::string file_uri(const char *path)
{
    std::string absolute = path;
    if (path[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != NULL)
            absolute = std::string(cwd) + "/" + path;
    }
    std::string uri = "file://";
    for (unsigned char c : absolute) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || (c != 0 && strchr("-._~/", c) != NULL)) {
            uri += (char)c;
        } else {
            char hex[4];
            snprintf(hex, sizeof(hex), "%%%02X", c);
            uri += hex;
        }
    }
    return uri;
}

static void answer_selection_request(const XSelectionRequestEvent *req, const std::string &uri_list)
{
    XEvent reply;
    memset(&reply, 0, sizeof(reply));
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req->requestor;
    reply.xselection.selection = req->selection;
    reply.xselection.target = req->target;
    reply.xselection.time = req->time;
    reply.xselection.property = None;
    if (req->target == atom("text/uri-list") && req->property != None) {
        XChangeProperty(dpy, req->requestor, req->property, req->target, 8, PropModeReplace,
                        (const unsigned char *)uri_list.data(), (int)uri_list.size());
        reply.xselection.property = req->property;
    }
    XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

static int drop(Window target, char **paths, int count)
{
    long version = xdnd_aware(target);
    if (version < 2)
        return fail("the window takes no drops of XDND version 2 or later");
    if (version > XDND_VERSION)
        version = XDND_VERSION;
    std::string uri_list;
    for (int i = 0; i < count; i++)
        uri_list += file_uri(paths[i]) + "\r\n";

    Window root = DefaultRootWindow(dpy);
    Window source = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = atom("XdndSelection");
    XSetSelectionOwner(dpy, selection, source, CurrentTime);
    if (XGetSelectionOwner(dpy, selection) != source)
        return fail("could not own XdndSelection");

    XWindowAttributes attr;
    XGetWindowAttributes(dpy, target, &attr);
    int x, y;
    Window child;
    XTranslateCoordinates(dpy, target, root, attr.width / 2, attr.height / 2, &x, &y, &child);

    send_message(target, atom("XdndEnter"), (long)source, version << 24, (long)atom("text/uri-list"), None, None);
    send_message(target, atom("XdndPosition"), (long)source, 0, ((long)x << 16) | y, CurrentTime,
                 (long)atom("XdndActionCopy"));

    long end = now_ms() + TIMEOUT_MS;
    bool dropped = false;
    XEvent ev;
    while (next_event(&ev, end)) {
        if (ev.type == SelectionRequest) {
            answer_selection_request(&ev.xselectionrequest, uri_list);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus") && !dropped) {
            if (!(ev.xclient.data.l[1] & 1)) {
                send_message(target, atom("XdndLeave"), (long)source, 0, 0, 0, 0);
                return fail("the window refused the drop");
            }
            send_message(target, atom("XdndDrop"), (long)source, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
            // The end of the drop. Its accepted flag is not judged: GLFW
            // puts the length of the data it read there.
            XDestroyWindow(dpy, source);
            XSync(dpy, False);
            return 0;
        }
    }
    return fail(dropped ? "no XdndFinished" : "no XdndStatus");
}

// What the screen shows over the window, as 8-bit RGB rows.
static std::vector<unsigned char> grab(Window target, int *width, int *height)
{
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes attr;
    XGetWindowAttributes(dpy, target, &attr);
    int x, y;
    Window child;
    XTranslateCoordinates(dpy, target, root, 0, 0, &x, &y, &child);
    XImage *image = XGetImage(dpy, root, x, y, (unsigned)attr.width, (unsigned)attr.height, AllPlanes, ZPixmap);
    std::vector<unsigned char> rgb;
    *width = *height = 0;
    if (image == NULL)
        return rgb;
    *width = attr.width;
    *height = attr.height;
    rgb.resize((size_t)attr.width * attr.height * 3);
    // Each mask's lowest set bit tells the channel's shift; 8 bits a channel.
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    for (int row = 0; row < attr.height; row++) {
        for (int col = 0; col < attr.width; col++) {
            unsigned long pixel = XGetPixel(image, col, row);
            for (int c = 0; c < 3; c++) {
                unsigned long mask = masks[c];
                int shift = 0;
                while (mask != 0 && !(mask & 1)) {
                    mask >>= 1;
                    shift++;
                }
                rgb[((size_t)row * attr.width + col) * 3 + c] = (unsigned char)((pixel >> shift) & 0xFF);
            }
        }
    }
    XDestroyImage(image);
    return rgb;
}

static int count_colour(Window target, char **arg)
{
    int x0 = atoi(arg[0]), y0 = atoi(arg[1]), x1 = atoi(arg[2]), y1 = atoi(arg[3]);
    unsigned char colour[3] = {(unsigned char)atoi(arg[4]), (unsigned char)atoi(arg[5]), (unsigned char)atoi(arg[6])};
    int width, height;
    std::vector<unsigned char> rgb = grab(target, &width, &height);
    if (rgb.empty())
        return fail("could not read the screen");
    long count = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; x++)
            if (memcmp(&rgb[((size_t)y * width + x) * 3], colour, 3) == 0)
                count++;
    printf("%ld\n", count);
    return 0;
}

static int locate_colour(Window target, char **arg)
{
    unsigned char colour[3] = {(unsigned char)atoi(arg[0]), (unsigned char)atoi(arg[1]), (unsigned char)atoi(arg[2])};
    int width, height;
    std::vector<unsigned char> rgb = grab(target, &width, &height);
    if (rgb.empty())
        return fail("could not read the screen");
    long count = 0, sum_x = 0, sum_y = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (memcmp(&rgb[((size_t)y * width + x) * 3], colour, 3) == 0) {
                count++;
                sum_x += x;
                sum_y += y;
            }
    if (count == 0)
        return fail("no pixel of that colour");
    printf("%ld %ld\n", sum_x / count, sum_y / count);
    return 0;
}

static int shot(Window target, const char *file)
{
    int width, height;
    std::vector<unsigned char> rgb = grab(target, &width, &height);
    if (rgb.empty())
        return fail("could not read the screen");
    if (!stbi_write_png(file, width, height, 3, rgb.data(), width * 3))
        return fail("could not write the PNG file");
    return 0;
}

static int close_window(Window target)
{
    Atom delete_window = atom("WM_DELETE_WINDOW");
    Atom *protocols = NULL;
    int count = 0;
    bool offered = false;
    if (XGetWMProtocols(dpy, target, &protocols, &count)) {
        for (int i = 0; i < count; i++)
            offered = offered || protocols[i] == delete_window;
        XFree(protocols);
    }
    if (!offered)
        return fail("the window does not take WM_DELETE_WINDOW");
    send_message(target, atom("WM_PROTOCOLS"), (long)delete_window, CurrentTime, 0, 0, 0);
    XSync(dpy, False);
    return 0;
}

// Presses and releases the left button at x, y in target.
static void press_release(Window target, int x, int y, useconds_t held)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xbutton.type = ButtonPress;
    ev.xbutton.window = target;
    ev.xbutton.root = DefaultRootWindow(dpy);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy, target, True, ButtonPressMask, &ev);
    XSync(dpy, False);
    usleep(held);
    ev.xbutton.type = ButtonRelease;
    ev.xbutton.state = Button1Mask;
    XSendEvent(dpy, target, True, ButtonReleaseMask, &ev);
    XSync(dpy, False);
}

// A click (or two in quick succession) of the left button at x, y: the
// pointer really moves there (a program asks the server where it is), the
// button events are sent.
static int click(Window target, int x, int y, int clicks)
{
    XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
    XWarpPointer(dpy, None, target, 0, 0, 0, 0, x, y);
    XSync(dpy, False);
    usleep(300000); // the program draws a frame with the pointer there
    if (clicks == 1) {
        press_release(target, x, y, 300000);
        return 0;
    }
    for (int i = 0; i < clicks; i++) {
        press_release(target, x, y, 50000);
        usleep(50000);
    }
    return 0;
}

// Presses and releases the key of each character of text, with Shift for
// those that need it; each event apart, so that the program sees every one.
static int type_text(Window target, const char *text)
{
    XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (const char *c = text; *c; c++) {
        const KeySym sym = *c == '\n' ? XK_Return : (KeySym)(unsigned char)*c;
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code == 0)
            return fail("a character without a key");
        XEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.xkey.type = KeyPress;
        ev.xkey.display = dpy;
        ev.xkey.window = target;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.keycode = code;
        ev.xkey.state = XLookupKeysym(&ev.xkey, 0) == sym ? 0 : ShiftMask;
        ev.xkey.same_screen = True;
        XSendEvent(dpy, target, True, KeyPressMask, &ev);
        XSync(dpy, False);
        usleep(50000);
        ev.xkey.type = KeyRelease;
        XSendEvent(dpy, target, True, KeyReleaseMask, &ev);
        XSync(dpy, False);
        usleep(50000);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return fail("usage: xdnd_source wait|drop|count|locate|shot|close|click|dclick|type TITLE [ARG...]");
    const char *command = argv[1];
    dpy = XOpenDisplay(NULL);
    if (dpy == NULL)
        return fail("cannot open the display");
    XSetErrorHandler(ignore_x_error);

    int status;
    Window target = wait_window(argv[2]);
    if (target == None)
        status = fail("no window of that title takes drops");
    else if (strcmp(command, "wait") == 0)
        status = 0;
    else if (strcmp(command, "drop") == 0 && argc >= 4)
        status = drop(target, argv + 3, argc - 3);
    else if (strcmp(command, "count") == 0 && argc == 10)
        status = count_colour(target, argv + 3);
    else if (strcmp(command, "locate") == 0 && argc == 6)
        status = locate_colour(target, argv + 3);
    else if (strcmp(command, "shot") == 0 && argc == 4)
        status = shot(target, argv[3]);
    else if (strcmp(command, "click") == 0 && argc == 5)
        status = click(target, atoi(argv[3]), atoi(argv[4]), 1);
    else if (strcmp(command, "dclick") == 0 && argc == 5)
        status = click(target, atoi(argv[3]), atoi(argv[4]), 2);
    else if (strcmp(command, "type") == 0 && argc == 4)
        status = type_text(target, argv[3]);
    else if (strcmp(command, "close") == 0)
        status = close_window(target);
    else
        status = fail("unknown command or wrong number of arguments");
    XCloseDisplay(dpy);
    return status;
}
