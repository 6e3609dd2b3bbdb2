// main.cpp - dpxquogui, the graphical DPX header inspector.
//
// One window with an OpenGL 3.3 core context. Files enter the program only by
// being dropped onto it; each DPX file gets an inspector window.
#include <cstdio>
#include <cstring>

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "imgui_impl_glfw_gl3.h"
#include "window_dpx_file.h"
#include "window_main.h"
#include "workset.h"

static workset_t *workset;

static void error_callback(int error, const char *description)
{
    fprintf(stderr, "Error %d: %s\n", error, description);
}

// Takes every dropped path that contains ".dpx" and shows its window again.
static void dropCallback(GLFWwindow *window, int count, const char **paths)
{
    (void)window;
    for (int i = 0; i < count; i++) {
        if (strstr(paths[i], ".dpx") == NULL)
            continue;
        work_t *work = workset_setup(workset, paths[i]);
        if (work != NULL)
            work->open = true;
    }
}

static void workset_callback_func(work_t *work, void *user)
{
    (void)user;
    if (work->open)
        window_dpx_file(work);
}

// Start-up failures after glfwInit: say what is missing, end GLFW, fail.
static int main_fail(const char *what)
{
    fprintf(stderr, "dpxquogui: %s\n", what);
    glfwTerminate();
    workset_close(workset);
    return 1;
}

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    // The console lines of the work set appear as they happen, also in a pipe.
    setvbuf(stdout, NULL, _IOLBF, 0);

    workset = workset_open();
    glfwSetErrorCallback(error_callback);
    if (!glfwInit()) {
        workset_close(workset);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
    GLFWwindow *window = glfwCreateWindow(1280, 720, "DPX Quorvelix", NULL, NULL);
    if (window == NULL)
        return main_fail("the window with an OpenGL 3.3 context could not be created");
    glfwMakeContextCurrent(window);
    // libepoxy resolves the entry points on first use; it needs a current
    // context of at least OpenGL 3.3.
    if (epoxy_gl_version() < 33)
        return main_fail("the OpenGL 3.3 functions could not be loaded");

    ImGui::CreateContext();
    ImGui_ImplGlfwGL3_Init(window, true);
    glfwSetDropCallback(window, dropCallback);
    ImVec4 clear_color = ImColor(34, 36, 38, 255);

    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        ImGui_ImplGlfwGL3_NewFrame();
        window_main();
        workset_iterator(workset, workset_callback_func, NULL);

        int width, height;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(clear_color.x, clear_color.y, clear_color.z, clear_color.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui::Render();
        ImGui_ImplGlfwGL3_RenderDrawLists(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }

    // The GUI library writes imgui.ini when its context ends; the works stay
    // until the windows that show them are gone.
    ImGui_ImplGlfwGL3_Shutdown();
    ImGui::DestroyContext();
    glfwTerminate();
    workset_close(workset);
    return 0;
}
