// window_frame.cpp - the name and the first place of a work's inspector window.
#include "window_frame.h"

#include "dpx_path.h"

#define FRAME_LEFT       70.0f  // x of the first window of a row
#define FRAME_TOP        20.0f  // y of the first row
#define FRAME_STEP_X     50.0f  // from one window to the next in a row
#define FRAME_STEP_Y     30.0f  // from one row to the next
#define FRAME_WIDTH      520.0f
#define FRAME_HEIGHT     700.0f
#define FRAME_MARGIN     20.0f  // kept free at the right and bottom edges
#define FRAME_MIN_SHOWN  200.0f // height a window keeps inside the main window
#define FRAME_MIN_SIZE   100.0f

static bool frame_is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Appends c to buf at *n while there is room for it and the NUL.
static void frame_put(char *buf, size_t size, size_t *n, char c)
{
    if (*n + 1 < size)
        buf[(*n)++] = c;
}

char *window_frame_name(const char *path, char *buf, size_t size)
{
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 0;

    char printable[WINDOW_FRAME_NAME_SIZE];

    if (size == 0)
        return buf;
    dpx_path_printable(path, printable, sizeof(printable));
    for (const char *p = printable; *p; p++) {
        frame_put(buf, size, &n, *p);
        if (*p == '#' && (p[1] == '#' || p[1] == '\0'))
            frame_put(buf, size, &n, ' ');
    }
    for (const char *p = "###"; *p; p++)
        frame_put(buf, size, &n, *p);
    for (const char *p = path; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (frame_is_control(c) || c == '#' || c == '%') {
            frame_put(buf, size, &n, '%');
            frame_put(buf, size, &n, hex[c >> 4]);
            frame_put(buf, size, &n, hex[c & 15]);
        } else {
            frame_put(buf, size, &n, (char)c);
        }
    }
    buf[n] = '\0';
    return buf;
}

static float frame_clamp(float value, float low, float high)
{
    return value < low ? low : value > high ? high : value;
}

// How many steps fit in room, at least 1.
static int frame_steps(float room, float step)
{
    return room >= 0.0f ? (int)(room / step) + 1 : 1;
}

window_frame_place_t window_frame_first_place(int index, float display_width, float display_height)
{
    int columns = frame_steps(display_width - FRAME_MARGIN - FRAME_WIDTH - FRAME_LEFT, FRAME_STEP_X);
    int rows = frame_steps(display_height - FRAME_MIN_SHOWN - FRAME_TOP, FRAME_STEP_Y);
    int slot = index > 0 ? index - 1 : 0;
    window_frame_place_t place;

    place.x = FRAME_LEFT + (float)(slot % columns) * FRAME_STEP_X;
    place.y = FRAME_TOP + (float)(slot / columns % rows) * FRAME_STEP_Y;
    place.width = frame_clamp(display_width - FRAME_MARGIN - place.x, FRAME_MIN_SIZE, FRAME_WIDTH);
    place.height = frame_clamp(display_height - FRAME_MARGIN - place.y, FRAME_MIN_SIZE, FRAME_HEIGHT);
    return place;
}
