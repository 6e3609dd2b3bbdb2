// main.cpp - dpxquogui, the graphical DPX header inspector.
//
// One window with an OpenGL 3.3 core context. Files enter the program by
// being dropped onto it or named on the command line; each DPX file gets an
// inspector window, each directory a folder window that checks its
// sequences in the background.
//
// The program sleeps while nothing happens: it waits for the window system's
// events and draws a few frames after each (Dear ImGui settles a click, a
// new window or a hover over two or three frames), and otherwise one frame
// every 10 seconds. That frame lets the GUI library save a changed window
// placement to its settings file (it waits 5 seconds of frames to do so)
// even when the program is later killed; under software OpenGL it costs
// well under 1 % of a core with many windows open. The worker thread that
// reads thumbnails and user data wakes it when a job is done.
//
// The program's state is one record (app.h), made here and handed to the
// windows; the window system's callbacks find it through the window's user
// pointer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app.h"
#include "drop_path.h"
#include "imgui_impl_glfw_gl3.h"
#include "window_dpx_file.h"
#include "window_folder.h"
#include "window_main.h"
#include "window_profile.h"
#include "work_edit.h"
#include "work_jobs.h"
#include "worker.h"
#include "workset.h"

#define MAIN_FRAMES_AFTER_EVENT 3   // frames drawn after any event
#define MAIN_WAKE_SECONDS       10.0 // the longest sleep without events
#define MAIN_SCAN_SECONDS       0.1  // the longest sleep while a folder scan runs (its progress)
#define MAIN_PATH_SIZE          8192

// The folder window of the directory path (searched as given), known by key,
// its absolute path; a folder already open comes to the front.
static void main_open_folder(app_t *app, const char *path, const char *key)
{
    for (window_folder_t *folder : app->folders) {
        if (folder->key == key) {
            window_folder_raise(folder);
            return;
        }
    }
    app->folders.push_back(window_folder_new(app, path, key, ++app->folders_made));
}

static void error_callback(int error, const char *description)
{
    fprintf(stderr, "Error %d: %s\n", error, description);
}

// Takes path when it names a DPX file or a directory, as dropped or absolute,
// and shows its window in front; a directory is searched as given.
static void main_open(app_t *app, const char *path, const char *given)
{
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        main_open_folder(app, given, path);
        return;
    }
    if (!drop_path_accepted(path))
        return;
    work_t *work = workset_setup(app->workset, path);
    if (work == NULL)
        return;
    work->open = true;
    window_dpx_file_raise(work);
}

// Every event of the window wakes the program for a few frames; the input
// events go on to the GUI binding.
static void main_wake(GLFWwindow *window)
{
    static_cast<app_t *>(glfwGetWindowUserPointer(window))->frames_due = MAIN_FRAMES_AFTER_EVENT;
}

static void dropCallback(GLFWwindow *window, int count, const char **paths)
{
    app_t *app = static_cast<app_t *>(glfwGetWindowUserPointer(window));
    for (int i = 0; i < count; i++)
        main_open(app, paths[i], paths[i]);
    main_wake(window);
}

static void mouse_button_callback(GLFWwindow *window, int button, int action, int mods)
{
    ImGui_ImplGlfwGL3_MouseButtonCallback(window, button, action, mods);
    main_wake(window);
}

static void scroll_callback(GLFWwindow *window, double x, double y)
{
    ImGui_ImplGlfwGL3_ScrollCallback(window, x, y);
    main_wake(window);
}

static void key_callback(GLFWwindow *window, int key, int scancode, int action, int mods)
{
    ImGui_ImplGlfwGL3_KeyCallback(window, key, scancode, action, mods);
    main_wake(window);
}

static void char_callback(GLFWwindow *window, unsigned int codepoint)
{
    ImGui_ImplGlfwGL3_CharCallback(window, codepoint);
    main_wake(window);
}

static void cursor_pos_callback(GLFWwindow *window, double, double) { main_wake(window); }
static void cursor_enter_callback(GLFWwindow *window, int) { main_wake(window); }
static void size_callback(GLFWwindow *window, int, int) { main_wake(window); }
static void refresh_callback(GLFWwindow *window) { main_wake(window); }
static void focus_callback(GLFWwindow *window, int) { main_wake(window); }

static void main_install_callbacks(GLFWwindow *window)
{
    glfwSetMouseButtonCallback(window, mouse_button_callback);
    glfwSetScrollCallback(window, scroll_callback);
    glfwSetKeyCallback(window, key_callback);
    glfwSetCharCallback(window, char_callback);
    glfwSetCursorPosCallback(window, cursor_pos_callback);
    glfwSetCursorEnterCallback(window, cursor_enter_callback);
    glfwSetFramebufferSizeCallback(window, size_callback);
    glfwSetWindowRefreshCallback(window, refresh_callback);
    glfwSetWindowFocusCallback(window, focus_callback);
    glfwSetDropCallback(window, dropCallback);
}

static void workset_callback_func(work_t *work, void *user)
{
    app_t *app = static_cast<app_t *>(user);
    if (work_jobs_step(app->worker, work, ImGui_ImplGlfwGL3_UploadThumbnail))
        app->frames_due = MAIN_FRAMES_AFTER_EVENT;
    if (work_edit_step(app->worker, work))
        app->frames_due = MAIN_FRAMES_AFTER_EVENT;
    if (work->open)
        window_dpx_file(app, work);
}

static void workset_release_func(work_t *work, void *user)
{
    app_t *app = static_cast<app_t *>(user);
    work_jobs_release(app->worker, work);
    work_edit_release(app->worker, work);
}

// Takes "--profile NAME|FILE" and "--db FILE" (or "--profile=NAME|FILE",
// "--db=FILE") out of the arguments and loads the profile; the other
// arguments are paths, moved to the front of argv. Returns the number of
// paths, or -1 after a message on standard error when the profile cannot
// be used. A store that cannot be used is named, and the folders are
// checked without it.
static int main_options(int argc, char **argv, dpx_profile_t *profile, bool *used, std::string *db)
{
    static const struct {
        const char *option, *needs;
    } valued[] = {{"--profile", "a NAME or FILE"}, {"--db", "a FILE"}};
    const char *values[2] = {NULL, NULL};
    int         paths = 0;
    *used = false;
    for (int i = 1; i < argc; i++) {
        bool taken = false;
        for (size_t k = 0; k < 2 && !taken; k++) {
            size_t length = strlen(valued[k].option);
            if (strcmp(argv[i], valued[k].option) == 0) {
                if (i + 1 == argc) {
                    fprintf(stderr, "dpxquogui: %s needs %s\n", valued[k].option, valued[k].needs);
                    return -1;
                }
                values[k] = argv[++i];
                taken = true;
            } else if (strncmp(argv[i], valued[k].option, length) == 0 && argv[i][length] == '=') {
                values[k] = argv[i] + length + 1;
                taken = true;
            }
        }
        if (!taken)
            argv[paths++] = argv[i];
    }
    if (values[0] != NULL) {
        std::string error;
        if (!dpx_profile_load(values[0], profile, &error)) {
            fprintf(stderr, "dpxquogui: %s\n", error.c_str());
            return -1;
        }
        *used = true;
    }
    if (values[1] != NULL && folder_scan_store_usable(values[1], stderr))
        *db = values[1];
    return paths;
}

// A frame of a folder opens as a drop of it would.
static void main_open_frame(app_t *app, const char *path)
{
    char absolute[MAIN_PATH_SIZE];
    const char *dropped = drop_path_absolute(path, absolute, sizeof(absolute));
    main_open(app, dropped != NULL ? dropped : path, path);
}

// The folder windows: the console line of each scan that ended, the
// windows, and the end of those the user closed (at once: the reaper stops
// their checks). True while a scan or a sequence edit runs.
static bool main_folders(app_t *app)
{
    std::vector<window_folder_t *> &folders = app->folders;
    bool busy = false;
    for (size_t i = 0; i < folders.size();) {
        window_folder_t *folder = folders[i];
        folder_scan_report_line(folder->scan, stdout);
        window_folder(folder, main_open_frame);
        busy |= window_folder_checking(folder) || window_folder_editing(folder);
        if (folder->open) {
            i++;
            continue;
        }
        window_folder_free(folder);
        folders.erase(folders.begin() + ptrdiff_t(i));
    }
    return busy;
}

static void main_close_folders(app_t *app)
{
    for (window_folder_t *folder : app->folders)
        window_folder_free(folder);
    app->folders.clear();
}

// Start-up failures after glfwInit: say what is missing, end GLFW, fail.
static int main_fail(app_t *app, const char *what)
{
    fprintf(stderr, "dpxquogui: %s\n", what);
    worker_close(app->worker);
    worker_close(app->reaper);
    glfwTerminate();
    workset_close(app->workset);
    return 1;
}

int main(int argc, char **argv)
{
    // The console lines of the work set appear as they happen, also in a pipe.
    setvbuf(stdout, NULL, _IOLBF, 0);

    // A profile that cannot be used stops the program before its window.
    static dpx_profile_t profile;
    app_t                app;
    bool                 profile_used;
    int                  paths = main_options(argc, argv, &profile, &profile_used, &app.db);
    if (paths < 0)
        return 2;
    app.profile = profile_used ? &profile : NULL;
    app.wake = glfwPostEmptyEvent;

    app.workset = workset_open();
    glfwSetErrorCallback(error_callback);
    if (!glfwInit()) {
        workset_close(app.workset);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
    GLFWwindow *window = glfwCreateWindow(1280, 720, "DPX Quorvelix", NULL, NULL);
    if (window == NULL)
        return main_fail(&app, "the window with an OpenGL 3.3 context could not be created");
    glfwMakeContextCurrent(window);
    glfwSetWindowUserPointer(window, &app);
    // libepoxy resolves the entry points on first use; it needs a current
    // context of at least OpenGL 3.3.
    if (epoxy_gl_version() < 33)
        return main_fail(&app, "the OpenGL 3.3 functions could not be loaded");
    app.worker = worker_open(app.wake);
    app.reaper = worker_open(nullptr);
    if (app.worker == NULL || app.reaper == NULL)
        return main_fail(&app, "out of memory");

    ImGui::CreateContext();
    // Windows are opaque: the rows of a window behind must not show
    // through the text of the one in front.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
    ImGui_ImplGlfwGL3_Init(window, false);
    main_install_callbacks(window);
    ImVec4 clear_color = ImColor(34, 36, 38, 255);

    // Paths on the command line open as one drop of them would, in order.
    for (int i = 0; i < paths; i++) {
        char absolute[MAIN_PATH_SIZE];
        const char *path = drop_path_absolute(argv[i], absolute, sizeof(absolute));
        main_open(&app, path != NULL ? path : argv[i], argv[i]);
    }
    main_wake(window);

    bool scanning = false;
    while (!glfwWindowShouldClose(window)) {
        if (app.frames_due > 0) {
            app.frames_due--;
            glfwPollEvents();
        } else {
            glfwWaitEventsTimeout(scanning ? MAIN_SCAN_SECONDS : MAIN_WAKE_SECONDS);
        }
        ImGui_ImplGlfwGL3_NewFrame();
        window_main();
        workset_iterator(app.workset, workset_callback_func, &app);
        scanning = main_folders(&app);

        int width, height;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(clear_color.x, clear_color.y, clear_color.z, clear_color.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui::Render();
        ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }

    // Folder checks stop and a thumbnail under way stops at its next read;
    // the reaper's close waits for the checks of closed folders to end.
    // The GUI library writes imgui.ini when its context ends; the works stay
    // until the windows that show them are gone.
    main_close_folders(&app);
    workset_iterator(app.workset, workset_release_func, &app);
    worker_close(app.worker);
    worker_close(app.reaper);
    ImGui_ImplGlfwGL3_Shutdown();
    ImGui::DestroyContext();
    glfwTerminate();
    workset_close(app.workset);
    return 0;
}
