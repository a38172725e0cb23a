// Application: the step gate against a manual clock, the command line, main-loop iterations on
// the offscreen display, and the demo binary end to end.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/engine_init.h"
#include "app/main_loop.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/step_gate.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------------------------
// Step gate

constexpr uint64_t MICROSECONDS = 1000000;

// Runs the gate until it refuses; returns the steps that were due.
static int steps_due_now() {
    int steps = 0;
    while (step_due())
        steps++;
    return steps;
}

TEST(StepGate, FirstTwoStepsFallDueTogether) {
    clock_use_manual(MICROSECONDS, 100 * MICROSECONDS);
    step_gate_start();
    EXPECT_EQ(0, steps_due_now());
    EXPECT_EQ(11u, manual_clock.last_sleep_ms); // the rest of the step, truncated
    clock_manual_advance(5500);
    EXPECT_EQ(0, steps_due_now());
    EXPECT_EQ(5u, manual_clock.last_sleep_ms);
    clock_manual_advance(5500); // 11.0 ms: not yet past one step
    EXPECT_EQ(0, steps_due_now());
    EXPECT_EQ(0u, manual_clock.last_sleep_ms);
    clock_manual_advance(200); // 11.2 ms
    EXPECT_EQ(2, steps_due_now());
    clock_manual_advance(11000); // 22.2 ms: step 2 is due past 22.2 ms
    EXPECT_EQ(0, steps_due_now());
    clock_manual_advance(100);
    EXPECT_EQ(1, steps_due_now());
    clock_set_source(nullptr);
}

TEST(StepGate, CatchUpAfterAStallHasNoCap) {
    const struct {
        uint64_t stall_us;
        int steps; // one per step length passed since the start, plus one
    } cases[] = {{1005000, 91}, {10005000, 901}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stall_us);
        clock_use_manual(MICROSECONDS, MICROSECONDS);
        step_gate_start();
        clock_manual_advance(c.stall_us);
        EXPECT_EQ(c.steps, steps_due_now());
    }
    clock_set_source(nullptr);
}

TEST(StepGate, FollowsRealTimeOneStepAhead) {
    // Half a millisecond off the whole milliseconds, so no reading falls on a step boundary.
    clock_use_manual(MICROSECONDS, MICROSECONDS);
    step_gate_start();
    clock_manual_advance(500);
    int steps = 0;
    for (int i = 0; i < 2000; i++) {
        double steps_passed = (0.5 + i) / (1000.0 / 90);
        steps += steps_due_now();
        EXPECT_EQ(steps_passed > 1 ? int(steps_passed) + 1 : 0, steps) << 0.5 + i << " ms";
        clock_manual_advance(1000);
    }
    clock_set_source(nullptr);
}

TEST(StepGate, CoarseClockReleasesStepsOnlyWhenItTicks) {
    // Seconds since the counter's origin as floats: 7.8 ms apart past 65536 s, 15.6 ms past
    // 131072 s; past 262144 s a step is less than half the spacing and the schedule would stop.
    for (double start : {70000.0, 140000.0, 300000.0}) {
        SCOPED_TRACE(start);
        clock_use_manual(MICROSECONDS, uint64_t(start * MICROSECONDS));
        step_gate_start();
        float previous = clock_seconds();
        int ticks = 0, steps = 0;
        for (int ms = 1; ms <= 2000; ms++) {
            clock_manual_advance(1000);
            float now = clock_seconds();
            int due = steps_due_now();
            if (now == previous)
                EXPECT_EQ(0, due) << ms;
            else
                ticks++;
            steps += due;
            previous = now;
        }
        EXPECT_GT(steps, ticks / 2); // the catch-up ends and the schedule keeps moving
    }
    clock_set_source(nullptr);
}

TEST(StepGate, PerformanceCounterStartsWithTheProgram) {
    // Counted from the first read, so the gate works with sub-millisecond floats rather than
    // with the seconds since the machine started.
    clock_set_source(nullptr);
    float first = clock_seconds();
    EXPECT_LT(first, 600.0f);
    SDL_Delay(3);
    EXPECT_GT(clock_seconds() - first, 0.002f);
}

// ---------------------------------------------------------------------------------------------
// Command line

TEST(Options, Parsing) {
    const struct {
        std::vector<const char *> args;
        OPTIONS_RESULT result;
        const char *error; // part of the message
    } cases[] = {
        {{}, OPTIONS_RUN, ""},
        {{"--headless", "--size", "640x480", "--frames", "30", "--fixed-time", "--screenshot", "a.png",
          "--capture-dir", "caps", "--stats"},
         OPTIONS_RUN, ""},
        {{"--size=320x200", "--frames=2"}, OPTIONS_RUN, ""},
        {{"--help"}, OPTIONS_HELP, ""},
        {{"--frames", "3", "-h"}, OPTIONS_HELP, ""},
        {{"--bogus"}, OPTIONS_ERROR, "unknown option '--bogus'"},
        {{"stray"}, OPTIONS_ERROR, "unexpected argument 'stray'"},
        {{"--size"}, OPTIONS_ERROR, "--size needs a value"},
        {{"--size", "640"}, OPTIONS_ERROR, "WxH"},
        {{"--size", "640x"}, OPTIONS_ERROR, "WxH"},
        {{"--size", "0x480"}, OPTIONS_ERROR, "WxH"},
        {{"--size", "-640x480"}, OPTIONS_ERROR, "WxH"},
        {{"--size", "99999x480"}, OPTIONS_ERROR, "WxH"},
        {{"--frames", "0"}, OPTIONS_ERROR, "positive whole number"},
        {{"--frames", "12abc"}, OPTIONS_ERROR, "positive whole number"},
        {{"--frames", "99999999999999999999999"}, OPTIONS_ERROR, "positive whole number"},
        {{"--screenshot="}, OPTIONS_ERROR, "non-empty"},
        {{"--headless=yes"}, OPTIONS_ERROR, "takes no value"},
    };
    for (const auto &c : cases) {
        std::vector<const char *> argv = {"demo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const char *a : c.args)
            trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        APP_OPTIONS options;
        options.frames = -7; // untouched unless the whole line parses
        std::string error;
        EXPECT_EQ(c.result, parse_options(int(argv.size()), argv.data(), &options, &error));
        if (c.result == OPTIONS_ERROR) {
            EXPECT_NE(std::string::npos, error.find(c.error)) << error;
            EXPECT_EQ(std::string::npos, error.find('\n'));
            EXPECT_EQ(-7, options.frames);
        }
    }

    APP_OPTIONS o;
    std::string error;
    const char *full[] = {"demo",         "--headless",  "--size", "640x480", "--frames", "30", "--fixed-time",
                          "--screenshot", "a.png",       "--capture-dir", "caps", "--stats"};
    ASSERT_EQ(OPTIONS_RUN, parse_options(12, full, &o, &error));
    EXPECT_TRUE(o.headless && o.fixed_time && o.stats);
    EXPECT_EQ(640, o.width);
    EXPECT_EQ(480, o.height);
    EXPECT_EQ(30, o.frames);
    EXPECT_EQ("a.png", o.screenshot);
    EXPECT_EQ("caps", o.capture_dir);
    const char *none[] = {"demo"};
    ASSERT_EQ(OPTIONS_RUN, parse_options(1, none, &o, &error));
    EXPECT_FALSE(o.headless || o.fixed_time || o.stats);
    EXPECT_EQ(0, o.width);
    EXPECT_EQ(0, o.frames);
    EXPECT_TRUE(o.screenshot.empty());
}

// ---------------------------------------------------------------------------------------------
// Main-loop iterations on the offscreen display, with the engine and the demo scene built once.

static void push_event(SDL_Event e) { ASSERT_EQ(1, SDL_PushEvent(&e)); }

struct PNG_SIZE {
    uint32_t width = 0, height = 0;
};

// From the IHDR chunk, which a PNG file starts with after its signature.
static PNG_SIZE png_size(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PNG_SIZE size;
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) || !std::equal(b.begin() + 12, b.begin() + 16, "IHDR"))
        return size;
    size.width = uint32_t(b[16]) << 24 | b[17] << 16 | b[18] << 8 | b[19];
    size.height = uint32_t(b[20]) << 24 | b[21] << 16 | b[22] << 8 | b[23];
    return size;
}

class MainLoopTest : public ::testing::Test {
protected:
    static bool ready;
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        APP_OPTIONS options;
        options.headless = true;
        options.width = 96;
        options.height = 64;
        clock_use_manual(MICROSECONDS, 0);
        ready = platform_init(options);
        if (!ready)
            return;
        input_init();
        engine_init();
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        clock_use_manual(MICROSECONDS, 10 * MICROSECONDS);
        step_gate_start();
        keyboard_create();
        quit_requested = false;
    }
    void TearDown() override { clock_set_source(nullptr); }
};
bool MainLoopTest::ready = false;

TEST_F(MainLoopTest, IterationWithoutADueStepStillPresentsAFrame) {
    APP_OPTIONS options;
    int frames = display_info->frame_count;
    uint64_t steps = main_loop_state.steps;
    main_loop_iteration(options);
    EXPECT_EQ(frames + 1, display_info->frame_count);
    EXPECT_EQ(steps, main_loop_state.steps);
    EXPECT_EQ(11u, manual_clock.last_sleep_ms);
    EXPECT_FALSE(quit_requested);

    clock_manual_advance(2005000); // a stall: every step that fell due runs first
    main_loop_iteration(options);
    EXPECT_EQ(steps + 181, main_loop_state.steps);
    EXPECT_EQ(frames + 2, display_info->frame_count);
}

TEST_F(MainLoopTest, EscapeQuitsBeforeAnyStepOrFrame) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    push_event(e);
    clock_manual_advance(MICROSECONDS);
    int frames = display_info->frame_count;
    uint64_t steps = main_loop_state.steps;
    main_loop_iteration(APP_OPTIONS{});
    EXPECT_TRUE(quit_requested);
    EXPECT_EQ(frames, display_info->frame_count);
    EXPECT_EQ(steps, main_loop_state.steps);
}

TEST_F(MainLoopTest, CloseFinishesTheIterationFirst) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    push_event(e);
    clock_manual_advance(20000);
    int frames = display_info->frame_count;
    uint64_t steps = main_loop_state.steps;
    main_loop_iteration(APP_OPTIONS{});
    EXPECT_TRUE(quit_requested);
    EXPECT_EQ(frames + 1, display_info->frame_count);
    EXPECT_EQ(steps + 2, main_loop_state.steps);
    window_show(display_info->window_index);
}

TEST_F(MainLoopTest, FixedTimeRunsOneStepPerIterationAndKeepsTheLastFrame) {
    clock_use_manual(FIXED_TIME_FREQUENCY, 0);
    step_gate_start();
    APP_OPTIONS options;
    options.fixed_time = true;
    options.frames = display_info->frame_count + 5;
    options.screenshot = testing::TempDir() + "app_test_last_frame.png";
    remove(options.screenshot.c_str());
    uint64_t steps = main_loop_state.steps, iterations = main_loop_state.iterations;
    EXPECT_EQ(0, run_main_loop(options));
    EXPECT_EQ(options.frames, display_info->frame_count);
    EXPECT_EQ(iterations + 5, main_loop_state.iterations);
    EXPECT_EQ(steps + 2 + 4, main_loop_state.steps); // the first two together, then one each
    PNG_SIZE size = png_size(options.screenshot);
    EXPECT_EQ(96u, size.width);
    EXPECT_EQ(64u, size.height);
    remove(options.screenshot.c_str());
}

// ---------------------------------------------------------------------------------------------
// The demo binary, run from the repository root as the tests are.

struct RUN {
    int exit_code = -1;
    std::string out;
    std::string err;
};

static RUN run_demo(const std::string &args, const std::string &environment = "SDL_AUDIODRIVER=dummy") {
    std::string err_path = testing::TempDir() + "app_test_stderr.txt";
    // No display for the child, so that nothing opens on a desktop and no message box waits.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " '" BUILD_DIR "/demo' " + args +
                          " 2>'" + err_path + "'";
    RUN r;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        r.out.append(buffer, n);
    int status = pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    remove(err_path.c_str());
    return r;
}

static const std::string CONSOLE_LINE = "\nPOST-IT: Se ignora la camara de la escena (si hay)";

TEST(Demo, HeadlessFixedTimeRunWritesTheLastFrame) {
    std::string png = testing::TempDir() + "app_test_demo.png";
    remove(png.c_str());
    RUN r = run_demo("--headless --fixed-time --frames 30 --screenshot '" + png + "'");
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(CONSOLE_LINE, r.out);
    PNG_SIZE size = png_size(png);
    EXPECT_EQ(uint32_t(HEADLESS_WIDTH), size.width);
    EXPECT_EQ(uint32_t(HEADLESS_HEIGHT), size.height);

    r = run_demo("--headless --size 200x120 --frames 1 --screenshot '" + png + "'");
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(CONSOLE_LINE, r.out);
    size = png_size(png);
    EXPECT_EQ(200u, size.width);
    EXPECT_EQ(120u, size.height);
    remove(png.c_str());
}

TEST(Demo, CommandLineErrorsAndHelp) {
    RUN r = run_demo("--bogus");
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("demo: unknown option '--bogus' (see --help)\n", r.err);

    r = run_demo("--frames x");
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;

    r = run_demo("--help");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(0u, r.out.find("usage: demo")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("--screenshot"));
}

TEST(Demo, NoWindowStopsStartUpWithTheMessage) {
    RUN r = run_demo("--frames 1", "SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=no-such-driver");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("Error!: Window Registration Failed!")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Error!: Window Creation Failed!")) << r.err;
}
