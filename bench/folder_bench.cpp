// folder_bench - what the folder window of dpxquogui costs.
//
//   folder_bench scan DIR DPXQUOSEQ   the folder scan against dpxquoseq on
//                                     the same folder, alternately, best of 3
//   folder_bench draw [FRAMES]        the window of one sequence of FRAMES
//                                     frames (default 1,000,000) held in
//                                     memory, drawn into a Dear ImGui context
//                                     without a display, at several zooms
//                                     with the pointer over the strip
//
// Prints figures; judges nothing. bench/folder_bench.sh runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <imgui.h>

#include "imgui_impl_glfw_gl3.h"
#include "window_folder.h"

// The textures are not made without a display; the window draws a
// placeholder for a picture without one.
unsigned int ImGui_ImplGlfwGL3_UploadThumbnail(const thumbnail_t *) { return 0; }
void         ImGui_ImplGlfwGL3_DisposeThumbnailTexture(unsigned int) {}
unsigned int ImGui_ImplGlfwGL3_CreateThumbnailTexture(const char *, const DPX_HEADER *) { return 0; }

static double now_s()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Processor time of the drawing thread: on a machine shared with other
// work, a frame's wall time also holds the time the thread waited.
static double thread_s()
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

static double time_scan(const char *dir, size_t *frames)
{
    double         start = now_s();
    folder_scan_t *scan = folder_scan_start(dir, nullptr);
    while (!folder_scan_done(scan))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    double spent = now_s() - start;
    *frames = scan->run.groups.order.size();
    folder_scan_stop(scan);
    return spent;
}

static double time_dpxquoseq(const char *program, const char *dir)
{
    double start = now_s();
    pid_t  pid = fork();
    if (pid == 0) {
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr)
            _exit(127);
        execl(program, program, dir, (char *)nullptr);
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    return now_s() - start;
}

static int bench_scan(const char *dir, const char *program)
{
    double best_gui = 1e9, best_seq = 1e9;
    size_t frames = 0;
    time_scan(dir, &frames); // warm-up: the directory and inodes in the cache
    for (int i = 0; i < 3; i++) {
        best_seq = std::min(best_seq, time_dpxquoseq(program, dir));
        best_gui = std::min(best_gui, time_scan(dir, &frames));
    }
    printf("scan of %zu frames: folder window %.2f s (%.0f frames/s), dpxquoseq %.2f s (%.0f frames/s): %.0f %%\n",
           frames, best_gui, double(frames) / best_gui, best_seq, double(frames) / best_seq, 100.0 * best_seq / best_gui);
    return 0;
}

// One sequence reel/f0000001.dpx ... of count frames in memory, with a
// missing frame every 997, a truncated one every 1009, an unreadable one
// every 10007 and a second format every 50021.
static folder_scan_t *synthetic_scan(uint64_t count)
{
    folder_scan_t *scan = new folder_scan_t();
    seq_run_t     *run = &scan->run;
    run->files.dirs.push_back("reel");
    seq_facts_init(&run->facts);
    run->facts.formats.resize(2);
    run->facts.formats[1].width = 8;
    char name[64];
    for (uint64_t n = 1; n <= count; n++) {
        if (n % 997 == 0)
            continue;
        snprintf(name, sizeof(name), "f%07llu.dpx", (unsigned long long)n);
        run->files.files.push_back({uint64_t(run->files.names.size()), 0});
        run->files.names.insert(run->files.names.end(), name, name + strlen(name) + 1);
        seq_frame_t frame{};
        frame.size = frame.needed = 12746752;
        frame.timecode = DPX_UNDEFINED_U32;
        frame.frame_position = uint32_t(n);
        if (n % 1009 == 0)
            frame.size = 4096;
        if (n % 10007 == 0)
            frame.status = SEQ_FRAME_NOT_DPX;
        if (n % 50021 == 0)
            frame.format = 1;
        run->frames.push_back(frame);
    }
    seq_group_run(&run->files, &run->groups);
    scan->results.resize(run->groups.groups.size());
    scan->sequences.resize(run->groups.groups.size());
    for (size_t i = 0; i < scan->results.size(); i++) {
        seq_analyse(run, run->groups.groups[i], &scan->results[i]);
        scan->sequences[i].pattern = "reel/f#######.dpx";
        scan->sequences[i].verdict = "Verdict: many problems";
        seq_state_build(run, &scan->results[i], &scan->sequences[i].timeline);
    }
    scan->problems_plain = 0;
    scan->reported = true;
    scan->phase.store(FOLDER_DONE);
    return scan;
}

static void open_nothing(app_t *, const char *) {}

static int bench_draw(uint64_t count)
{
    double start = now_s();
    folder_scan_t *scan = synthetic_scan(count);
    printf("a sequence of %llu frames in memory, analysed, in %.2f s\n", (unsigned long long)count, now_s() - start);

    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    unsigned char *pixels;
    int            w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    window_folder_t *folder = new window_folder_t();
    folder->index = 1;
    folder->key = "/reel";
    folder->open = true;
    folder->strict = false;
    folder->logged = true;
    folder->scan = scan;
    app_t app;
    app.worker = worker_open(nullptr); // Compare reads the headers under the pointer on it
    folder->app = &app;
    folder->filmstrip = filmstrip_start(app.worker);

    // The pointer sweeps down over the window, so that a good share of the
    // frames has it over the strip, with the tooltip of a column.
    const struct {
        const char *name;
        uint64_t    span; // frames in view, 0: the whole sequence
    } zooms[] = {{"whole sequence", 0}, {"100,000 frames in view", 100000}, {"one frame a column", 1}};
    for (const auto &zoom : zooms) {
        double    total = 0, worst = 0, cpu_total = 0, cpu_worst = 0;
        const int frames = 300;
        for (int f = -2; f < frames; f++) {
            io.DeltaTime = 1.0f / 60.0f;
            io.MousePos = ImVec2(500, 60 + float((f + 2) % 150) * 2);
            double t0 = now_s(), c0 = thread_s();
            ImGui::NewFrame();
            window_folder(folder, open_nothing);
            ImGui::Render();
            double spent = now_s() - t0, cpu = thread_s() - c0;
            if (f == -2) {
                timeline_view_t *view = &folder->strips[0].view;
                *view = timeline_fit(&scan->sequences[0].timeline);
                if (zoom.span != 0) {
                    view->first = count / 3;
                    view->span = zoom.span;
                    timeline_zoom(view, &scan->sequences[0].timeline, 700, 350, 0.0f); // clamps the span
                }
            }
            if (f >= 0) {
                total += spent;
                worst = std::max(worst, spent);
                cpu_total += cpu;
                cpu_worst = std::max(cpu_worst, cpu);
            }
        }
        printf("draw, %-24s wall %6.3f ms a frame on average, %6.3f ms at most; processor %6.3f ms on average, "
               "%6.3f ms at most (%llu frames in view)\n",
               zoom.name, 1000.0 * total / frames, 1000.0 * worst, 1000.0 * cpu_total / frames, 1000.0 * cpu_worst,
               (unsigned long long)folder->strips[0].view.span);
    }
    ImGui::DestroyContext();
    for (window_folder_compare_t &compare : folder->compares)
        frame_compare_clear(app.worker, &compare.compare);
    filmstrip_stop(folder->filmstrip);
    worker_close(app.worker);
    folder_scan_stop(scan);
    delete folder;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[1], "scan") == 0)
        return bench_scan(argv[2], argv[3]);
    if (argc >= 2 && strcmp(argv[1], "draw") == 0)
        return bench_draw(argc > 2 ? strtoull(argv[2], nullptr, 10) : 1000000);
    fprintf(stderr, "usage: folder_bench scan DIR DPXQUOSEQ | folder_bench draw [FRAMES]\n");
    return 2;
}
