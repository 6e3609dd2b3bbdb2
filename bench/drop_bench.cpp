// drop_bench - how long a dropped frame takes to show as a thumbnail, through
// dpxquogui's own pieces: the work set reads the header, the worker makes
// the thumbnail from the file, the drawing thread uploads it, and one frame
// is drawn (glFinish waits until it is). Needs an X display with OpenGL 3.3;
// bench/gui_bench.sh runs it on Xvfb.
//
//   drop_bench FRAME.dpx [TIMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "app.h"
#include "imgui_impl_glfw_gl3.h"
#include "thumbnail.h"
#include "window_dpx_file.h"
#include "work_jobs.h"
#include "worker.h"
#include "workset.h"

static double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

static void frame(const app_t *app, work_t *work)
{
    ImGui_ImplGlfwGL3_NewFrame();
    if (work)
        window_dpx_file(app, work);
    ImGui::Render();
    ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData());
    glFinish();
}

int main(int argc, char **argv)
{
    if (argc < 2 || !glfwInit())
        return 2;
    const int times = argc > 2 ? atoi(argv[2]) : 5;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
    GLFWwindow *window = glfwCreateWindow(1280, 720, "drop_bench", nullptr, nullptr);
    if (!window)
        return 2;
    glfwMakeContextCurrent(window);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfwGL3_Init(window, false);
    frame(nullptr, nullptr); // the device objects and the font

    workset_t *set = workset_open();
    worker_t *worker = worker_open(nullptr);
    app_t     app;
    app.workset = set;
    app.worker = worker;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string path = argv[1];
    for (int i = 0; i < times; i++) {
        path = "./" + path; // another text, so another work of the same file
        thumbnail_t alone;
        const double before = now_ms();
        work_t probe;
        work_init(&probe, argv[1]);
        thumbnail_make_from_file(argv[1], &probe.header, nullptr, &alone);
        const double made = now_ms();
        thumbnail_release(&alone);
        work_fini(&probe);

        const double start = now_ms();
        work_t *work = workset_setup(set, path.c_str());
        const double header = now_ms();
        while (!work_jobs_step(worker, work, ImGui_ImplGlfwGL3_UploadThumbnail))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        frame(&app, work);
        const double shown = now_ms();
        printf("drop %d: %6.1f ms to the picture (header %.1f ms, thumbnail, upload and frame %.1f ms); "
               "the thumbnail alone %.1f ms%s\n",
               i + 1, shown - start, header - start, shown - header, made - before,
               work->thumbnail_texture ? "" : " (no thumbnail)");
    }
    workset_iterator(set, [](work_t *work, void *user) { work_jobs_release(static_cast<worker_t *>(user), work); }, worker);
    worker_close(worker);
    ImGui_ImplGlfwGL3_Shutdown();
    ImGui::DestroyContext();
    workset_close(set);
    glfwTerminate();
    return 0;
}
