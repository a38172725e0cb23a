// Application: the step gate against a manual clock, the command line, main-loop iterations on
// the offscreen display, and the demo binary end to end.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/engine_init.h"
#include "runtime/main_loop.h"
#include "runtime/options.h"
#include "runtime/startup.h"
#include "runtime/step_gate.h"
#include "demo_directory.h"
#include "run_command.h"
#include "platform/image/image.h"
#include "platform/platform.h"
#include "render/capture_save.h"
#include "render/render_world.h"

// ---------------------------------------------------------------------------------------------
// Step gate

constexpr uint64_t MICROSECONDS = 1000000;

// Runs the gate until it refuses; returns the steps that were due.
static int steps_due_now() {
    // Every true from step_due has moved the schedule on by one step, so the loop ends once it has
    // caught up with the clock. The refusing call sleeps, which on the manual clock is recorded in
    // last_sleep_ms without moving the time.
    int steps = 0;
    while (step_due()) steps++;
    return steps;
}

// A step is 11.11 ms. At the start both gate times are equal, so the first step moves only
// next_step_time and leaves last_step_time where it was; the same elapsed time then releases a
// second step.
TEST(StepGate, FirstTwoStepsFallDueTogether) {
    clock_use_manual(MICROSECONDS, 100 * MICROSECONDS);
    step_gate_start();
    EXPECT_EQ(0, steps_due_now());
    EXPECT_EQ(11u, manual_clock.last_sleep_ms); // the rest of the step, truncated
    clock_manual_advance(5500);
    EXPECT_EQ(0, steps_due_now());
    // 11.11 - 5.5 leaves 5.61 ms, cut to 5.
    EXPECT_EQ(5u, manual_clock.last_sleep_ms);
    clock_manual_advance(5500); // 11.0 ms: not yet past one step
    EXPECT_EQ(0, steps_due_now());
    EXPECT_EQ(0u, manual_clock.last_sleep_ms);
    clock_manual_advance(200); // 11.2 ms
    EXPECT_EQ(2, steps_due_now());
    clock_manual_advance(11000); // 22.2 ms: step 2 is due past 22.2 ms
    // last_step_time is now 11.11 ms, so only 11.09 ms have elapsed, just under a step. The next
    // 0.1 ms takes it over.
    EXPECT_EQ(0, steps_due_now());
    clock_manual_advance(100);
    EXPECT_EQ(1, steps_due_now());
    clock_set_source(nullptr);
}

// The stalls end 5 ms past a whole second to keep rounding away from a step boundary: 1.005 s * 90
// = 90.45, so 90 whole steps plus the extra one at the start make 91.
TEST(StepGate, CatchUpAfterAStallHasNoCap) {
    const struct {
        uint64_t stall_us;
        int steps; // one per step length passed since the start, plus one
    } cases[] = {{1005000, 91}, {10005000, 901}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stall_us);
        // Each case restarts the clock and then the gate, in that order, since the gate takes its
        // two times from the clock.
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
        // The expected total is worked out from the elapsed time alone, so an error that builds up
        // in the schedule would show. At 10.5 ms, 0.945 steps have passed and none has run; at
        // 11.5 ms it is 1.035, giving 2; at 22.5 ms it is 2.025, giving 3.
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
            // Read before the gate runs, to tell whether this millisecond changed the float at
            // all. If it did not, the previous pass has already used up everything due at that
            // reading and the gate must refuse at once.
            float now = clock_seconds();
            int due = steps_due_now();
            if (now == previous)
                EXPECT_EQ(0, due) << ms;
            else
                ticks++;
            steps += due;
            previous = now;
        }
        // At 300000 s floats are 31.25 ms apart, so about 64 ticks fall within the 2000 ms. A
        // schedule stuck in place would either release steps without end or fall far below this
        // loose bound.
        EXPECT_GT(steps, ticks / 2); // the catch-up ends and the schedule keeps moving
    }
    clock_set_source(nullptr);
}

TEST(StepGate, PerformanceCounterStartsWithTheProgram) {
    // Counted from the first read, so the gate works with sub-millisecond floats rather than
    // with the seconds since the machine started.
    clock_set_source(nullptr);
    // A raw reading on a machine that has been up for more than ten minutes would exceed 600.
    float first = clock_seconds();
    EXPECT_LT(first, 600.0f);
    SDL_Delay(3);
    // The bound is a millisecond below the delay to leave room for float rounding: just under 600
    // s neighbouring floats are about 0.06 ms apart.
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
        {{"--headless", "--size", "640x480", "--frames", "30", "--fixed-time", "--screenshot", "a.png", "--capture-dir",
          "caps", "--stats"},
         OPTIONS_RUN,
         ""},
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
        {{"--screenshot", "shot.JPG"}, OPTIONS_RUN, ""},
        {{"--screenshot", "shot.jpeg"}, OPTIONS_RUN, ""},
        {{"--screenshot", "shot.gif"}, OPTIONS_ERROR, "--screenshot writes FILE.png, .jpg or .jpeg, not 'shot.gif'"},
        {{"--screenshot", "png"}, OPTIONS_ERROR, "not 'png'"},
        {{"--headless=yes"}, OPTIONS_ERROR, "takes no value"},
    };
    for (const auto &c : cases) {
        std::vector<const char *> argv = {"demo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const char *a : c.args) trace += std::string(a) + " ";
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
    const char *full[] = {"demo",         "--headless",   "--size", "640x480",       "--frames", "30",
                          "--fixed-time", "--screenshot", "a.png",  "--capture-dir", "caps",     "--stats"};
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

// Stays 0 x 0 when the file is missing, too short or not a PNG, so a size comparison fails without
// a separate check.
struct PNG_SIZE {
    uint32_t width = 0, height = 0;
};

// From the IHDR chunk, which a PNG file starts with after its signature.
static PNG_SIZE png_size(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PNG_SIZE size;
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes cover the 8-byte signature, the chunk's length and type of 4 bytes each, then width
    // and height. Checking the length first keeps the reads below inside the buffer.
    if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) ||
        !std::equal(b.begin() + 12, b.begin() + 16, "IHDR"))
        return size;
    // PNG stores numbers with the high byte first: 96 is 0, 0, 0, 96. The first byte is widened to
    // unsigned before the shift because a value of 128 or more would reach the sign bit of an int.
    size.width = uint32_t(b[16]) << 24 | b[17] << 16 | b[18] << 8 | b[19];
    size.height = uint32_t(b[20]) << 24 | b[21] << 16 | b[22] << 8 | b[23];
    return size;
}

// Shares one window, engine and scene between its tests, since they are built once for the suite.
// Frame and step counters therefore run on from test to test, and each test compares them with
// values it read at its own start.
class MainLoopTest : public ::testing::Test {
protected:
    static bool ready;
    static void SetUpTestSuite() {
        // Has to be set before platform_init starts the sound, because SDL looks the driver up
        // when audio opens. The dummy driver needs no sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        APP_OPTIONS options;
        options.headless = true;
        options.width = 96;
        options.height = 64;
        // The manual clock comes before platform_init and input_init, which both take times from
        // it. The input timer thus starts at 0, ten seconds before the time that SetUp gives each
        // test.
        clock_use_manual(MICROSECONDS, 0);
        ready = platform_init(options);
        if (!ready) return;
        input_init();
        engine_init();
    }
    void SetUp() override {
        // The suite set-up only records its result; the assertion here turns a failed start into a
        // failure of each test before its body touches the display.
        ASSERT_TRUE(ready);
        clock_use_manual(MICROSECONDS, 10 * MICROSECONDS);
        step_gate_start();
        keyboard_create();
        // The Escape and close tests leave this flag raised, and it would otherwise carry over
        // into the next test.
        quit_requested = false;
    }
    void TearDown() override { clock_set_source(nullptr); }
};
bool MainLoopTest::ready = false;

// With the gate freshly started nothing is due, so the iteration sleeps 11 ms and draws all the
// same. The stall of 2.005 s then covers 180.45 steps, which gives 180 + 1 = 181 steps but still
// just one frame.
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

TEST_F(MainLoopTest, TheWindowIsTitled) { EXPECT_EQ("engine demo", window_title(display_info->window_index)); }

TEST_F(MainLoopTest, EscapeQuitsBeforeAnyStepOrFrame) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_ESCAPE;
    push_event(e);
    // A second of waiting steps makes the check meaningful: had the iteration gone on after
    // Escape, the step count would have jumped by about 90.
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
    // The close event carries the id of the window that is current for GL, so that it is addressed
    // to the demo's own window.
    e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    push_event(e);
    // 20 ms is 1.8 steps, so one whole step plus the extra one at the start makes 2.
    clock_manual_advance(20000);
    int frames = display_info->frame_count;
    uint64_t steps = main_loop_state.steps;
    main_loop_iteration(APP_OPTIONS{});
    EXPECT_TRUE(quit_requested);
    EXPECT_EQ(frames + 1, display_info->frame_count);
    EXPECT_EQ(steps + 2, main_loop_state.steps);
    // The window serves the whole suite, so it is shown again for the tests that follow.
    window_show(display_info->window_index);
}

TEST_F(MainLoopTest, FixedTimeRunsOneStepPerIterationAndKeepsTheLastFrame) {
    clock_use_manual(FIXED_TIME_FREQUENCY, 0);
    step_gate_start();
    APP_OPTIONS options;
    options.fixed_time = true;
    options.frames = display_info->frame_count + 5;
    options.screenshot = testing::TempDir() + "app_test_last_frame_" + std::to_string(getpid()) + ".png";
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

// A fixed-time run started past the start-up click guard, with right clicks queued for its first
// iteration.
static void queue_right_clicks(int clicks) {
    clock_use_manual(FIXED_TIME_FREQUENCY, 0);
    // The guard timer is made again because the new clock starts from 0. Advancing by the
    // frequency is exactly one second, which puts the clicks past the guard.
    input_timer = timer_create();
    clock_manual_advance(FIXED_TIME_FREQUENCY);
    // Started after the advance, or that second would fall due as some ninety steps in the first
    // iteration.
    step_gate_start();
    for (int i = 0; i < clicks; i++) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_RIGHT;
        push_event(e);
        // Only the type changes; the button stays the right one, so each pass queues a full press
        // and release.
        e.type = SDL_MOUSEBUTTONUP;
        push_event(e);
    }
}

TEST_F(MainLoopTest, RightClicksAreCapturedOnceIntoTheCaptureDirectory) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/capturesXXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    const std::string directory = name;
    // Two clicks in the first iteration, which runs steps: one request, one capture.
    queue_right_clicks(2);
    APP_OPTIONS options;
    options.fixed_time = true;
    // The second frame gives a request that was not cleared the chance to produce another capture,
    // which the check for capture-0002.png would catch.
    options.frames = display_info->frame_count + 2;
    options.capture_dir = directory;
    EXPECT_EQ(0, run_main_loop(options));
    // The directory is a process-wide setting and is about to be deleted, so later captures must
    // not still point to it.
    set_capture_directory(nullptr);
    PNG_SIZE size = png_size(directory + "/capture-0001.png");
    EXPECT_EQ(uint32_t(CAPTURE_SIZE), size.width);
    EXPECT_EQ(uint32_t(CAPTURE_SIZE), size.height);
    EXPECT_FALSE(std::filesystem::exists(directory + "/capture-0002.png"));
    std::filesystem::remove_all(directory);
}

TEST_F(MainLoopTest, CaptureFramePlaysTheEffectOnce) {
    // Ten seconds of silence as the effect, so that no voice it takes is free again while the
    // test counts; in a directory of its own.
    char name[] = "/tmp/effectXXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(name);
    // Ten seconds of 22050 samples at 2 bytes each: 441000 bytes.
    const uint32_t data_bytes = 10 * 22050 * 2;
    std::vector<uint8_t> wave(44 + data_bytes, 0);
    auto put_text = [&](size_t at, const char *text) { memcpy(&wave[at], text, 4); };
    // WAV numbers are little-endian, low byte first. Two 16-bit fields next to each other can be
    // written as one word with the second in the high half: 1 | 1 << 16 becomes the bytes 1, 0, 1,
    // 0.
    auto put_u32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; i++) wave[at + i] = uint8_t(value >> (8 * i));
    };
    // The header is 12 bytes of RIFF, 24 of format and 8 before the data, 44 in all. The size
    // stored at byte 4 leaves out the first 8 bytes, hence 36 plus the data.
    put_text(0, "RIFF"), put_u32(4, 36 + data_bytes), put_text(8, "WAVE");
    put_text(12, "fmt "), put_u32(16, 16);
    put_u32(20, 1 | 1 << 16), put_u32(24, 22050), put_u32(28, 44100); // PCM, mono, 22050 Hz
    put_u32(32, 2 | 16 << 16);                                        // 2-byte frames of 16 bits
    put_text(36, "data"), put_u32(40, data_bytes);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // sound code opens it.
    std::ofstream(EFFECT_FILE, std::ios::binary).write(reinterpret_cast<const char *>(wave.data()), wave.size());
    // The suite set-up has already started the sound, so it is shut down first to make the next
    // call load the file just written.
    sound_shutdown();
    ASSERT_EQ(SOUND_READY, init_sound_effects());

    queue_right_clicks(1);
    APP_OPTIONS options;
    options.fixed_time = true;
    options.frames = display_info->frame_count + 2; // the capture frame, then a plain one
    EXPECT_EQ(0, run_main_loop(options));
    // Each successful play takes one more voice, so the count shows how many the run left free.
    // One fewer than the total means that the capture played the effect once. The limit in the
    // loop ends it even if a play is never refused.
    int free_voices = 0;
    while (free_voices <= EFFECT_VOICE_COUNT && sound_play_effect()) free_voices++;
    EXPECT_EQ(EFFECT_VOICE_COUNT - 1, free_voices);

    sound_shutdown();
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(name);
}

// ---------------------------------------------------------------------------------------------
// The demo binary, run from the repository root as the tests are.

struct RUN {
    // Remains -1 when the pipe could not be opened or the command did not exit normally, which no
    // expected exit code matches.
    int exit_code = -1;
    std::string out;
    std::string err;
};

static RUN run_demo(const std::string &args, const std::string &environment = "SDL_AUDIODRIVER=dummy",
                    const std::string &directory = SOURCE_DIR) {
    // ctest runs the tests side by side: one file for each process.
    std::string err_path = testing::TempDir() + "app_test_stderr_" + std::to_string(getpid()) + ".txt";
    // No display for the child, so that nothing opens on a desktop and no message box waits.
    std::string command = "cd '" + directory + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + environment +
                          " '" BUILD_DIR "/demo' " + args + " 2>'" + err_path + "'";
    RUN r;
    // popen hands back standard output only, so the command sends standard error to a file. This
    // keeps the two streams apart for the tests.
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // pclose waits for the command to end, so the error file is complete when it is read below.
    int status = pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_path);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    remove(err_path.c_str());
    return r;
}

// The whole of standard output in a normal run: it opens with a line break and has none at the
// end. Tests compare it exactly, so any other printed text fails them.
static const std::string CONSOLE_LINE = "\nPOST-IT: Se ignora la camara de la escena (si hay)";

TEST(Demo, HeadlessFixedTimeRunWritesTheLastFrame) {
    // Named for this process: other runs of the suite may share the directory.
    std::string png = testing::TempDir() + "app_test_demo_" + std::to_string(getpid()) + ".png";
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
    // Exit code 2 marks a bad command line, whereas a failed start gives 1 and help gives 0.
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("demo: unknown option '--bogus' (see --help)\n", r.err);

    r = run_demo("--frames x");
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;

    r = run_demo("--help");
    EXPECT_EQ(0, r.exit_code);
    // Position 0 means that the output begins with the usage text; help goes to standard output,
    // errors to standard error.
    EXPECT_EQ(0u, r.out.find("usage: demo")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("--screenshot"));
}

// Without a display or options the demo renders headless for ever: it says so once, and how to end
// it; an interrupt ends the run as a close does.
TEST(Demo, HeadlessWithoutAFrameCountSaysHowItEnds) {
    // Stopped once it has said so (or after 30 s): a terminate ends the run as a close does. (A
    // background job of a script ignores SIGINT, which SDL then leaves alone.)
    const COMMAND_RUN r = run_command(
        "env -u DISPLAY -u WAYLAND_DISPLAY sh -c 'cd \"" SOURCE_DIR "\" && said=$(mktemp); \"" BUILD_DIR
        "/demo\" 2>\"$said\" & demo=$!; n=0; until grep -q interrupted \"$said\" || [ $n -ge 600 ]; do sleep 0.05; "
        "n=$((n + 1)); done; kill -TERM $demo; wait $demo; status=$?; cat \"$said\" >&2; rm -f \"$said\"; exit "
        "$status'");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(CONSOLE_LINE, r.out);
    EXPECT_EQ("demo: no display: rendering headless until interrupted (--frames N stops after N frames)\n", r.err);
    const RUN counted = run_demo("--frames 1");
    EXPECT_EQ(0, counted.exit_code);
    EXPECT_EQ("", counted.err);
}

TEST(Demo, NoWindowStopsStartUpWithTheMessage) {
    // SDL finds no driver of this name, so video cannot start. platform_init does not look at the
    // outcome of registering the window class and goes on to create_display, which is why both
    // messages are expected.
    RUN r = run_demo("--frames 1", "SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=no-such-driver");
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("Error!: Window Registration Failed!")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Error!: Window Creation Failed!")) << r.err;
}

TEST(Demo, StatsSummaryGoesToStderrAndStdoutKeepsTheConsoleLine) {
    DEMO_DIRECTORY run(BUILD_DIR, SOURCE_DIR);
    ASSERT_EQ("", run.error);
    RUN r = run_demo("--headless --fixed-time --frames 3 --size 64x36 --stats", "SDL_AUDIODRIVER=dummy", run.path);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(CONSOLE_LINE, r.out);
    EXPECT_EQ(0u, r.err.find("stats: 3 frames, ")) << r.err;
    EXPECT_EQ(4, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    // The phase names are searched from this point on, so the same words in an earlier line do not
    // count. The spaces around each name match the printed form, as in " context 0.120".
    const size_t startup = r.err.find("stats: start-up ");
    ASSERT_NE(std::string::npos, startup) << r.err;
    for (const char *phase : {" context ", " shaders ", " world and capture target ", " teapot import ",
                              " billboard textures ", " model files ", " first frame "})
        EXPECT_NE(std::string::npos, r.err.find(phase, startup)) << phase;
    for (size_t line = 0; line != std::string::npos && line < r.err.size(); line = r.err.find('\n', line) + 1)
        EXPECT_EQ(0u, r.err.compare(line, 7, "stats: ")) << r.err.substr(line);
}

// ---------------------------------------------------------------------------------------------
// The demo binary in a directory of generated data, with files taken away.

struct PICTURE {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // top row first
    // Rows are packed without gaps: in a picture 192 wide, pixel (10, 2) starts at byte 4 * (2 *
    // 192 + 10) = 1576. The caller keeps x and y inside the picture.
    const uint8_t *at(int x, int y) const { return &rgba[4 * (size_t(y) * width + x)]; }
};

static PICTURE read_picture(const std::string &path) {
    IMAGE_DATA image;
    load_image(&image, path.c_str());
    PICTURE p;
    // A file that cannot be read yields an empty 0 x 0 picture, which the callers' width checks
    // turn into a failure.
    if (!image.pixels) return p;
    p.width = image.width;
    p.height = image.height;
    // The pixels are copied before image_release gives them up. PICTURE::at steps by 4 * width, so
    // it relies on row_pitch being just that.
    p.rgba.assign(image.pixels, image.pixels + size_t(image.row_pitch) * image.height);
    image_release(&image);
    return p;
}

// The test is a plain function pointer, which a lambda without captures converts to; each true
// adds 1.
static int count_pixels(const PICTURE &p, bool (*test)(const uint8_t *rgb)) {
    int n = 0;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) n += test(p.at(x, y));
    return n;
}

// Counts within a rectangle whose x1 and y1 are excluded, comparing red, green and blue but not
// alpha. Both pictures must cover the rectangle, as nothing here checks it.
static int differing_pixels(const PICTURE &a, const PICTURE &b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y));
    return n;
}

// GoogleTest builds a new fixture object for each test, so every test has its own data directory
// and may delete files without affecting the others.
class DemoRunTest : public ::testing::Test {
protected:
    DEMO_DIRECTORY run{BUILD_DIR, SOURCE_DIR};
    void SetUp() override { ASSERT_EQ("", run.error); }
    // A --fixed-time run of the demo in the directory; the last frame is read back.
    PICTURE frame(int frames, const char *size, RUN *result = nullptr) {
        const std::string png = run.path + "/frame.png";
        RUN r = run_demo("--headless --fixed-time --frames " + std::to_string(frames) + " --size " + size +
                             " --screenshot frame.png",
                         "SDL_AUDIODRIVER=dummy", run.path);
        // These are EXPECT checks because the ASSERT forms return without a value, which a
        // function returning a picture does not allow.
        EXPECT_EQ(0, r.exit_code) << r.err;
        EXPECT_EQ(CONSOLE_LINE, r.out);
        PICTURE p = read_picture(png);
        // Removed once read, so that a later run which writes nothing cannot pass off this picture
        // as its own.
        std::filesystem::remove(png);
        if (result) *result = r;
        return p;
    }
    // remove returns false when there was no such file, so a wrong name fails here instead of
    // leaving the data complete.
    void remove_data(const std::string &relative) { EXPECT_TRUE(std::filesystem::remove(run.path + "/" + relative)); }
};

TEST_F(DemoRunTest, TwoRunsDrawTheSameFrame) {
    RUN first_run;
    PICTURE first = frame(4, "160x90", &first_run);
    EXPECT_EQ("", first_run.err); // generated data: nothing is refused
    PICTURE second = frame(4, "160x90");
    ASSERT_EQ(160, first.width);
    ASSERT_EQ(90, first.height);
    // Compares all 57600 bytes, alpha included, between two separate processes.
    EXPECT_TRUE(first.rgba == second.rgba); // billboards, models and teapot where they were
}

// Frame 100: the camera looks at the teapot over the ground, trees behind it, one model in view.
TEST_F(DemoRunTest, WithoutModelFilesTheTeapotBillboardsGridAndAxesStillDraw) {
    const int W = 192, H = 108;
    const PICTURE full = frame(100, "192x108");
    // Files are taken away step by step, first the models and then the teapot, so neighbouring
    // pictures differ by one kind of object.
    for (const char *file : DEMO_MODEL_FILES) remove_data(file);
    RUN r;
    const PICTURE no_models = frame(100, "192x108", &r);
    for (const char *file : DEMO_MODEL_FILES)
        EXPECT_NE(std::string::npos, r.err.find(std::string("model file: ") + file + ": ")) << r.err;
    EXPECT_EQ(6, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    remove_data("data/teapot.DAE");
    const PICTURE no_teapot = frame(100, "192x108");
    // The comparisons below index the pictures without bounds checks, so an empty one has to stop
    // the test here.
    ASSERT_EQ(W, full.width);
    ASSERT_EQ(W, no_models.width);
    ASSERT_EQ(W, no_teapot.width);

    EXPECT_GT(differing_pixels(full, no_models, 0, 0, W, H), 100); // the model in view went
    // The camera aims at the teapot: it was in the middle of the picture.
    EXPECT_GT(differing_pixels(no_models, no_teapot, W / 3, H / 3, 2 * W / 3, 2 * H / 3), 50);
    // The left quarter, x from 0 to 47, must match exactly: losing the teapot may not disturb
    // anything drawn away from it.
    EXPECT_EQ(0, differing_pixels(no_models, no_teapot, 0, 0, W / 4, H)); // and nowhere else

    // Axes: red, green and blue lines; grid: grey lines; billboards: trees of darker greens.
    const struct {
        const char *what;
        bool (*test)(const uint8_t *);
        // A low floor rather than an exact count: of the 20736 pixels, the grid needs 1036 and the
        // trees 691.
        int at_least;
    } kinds[] = {
        {"red axis", [](const uint8_t *c) { return c[0] > 150 && c[1] < 80 && c[2] < 80; }, 20},
        {"green axis", [](const uint8_t *c) { return c[1] > 150 && c[0] < 80 && c[2] < 80; }, 20},
        {"blue axis", [](const uint8_t *c) { return c[2] > 150 && c[0] < 80 && c[1] < 80; }, 20},
        {"grid",
         [](const uint8_t *c) {
             // Grey means channels within 8 of each other; the limits on red leave out near-black
             // and near-white. The bytes are promoted to int, so the differences can be negative
             // before abs.
             return std::abs(c[0] - c[1]) < 8 && std::abs(c[1] - c[2]) < 8 && c[0] > 40 && c[0] < 200;
         },
         W * H / 20},
        {"trees", [](const uint8_t *c) { return c[1] > c[0] + 20 && c[1] > c[2] + 20 && c[1] < 150; }, W * H / 30},
    };
    for (const auto &k : kinds) EXPECT_GE(count_pixels(no_models, k.test), k.at_least) << k.what;
}
