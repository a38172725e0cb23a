// Platform layer: input state machines, pad arithmetic, clock, the wave reader, sound set-up,
// event dispatch and the window with its GL context on the offscreen driver.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gl_counter.h"
#include "log_capture.h"
#include "platform/file.h"
#include "platform/input_local.h"
#include "platform/platform.h"

using BYTES = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse buttons share the press and auto-repeat rules; every case runs on both.

struct DEVICE {
    const char *name;
    int slot;
    // Has to run before the events of an iteration: it clears the flags of the last one and
    // advances the auto-repeat.
    void (*begin_frame)();
    void (*down)(int);
    void (*up)(int);
    // The state is reached through functions so that one test body can read two differently typed
    // records. The lambdas below capture nothing, which is what lets them convert to plain
    // function pointers.
    const bool *(*held)();
    const bool *(*pressed)();
    const bool *(*repeated)();
    // Gives a writable address, because the test sets the delay per case.
    int *(*repeat_delay)();
};

static const DEVICE keyboard_device = {
    "keyboard",
    KEY_W,
    keyboard_frame_begin,
    key_down,
    key_up,
    [] { return (const bool *)keyboard_state.held; },
    [] { return (const bool *)keyboard_state.pressed; },
    [] { return (const bool *)keyboard_state.repeated; },
    [] { return &keyboard_state.repeat_delay; },
};

// The cursor is held at (0, 0), so only the buttons change. Applying a mouse frame also computes
// positions relative to the display, so display_info must be set before this device is used.
static const DEVICE mouse_device = {
    "mouse",
    MOUSE_BUTTON_LEFT,
    [] { mouse_frame_apply(0, 0); },
    mouse_button_down,
    mouse_button_up,
    [] { return (const bool *)mouse_state.held; },
    [] { return (const bool *)mouse_state.pressed; },
    [] { return (const bool *)mouse_state.repeated; },
    [] { return &mouse_state.repeat_delay; },
};

// Iterations are numbered from 0 to 29. The inputs are the iterations in which an event arrives,
// and the last three sets are what must be seen at the end of an iteration.
struct REPEAT_CASE {
    const char *name;
    std::set<int> downs; // iterations with a key-down (a repeat message counts too)
    std::set<int> ups;   // iterations with a key-up, after that iteration's key-down
    int repeat_delay;
    std::set<int> pressed;  // expected iterations with pressed set
    std::set<int> repeated; // expected iterations with repeated set
    std::set<int> held;     // expected iterations with held set
};

// Both ends are included, so range(0, 19) has 20 members; a range whose end lies below its start
// is empty.
static std::set<int> range(int from, int to) {
    std::set<int> r;
    for (int i = from; i <= to; i++) r.insert(i);
    return r;
}

TEST(InputRepeat, PressHoldAndRepeatOnKeysAndButtons) {
    // With a delay of 15, a press in iteration 0 repeats in 16 and then every third iteration: 19,
    // 22, 25, 28. A second key-down in 10 starts the count again, giving 26 and 29. A press and
    // release within one iteration still sets pressed and repeated, although held is already false
    // when it is read.
    const REPEAT_CASE cases[] = {
        {"held: repeats in F, F+16, F+19, ...", {0}, {}, 15, {0}, {0, 16, 19, 22, 25, 28}, range(0, 29)},
        {"released at 20: repeat stops", {0}, {20}, 15, {0}, {0, 16, 19}, range(0, 19)},
        {"down and up between iterations", {0}, {0}, 15, {0}, {0}, {}},
        {"repeat disabled with delay 0", {0}, {}, 0, {0}, {0}, range(0, 29)},
        {"a repeat message restarts the delay", {0, 10}, {}, 15, {0, 10}, {0, 10, 26, 29}, range(0, 29)},
    };
    // The click guard is passed long before the first press.
    clock_use_manual(1000, 0);
    // Taken before the clock moves on: at 1000 ticks a second the advance puts the timer 1000 ms
    // in the past. In the opposite order the mouse presses would fall inside the guard and be
    // ignored.
    input_timer = timer_create();
    clock_manual_advance(1000);
    // A local object behind a global pointer, so the pointer has to be cleared again before the
    // test returns.
    DISPLAY_INFO display;
    display.width = 640;
    display.height = 480;
    display_info = &display;
    for (const DEVICE *device : {&keyboard_device, &mouse_device}) {
        for (const REPEAT_CASE &c : cases) {
            SCOPED_TRACE(std::string(device->name) + ": " + c.name);
            // Both records start afresh for each case, so a key still held at the end of one case
            // does not reach the next.
            keyboard_create();
            mouse_create();
            *device->repeat_delay() = c.repeat_delay;
            std::set<int> pressed, repeated, held;
            for (int i = 0; i < 30; i++) {
                // The order is that of a program iteration: begin the frame, deliver events, then
                // read. Key-down goes before key-up, as the case table assumes.
                device->begin_frame();
                if (c.downs.count(i)) device->down(device->slot);
                if (c.ups.count(i)) device->up(device->slot);
                if (device->pressed()[device->slot]) pressed.insert(i);
                if (device->repeated()[device->slot]) repeated.insert(i);
                if (device->held()[device->slot]) held.insert(i);
            }
            EXPECT_EQ(c.pressed, pressed);
            EXPECT_EQ(c.repeated, repeated);
            EXPECT_EQ(c.held, held);
        }
    }
    display_info = nullptr;
    clock_set_source(nullptr);
}

// The guard is counted from input_timer, and its edge belongs to the accepted side: 99 ms is
// ignored, 100 ms counts.
TEST(InputMouse, ClickGuardIgnoresTheFirst100Milliseconds) {
    const struct {
        uint64_t ms;
        bool counted;
    } cases[] = {{0, false}, {99, false}, {100, true}, {5000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ms);
        // The counter starts at an arbitrary value, which shows that only the time since the timer
        // was made matters and not the counter itself.
        clock_use_manual(1000, 123456);
        input_timer = timer_create();
        mouse_create();
        clock_manual_advance(c.ms);
        mouse_button_down(MOUSE_BUTTON_RIGHT);
        EXPECT_EQ(c.counted, mouse_state.held[MOUSE_BUTTON_RIGHT]);
        EXPECT_EQ(c.counted, mouse_state.pressed[MOUSE_BUTTON_RIGHT]);
        // After an ignored click the last button is still 0, the value of a fresh record.
        EXPECT_EQ(c.counted ? MOUSE_BUTTON_RIGHT : 0, mouse_state.last_button);
    }
    clock_set_source(nullptr);
}

// Each frame measures the raw cursor against the position stored by the frame before, and only
// then is the new position clamped. From (100, 50) to a cursor at (700, -30) the motion is (600,
// -80) while the stored position is (639, 0). The same cursor next time gives (61, -30), yet moved
// is false because the clamped position has not changed.
TEST(InputMouse, ClampsPositionButKeepsFullMotion) {
    DISPLAY_INFO display;
    display.width = 640;
    display.height = 480;
    display_info = &display;
    // Starts the record at (0, 0), which is why the motion of the first frame equals its position.
    mouse_create();
    const struct {
        int cursor_x, cursor_y;
        int x, y, dx, dy;
        bool moved;
    } frames[] = {
        {100, 50, 100, 50, 100, 50, true},  {700, -30, 639, 0, 600, -80, true}, // outside: clamped to the edge
        {700, -30, 639, 0, 61, -30, false}, // motion measured against the clamped position
        {639, 0, 639, 0, 0, 0, false},      {320, 240, 320, 240, -319, 240, true},
    };
    for (const auto &f : frames) {
        SCOPED_TRACE(testing::Message() << f.cursor_x << "," << f.cursor_y);
        mouse_frame_apply(f.cursor_x, f.cursor_y);
        EXPECT_EQ(f.x, mouse_state.x);
        EXPECT_EQ(f.y, mouse_state.y);
        EXPECT_EQ(f.dx, mouse_state.dx);
        EXPECT_EQ(f.dy, mouse_state.dy);
        EXPECT_EQ(f.moved, mouse_state.moved);
        // Divides in double and narrows afterwards, the same steps as the record, so the values
        // can be compared exactly. The motion below may go beyond 1 because it is not clamped: 600
        // / 640 stays under it, but nothing limits it to the window.
        EXPECT_EQ(float(double(f.x) / 640), mouse_state.x_norm);
        EXPECT_EQ(float(double(f.y) / 480), mouse_state.y_norm);
        EXPECT_EQ(float(double(f.dx) / 640), mouse_state.dx_norm);
        EXPECT_EQ(float(double(f.dy) / 480), mouse_state.dy_norm);
    }

    // Pinning puts the record at the point with no motion; the next reading measures from it.
    pin_cursor(10, 20);
    EXPECT_EQ(10, mouse_state.x);
    // The previous position is moved along with the current one; otherwise the next reading would
    // report the jump to the pinned point as motion.
    EXPECT_EQ(20, mouse_state.prev_y);
    EXPECT_EQ(0, mouse_state.dx);
    EXPECT_EQ(0.0f, mouse_state.dy_norm);
    EXPECT_EQ(float(10.0 / 640), mouse_state.x_norm);
    mouse_frame_apply(15, 20);
    EXPECT_EQ(5, mouse_state.dx);

    // Wheel flags last one iteration.
    mouse_wheel(120);
    // Only the sign of the turn counts, not its size. Turns in both directions within one
    // iteration set both flags; neither cancels the other.
    mouse_wheel(-1);
    EXPECT_TRUE(mouse_state.wheel_up);
    EXPECT_TRUE(mouse_state.wheel_down);
    mouse_frame_apply(15, 20);
    EXPECT_FALSE(mouse_state.wheel_up);
    EXPECT_FALSE(mouse_state.wheel_down);
    display_info = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pad

TEST(InputPad, DeadZonesAndFullDeflection) {
    // The zone is a circle around the centre and not a limit per axis. What lies beyond it is
    // rescaled so that an axis at 32767 gives 1: with the left zone of 7849, a reading of 16000
    // gives (16000 - 7849) / (32767 - 7849) = 8151 / 24918, about 0.327. The corner case of two
    // times -32768 has a squared sum of 2^31, one more than a signed 32-bit integer holds.
    const struct {
        int x, y, dead_zone;
        float sx, sy;
        float tolerance; // 0: exact
    } cases[] = {
        {0, 0, LEFT_THUMB_DEAD_ZONE, 0, 0, 0},
        {7848, 0, LEFT_THUMB_DEAD_ZONE, 0, 0, 0},
        {5000, -5000, LEFT_THUMB_DEAD_ZONE, 0, 0, 0}, // 7071 from the centre: inside
        {8000, 0, RIGHT_THUMB_DEAD_ZONE, 0, 0, 0},
        {7849, 0, LEFT_THUMB_DEAD_ZONE, 0, 0, 0}, // on the edge: outside, but zero length
        {32767, 0, LEFT_THUMB_DEAD_ZONE, 1, 0, 0},
        {0, 32767, RIGHT_THUMB_DEAD_ZONE, 0, 1, 0},
        {-32768, 0, LEFT_THUMB_DEAD_ZONE, -24919.0f / 24918.0f, 0, 0},       // about -1.00004
        {32767, 32767, LEFT_THUMB_DEAD_ZONE, 1.09225f, 1.09225f, 2e-5f},     // no clamp on the diagonal
        {-32768, -32768, LEFT_THUMB_DEAD_ZONE, -1.09230f, -1.09230f, 2e-5f}, // 2^31 squared sum
        {16000, 0, LEFT_THUMB_DEAD_ZONE, 8151.0f / 24918.0f, 0, 1e-7f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " zone " << c.dead_zone);
        // Filled with a value that no case expects, so an output that is left unwritten inside the
        // dead zone does not pass for zero.
        float out[2] = {99, 99};
        apply_dead_zone(c.x, c.y, c.dead_zone, out);
        if (c.tolerance == 0) {
            EXPECT_EQ(c.sx, out[0]);
            EXPECT_EQ(c.sy, out[1]);
        } else {
            EXPECT_NEAR(c.sx, out[0], c.tolerance);
            EXPECT_NEAR(c.sy, out[1], c.tolerance);
        }
    }
}

TEST(InputPad, ReadingBecomesTheRecordInXInputTerms) {
    // SDL's y axes point down; the record's point up, within the XInput range.
    EXPECT_EQ(1234, pad_axis_from_sdl(1234, false));
    EXPECT_EQ(-32768, pad_axis_from_sdl(-32768, false));
    // Negating -32768 would give 32768, which does not fit 16 bits, so the result stops at 32767.
    // The other end needs no such limit and becomes -32767.
    EXPECT_EQ(32767, pad_axis_from_sdl(-32768, true));
    EXPECT_EQ(-32767, pad_axis_from_sdl(32767, true));
    EXPECT_EQ(-1000, pad_axis_from_sdl(1000, true));

    // The record is global, so leftovers of other tests are wiped before the buttons are checked
    // for being zero.
    pad_state = PAD_STATE{};
    PAD_READING r;
    r.buttons = PAD_BUTTON_A | PAD_BUTTON_Y | PAD_DPAD_LEFT;
    r.thumb_lx = 32767;
    r.thumb_ry = 100; // inside the right dead zone
    pad_apply(r);
    // Buttons are only promised to be zero or not zero, so the checks do not ask for a particular
    // value.
    EXPECT_NE(0, pad_state.button_a);
    EXPECT_NE(0, pad_state.button_y);
    EXPECT_EQ(0, pad_state.button_b);
    EXPECT_EQ(0, pad_state.button_x);
    EXPECT_NE(0, pad_state.dpad_left);
    EXPECT_EQ(0, pad_state.dpad_right);
    EXPECT_EQ(0, pad_state.dpad_up);
    EXPECT_EQ(1.0f, pad_state.left_stick[0]);
    EXPECT_EQ(0.0f, pad_state.right_stick[1]);
}

// The raw controller, through a virtual SDL joystick: axes scaled to -1000..1000, and left and
// right from a hat pointing straight left or right or from the X axis beyond 250.
TEST(InputPad, RawJoystickAxesAndDpad) {
    ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK));
    // Four axes, no buttons and one hat. The device must exist before create_input_devices runs,
    // since that call opens what it finds attached.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 0, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    // The device index is a position in SDL's current list, while the instance id stays with the
    // device. The pad layer is addressed by id and the detach call by index, so both are kept.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(device);
    create_input_devices(); // opens the controllers attached
    // SDL finds only opened joysticks by instance id, so a null result means that the pad layer
    // did not open the device.
    SDL_Joystick *stick = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(nullptr, stick) << "the raw controller was not opened";
    // Axes are scaled by 1000 / 32767 and truncated toward zero: 16384 gives 500 and 8192 gives
    // 250. The direction needs more than 250, so 8225, which scales to 251, is the first reading
    // in the table that counts. Hat and axis are judged separately, so opposite directions can be
    // set together, as in the last case.
    const struct {
        int16_t axes[4]; // X, Y, Rx, Ry as SDL reports them
        uint8_t hat;
        int scaled[4];
        bool left, right;
    } cases[] = {
        {{0, 0, 0, 0}, SDL_HAT_CENTERED, {0, 0, 0, 0}, false, false},
        {{32767, -32768, 16384, -16384}, SDL_HAT_CENTERED, {1000, -1000, 500, -500}, false, true},
        {{8192, 0, 0, 0}, SDL_HAT_CENTERED, {250, 0, 0, 0}, false, false}, // 250.008: not beyond
        {{8225, 0, 0, 0}, SDL_HAT_CENTERED, {251, 0, 0, 0}, false, true},
        {{-8192, 0, 0, 0}, SDL_HAT_CENTERED, {-250, 0, 0, 0}, false, false},
        {{-8225, 0, 0, 0}, SDL_HAT_CENTERED, {-251, 0, 0, 0}, true, false},
        {{0, 0, 0, 0}, SDL_HAT_LEFT, {0, 0, 0, 0}, true, false},
        {{0, 0, 0, 0}, SDL_HAT_RIGHT, {0, 0, 0, 0}, false, true},
        {{0, 0, 0, 0}, SDL_HAT_LEFTUP, {0, 0, 0, 0}, false, false}, // only straight left counts
        {{-32768, 0, 0, 0}, SDL_HAT_RIGHT, {-1000, 0, 0, 0}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "X " << c.axes[0] << ", hat " << int(c.hat));
        for (int i = 0; i < 4; i++) ASSERT_EQ(0, SDL_JoystickSetVirtualAxis(stick, i, c.axes[i]));
        ASSERT_EQ(0, SDL_JoystickSetVirtualHat(stick, 0, c.hat));
        // Values set on a virtual joystick only become readable after an update, so this has to
        // come between setting and polling.
        SDL_JoystickUpdate();
        poll_joystick();
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.scaled[i], pad_state.joystick_axes[i]) << "axis " << i;
        EXPECT_EQ(c.left, pad_state.dpad_left != 0);
        EXPECT_EQ(c.right, pad_state.dpad_right != 0);
    }
    // The pad layer is told first, while the joystick still exists, and the device is detached
    // after that.
    pad_device_removed(instance);
    SDL_JoystickDetachVirtual(device);
    pad_state = PAD_STATE{};
}

// ---------------------------------------------------------------------------------------------
// Clock

static bool unreadable(uint64_t *) { return false; }
// Together with frequency_1000 this makes up half of a clock source; each case below pairs one
// working reader with one that fails.
static bool counter_3000(uint64_t *c) {
    *c = 3000;
    return true;
}
static bool frequency_1000(uint64_t *f) {
    *f = 1000;
    return true;
}
// Fills the third place of the clock source. Nothing in these cases sleeps.
static void no_sleep(uint32_t) {}

TEST(Clock, SecondsTimerAndReadFailures) {
    clock_use_manual(1000, 1500);
    EXPECT_EQ(1.5f, clock_seconds());
    // Single precision on the counter's own time line: past 65536 s steps of 7.8 ms.
    clock_use_manual(1000000, 70000000000ull);
    // The counter stands at 70000 s. Between 65536 and 131072 neighbouring floats are 2^-7 =
    // 0.0078125 s apart, so 3 ms more rounds back to the same value, and 8 ms in all rounds to the
    // next one.
    float t = clock_seconds();
    clock_manual_advance(3000);
    EXPECT_EQ(t, clock_seconds());
    clock_manual_advance(5000);
    EXPECT_EQ(t + 0.0078125f, clock_seconds());

    // At 3 ticks a second one tick is 333.3 ms. After all three ticks the result is exactly 1000,
    // so the elapsed time is worked out from the total and the truncation does not add up over
    // calls.
    clock_use_manual(3, 10);
    TIMER timer = timer_create();
    clock_manual_advance(1);
    EXPECT_EQ(333u, elapsed_ms(timer)); // truncated
    clock_manual_advance(2);
    EXPECT_EQ(1000u, elapsed_ms(timer));

    CLOCK_SOURCE no_counter = {unreadable, frequency_1000, no_sleep};
    clock_set_source(&no_counter);
    EXPECT_EQ(float(1.0 / 1000), clock_seconds()); // counter taken as 1
    // When the frequency cannot be read it is taken as the largest 64-bit value, which makes the
    // elapsed time practically zero instead of dividing by zero.
    CLOCK_SOURCE no_frequency = {counter_3000, unreadable, no_sleep};
    clock_set_source(&no_frequency);
    EXPECT_EQ(float(3000.0 / 18446744073709551615.0), clock_seconds());
    EXPECT_EQ(UINT64_MAX, timer_create().frequency);
    // The sources above are local objects, so the clock must let go of them before the test
    // returns.
    clock_set_source(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Wave reader

struct CHUNK {
    // Written as it stands, without padding, so it has to be four characters long, as in "fmt "
    // with its trailing space.
    std::string id;
    BYTES body;
    int64_t declared = -1; // size field; -1: the body's length
    bool pad = true;       // odd bodies get their pad byte
};

// Puts the low byte first, as RIFF files store numbers, whatever the byte order of the machine:
// 22050 is 0x5622 and becomes 22 56 00 00 in hexadecimal.
static void put_u32(BYTES &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

static void put_u16(BYTES &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Builds the 16-byte form of the chunk, without the extra-size field. The derived fields follow
// from the others: 2 channels of 16 bits at 22050 Hz give 22050 * 2 * 16 / 8 = 88200 bytes a
// second and a block of 4 bytes.
static BYTES fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    BYTES b;
    put_u16(b, tag);
    put_u16(b, channels);
    put_u32(b, rate);
    put_u32(b, rate * channels * bits / 8);
    put_u16(b, uint16_t(channels * bits / 8));
    put_u16(b, bits);
    return b;
}

// riff_size -1: the true length less 8.
static BYTES wave_file(const std::vector<CHUNK> &chunks, int64_t riff_size = -1, const char *form = "WAVE") {
    // The four zero bytes after "RIFF" hold the place of the size, which is only known when all
    // chunks have been added.
    BYTES b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, uint8_t(form[0]), uint8_t(form[1]), uint8_t(form[2]), uint8_t(form[3])};
    for (const CHUNK &c : chunks) {
        b.insert(b.end(), c.id.begin(), c.id.end());
        put_u32(b, uint32_t(c.declared >= 0 ? c.declared : int64_t(c.body.size())));
        b.insert(b.end(), c.body.begin(), c.body.end());
        // Goes by the real length of the body and not by the declared one, so a chunk with a false
        // size still has the layout of a real file.
        if (c.pad && c.body.size() % 2) b.push_back(0);
    }
    uint32_t size = uint32_t(riff_size >= 0 ? riff_size : int64_t(b.size() - 8));
    // Fills in the size at offset 4. With fmt16 and data6 the file has 12 + 24 + 14 = 50 bytes, so
    // the field says 42.
    for (int i = 0; i < 4; i++) b[4 + i] = uint8_t(size >> (8 * i));
    return b;
}

// Loads from a heap block of exactly the file's size, so that a read past it is caught by
// the address sanitizer.
static bool load(const BYTES &file, SOUND_EFFECT *sound) {
    // An empty file still gets a block of one byte, so the reader receives a real pointer with a
    // length of 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[file.size() ? file.size() : 1]);
    if (!file.empty()) memcpy(block.get(), file.data(), file.size());
    return load_wave_memory(block.get(), file.size(), "test.wav", sound);
}

// These three must stay in this order: objects at file level are initialised from top to bottom,
// and data6 copies the samples.
static const BYTES samples = {1, 2, 3, 4, 5, 6};
static const CHUNK fmt16 = {"fmt ", fmt_body(1, 2, 22050, 16)};
static const CHUNK data6 = {"data", samples};

TEST(Wave, ChunkWalk) {
    // The walk compares a chunk's offset with the RIFF size field itself. For fmt16 followed by
    // data6 the data chunk starts at 12 + 8 + 16 = 36, so a size field of 36 hides it, while the
    // true value of 42 does not. Odd chunks are stepped over with a pad byte; if that byte is
    // absent, the next header is read one byte late and "data" is not recognised. A declared size
    // of 0xFFFFFFFF plus its pad byte would wrap to 0 in 32 bits and lead straight to the data
    // chunk, which must not be found.
    const struct {
        const char *name;
        BYTES file;
        bool ok;
        const char *reason; // part of the log line on refusal
    } cases[] = {
        {"fmt then data", wave_file({fmt16, data6}), true, ""},
        {"data before fmt", wave_file({data6, fmt16}), true, ""},
        {"odd LIST skipped with its pad byte", wave_file({fmt16, {"LIST", {'a', 'b', 'c'}}, data6}), true, ""},
        {"odd LIST without its pad byte", wave_file({fmt16, {"LIST", {'a', 'b', 'c'}, -1, false}, data6}), false,
         "no \"data\" chunk"},
        {"empty data", wave_file({{"data", {}}, fmt16}), true, ""},
        // An empty last chunk starts exactly at the RIFF size, where the walk stops.
        {"empty data as the last chunk", wave_file({fmt16, {"data", {}}}), false, "no \"data\" chunk"},
        {"RIFF size 16 rejected before the WAVE check", wave_file({fmt16, data6}, 16, "WAVX"), false, "RIFF size 16"},
        {"not RIFF",
         [] {
             BYTES b = wave_file({fmt16, data6});
             // Spoils only the first letter, so that everything after the signature is still a
             // correct file.
             b[0] = 'X';
             return b;
         }(),
         false, "not a RIFF"},
        {"not WAVE", wave_file({fmt16, data6}, -1, "AVI "), false, "not a WAVE"},
        {"data at the RIFF size is not seen", wave_file({fmt16, data6}, 12 + 8 + 16), false, "no \"data\" chunk"},
        {"no fmt", wave_file({data6}), false, "no \"fmt \" chunk"},
        {"data longer than the file", wave_file({fmt16, {"data", samples, 1000}}), false,
         "1000 bytes exceeds the 6 bytes left"},
        {"huge chunk size before data", wave_file({fmt16, {"junk", {}, 0xFFFFFFFF}, data6}), false,
         "no \"data\" chunk"},
        {"RIFF size beyond the file", wave_file({fmt16}, 0x7FFFFFFF), false, "no \"data\" chunk"},
        {"header only", BYTES{'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A'}, false, "not a WAVE"},
        {"cut in the size field", BYTES{'R', 'I', 'F', 'F', 100}, false, "cut short"},
        {"empty file", BYTES{}, false, "not a RIFF"},
        {"fmt cut short by the end", wave_file({data6, {"fmt ", {1, 0, 2, 0, 0x22, 0x56}, 16, false}}), false,
         "\"fmt \" chunk cut short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the lines it holds come from this load alone.
        LOG_CAPTURE log;
        SOUND_EFFECT sound;
        sound.format.channels = 77; // a refusal leaves the record alone
        EXPECT_EQ(c.ok, load(c.file, &sound));
        if (c.ok) {
            EXPECT_TRUE(log.lines.empty());
            EXPECT_EQ(2, sound.format.channels);
            EXPECT_EQ(22050u, sound.format.samples_per_second);
            EXPECT_EQ(16, sound.format.bits_per_sample);
        } else {
            // A refusal is reported once, with the file's name and the reason in the same line.
            ASSERT_EQ(1u, log.lines.size());
            EXPECT_NE(std::string::npos, log.lines[0].find("test.wav")) << log.lines[0];
            EXPECT_NE(std::string::npos, log.lines[0].find(c.reason)) << log.lines[0];
            EXPECT_EQ(77, sound.format.channels);
            EXPECT_TRUE(sound.data.empty());
        }
    }
}

TEST(Wave, FormatBytesAndSamples) {
    SOUND_EFFECT sound;
    ASSERT_TRUE(load(wave_file({fmt16, data6}), &sound));
    EXPECT_EQ(1, sound.format.format_tag);
    // 22050 frames a second times 4 bytes a frame.
    EXPECT_EQ(88200u, sound.format.average_bytes_per_second);
    EXPECT_EQ(4, sound.format.block_align);
    // 18 bytes are read whatever the chunk's length: the extra size holds "da" of "data".
    EXPECT_EQ('d' | 'a' << 8, sound.format.extra_size);
    EXPECT_EQ(samples, sound.data);

    // A 16-byte "fmt " chunk that ends the file: the two bytes past it read as zero.
    ASSERT_TRUE(load(wave_file({data6, fmt16}), &sound));
    EXPECT_EQ(0, sound.format.extra_size);
    // The same record has now been loaded twice and still holds just these six bytes, so a load
    // replaces the samples and does not add to them.
    EXPECT_EQ(samples, sound.data);
}

// Cuts the file at each length from 0 to one byte short of the whole. The data chunk comes last
// and has no pad byte, so even the longest cut takes away a sample byte and leaves 5 where 6 are
// declared.
TEST(Wave, EveryTruncationIsRefusedSafely) {
    BYTES file = wave_file({fmt16, {"LIST", {'x'}}, data6});
    for (size_t length = 0; length < file.size(); length++) {
        LOG_CAPTURE log;
        SOUND_EFFECT sound;
        EXPECT_FALSE(load(BYTES(file.begin(), file.begin() + length), &sound)) << length;
        EXPECT_EQ(1u, log.lines.size()) << length;
    }
}

TEST(Wave, FilesByPath) {
    LOG_CAPTURE log;
    SOUND_EFFECT sound;
    EXPECT_FALSE(load_wave(nullptr, &sound));
    EXPECT_FALSE(load_wave("no/such/file.wav", &sound));
    ASSERT_EQ(2u, log.lines.size());
    EXPECT_NE(std::string::npos, log.lines[1].find("no/such/file.wav"));

    std::string path = testing::TempDir() + "platform_test_wave_" + std::to_string(getpid()) + ".wav";
    BYTES file = wave_file({fmt16, data6});
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    EXPECT_TRUE(load_wave(path.c_str(), &sound));
    EXPECT_EQ(samples, sound.data);
    remove(path.c_str());
}

TEST(WholeFile, ReadsUpToTheLimitAndSaysWhyItStops) {
    std::string path = testing::TempDir() + "platform_test_whole_" + std::to_string(getpid()) + ".bin";
    BYTES contents(70000); // more than one read block
    for (size_t i = 0; i < contents.size(); i++) contents[i] = uint8_t(i * 7);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);

    BYTES bytes;
    FILE_READ read = read_whole_file(path.c_str(), 70000, &bytes);
    EXPECT_EQ(FILE_READ_OK, read.status);
    EXPECT_EQ(70000u, read.size);
    EXPECT_EQ(contents, bytes);

    read = read_whole_file(path.c_str(), 69999, &bytes);
    EXPECT_EQ(FILE_TOO_LARGE, read.status);
    EXPECT_EQ(70000u, read.size);
    EXPECT_TRUE(bytes.empty());
    remove(path.c_str());

    // A stream without a size is cut off once it passes the limit, not read to its end.
    read = read_whole_file("/dev/zero", 100000, &bytes);
    EXPECT_EQ(FILE_TOO_LARGE, read.status);
    EXPECT_GT(read.size, 100000u);
    EXPECT_TRUE(bytes.empty());

    read = read_whole_file("no/such/file", 100, &bytes);
    EXPECT_EQ(FILE_CANNOT_OPEN, read.status);
    EXPECT_EQ(ENOENT, read.error);

    read = read_whole_file(testing::TempDir().c_str(), 100, &bytes);
    EXPECT_EQ(FILE_READ_FAILED, read.status);
    EXPECT_EQ(EISDIR, read.error);
}

// What is written reads back whole; a shorter file replaces a longer one completely; a file that
// could not be written in full is not left behind, and every failure names the path and the reason.
TEST(WholeFile, WritesWholeFilesAndSaysWhyItCannot) {
    const std::string path = testing::TempDir() + "platform_test_written_" + std::to_string(getpid()) + ".bin";
    BYTES contents(70000);
    for (size_t i = 0; i < contents.size(); i++) contents[i] = uint8_t(i * 13);
    BYTES bytes;
    for (size_t size : {contents.size(), size_t(3), size_t(0)}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(write_whole_file(path.c_str(), contents.data(), size, "test"));
        ASSERT_EQ(FILE_READ_OK, read_whole_file(path.c_str(), UINT32_MAX, &bytes).status);
        EXPECT_EQ(BYTES(contents.begin(), contents.begin() + (ptrdiff_t)size), bytes);
    }
    remove(path.c_str());

    LOG_CAPTURE log;
    EXPECT_FALSE(write_whole_file("no/such/directory/x.bin", contents.data(), 10, "test"));
    // /dev/full takes the open and refuses every byte; being a device, it is not removed.
    EXPECT_FALSE(write_whole_file("/dev/full", contents.data(), 10, "test"));
    EXPECT_EQ(0, access("/dev/full", F_OK));
    // A file cut short (here by a size limit on the process) is removed.
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const bool written = write_whole_file(path.c_str(), contents.data(), contents.size(), "test");
    EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    signal(SIGXFSZ, saved_handler);
    EXPECT_FALSE(written);
    EXPECT_NE(0, access(path.c_str(), F_OK));
    const std::vector<std::string> expected = {
        std::string("test: no/such/directory/x.bin: cannot create: ") + strerror(ENOENT),
        std::string("test: /dev/full: cannot write: ") + strerror(ENOSPC),
        "test: " + path + ": cannot write: " + strerror(EFBIG),
    };
    EXPECT_EQ(expected, log.lines);
}

TEST(WholeFile, DirectoryOfAPathKeepsItsLastSeparator) {
    // The directory ends with the last slash or backslash, whichever comes later, and keeps it, so
    // a file name can be appended directly. The second column is returned when the path has no
    // separator at all; in "/teapot.DAE" the separator is the whole result. Dots play no part, so
    // "maps.v2/wood" gives "maps.v2/".
    const struct {
        const char *path, *without_one, *expected;
    } CASES[] = {
        {"data/old/Spartan.DAE", "", "data/old/"},
        {"Spartan.DAE", "", ""},
        {"Spartan.DAE", "./", "./"},
        {"", "./", "./"},
        {"/teapot.DAE", "", "/"},
        {"shaders/", "./", "shaders/"},
        {"C:\\models\\robot.dae", "", "C:\\models\\"}, // as written on Windows
        {"data/maps\\wood.png", "", "data/maps\\"},
        {"maps.v2/wood", "", "maps.v2/"},
    };
    for (const auto &c : CASES) EXPECT_EQ(c.expected, directory_of(c.path, c.without_one)) << c.path;
}

// ---------------------------------------------------------------------------------------------
// Sound set-up over SDL_mixer, on SDL's dummy audio driver, each case in a directory of its own.

class SoundTest : public ::testing::Test {
protected:
    std::string previous_dir;
    std::string dir;

    // The sound code opens the effect by a fixed relative name, so each test moves into an empty
    // directory and decides by itself which files exist. The driver has to be chosen before audio
    // is opened.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        char cwd[4096];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        previous_dir = cwd;
        std::string pattern = testing::TempDir() + "sound_XXXXXX";
        // The template is changed in place, so the string holds the real directory name
        // afterwards.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        ASSERT_EQ(0, chdir(dir.c_str()));
    }
    void TearDown() override {
        // Audio is shut down first, then the working directory is left, and only then is it
        // deleted. The quotes in the command keep a path with spaces together.
        sound_shutdown();
        EXPECT_EQ(0, chdir(previous_dir.c_str()));
        std::string cleanup = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(cleanup.c_str()));
    }
    // Half a second of 16-bit mono silence at 22050 Hz, or the format and length given.
    static void write_wave(const char *path, BYTES fmt = fmt_body(1, 1, 22050, 16), size_t data_bytes = 22050) {
        // Puts the format chunk last, where the two bytes read past its 16 count as zero. With the
        // data chunk behind it they would be the first letters of "data".
        BYTES file = wave_file({{"data", BYTES(data_bytes, 0)}, {"fmt ", fmt}});
        FILE *f = fopen(path, "wb");
        ASSERT_TRUE(f);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
};

TEST_F(SoundTest, EffectVoicesStayReady) {
    write_wave(EFFECT_FILE);
    // Loads the file and prepares the voices once; the plays below need no further set-up.
    EXPECT_EQ(SOUND_READY, init_sound_effects());
    // Five voices, each busy for half a second.
    for (int i = 0; i < EFFECT_VOICE_COUNT; i++) EXPECT_TRUE(sound_play_effect()) << i;
    // The first voice is still in its half second, so a sixth play finds none free and is refused;
    // it does not cut off a sound that is playing.
    EXPECT_FALSE(sound_play_effect());
}

TEST_F(SoundTest, BackgroundLoopsBesideTheEffects) {
    write_wave(EFFECT_FILE);
    write_wave("export.wav");
    ASSERT_EQ(SOUND_READY, init_sound_effects());
    EXPECT_TRUE(sound_play_background("export.wav"));
    EXPECT_TRUE(sound_play_background("export.wav")); // replaces the first
    // All effect voices can still be started, so the background sound does not take one of them.
    for (int i = 0; i < EFFECT_VOICE_COUNT; i++) EXPECT_TRUE(sound_play_effect()) << i;
}

TEST_F(SoundTest, FailuresAreResultCodes) {
    {
        // The block limits the capture to this failure, so the line count of each part starts from
        // zero.
        LOG_CAPTURE log;
        EXPECT_EQ(SOUND_LOAD_FAILED, init_sound_effects()); // no sfx.wav
        EXPECT_FALSE(sound_play_effect());
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_NE(std::string::npos, log.lines[0].find(EFFECT_FILE));
    }
    {
        LOG_CAPTURE log;
        EXPECT_FALSE(sound_play_background("missing.wav"));
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_NE(std::string::npos, log.lines[0].find("missing.wav"));
    }
    // Files that read as waves but that no voice can play.
    const struct {
        const char *what;
        BYTES format;
        // In the last case 3 bytes are less than one stereo 16-bit frame of 4 bytes, so the file
        // holds data but nothing that could be played.
        size_t data_bytes;
        const char *reason;
    } unplayable[] = {
        {"ADPCM", fmt_body(2, 1, 22050, 4), 22050, "unplayable format"},
        {"1 Hz, below any voice's rate", fmt_body(1, 1, 1, 16), 22050, "unplayable format (tag 1, 1 channels, 1 Hz"},
        {"not one whole frame", fmt_body(1, 2, 22050, 16), 3, "no whole sample frame"},
    };
    for (const auto &c : unplayable) {
        SCOPED_TRACE(c.what);
        write_wave(EFFECT_FILE, c.format, c.data_bytes);
        LOG_CAPTURE log;
        // Loading succeeded here, so the result differs from the one for an absent file, and the
        // log gives the reason the voice was refused.
        EXPECT_EQ(SOUND_VOICE_FAILED, init_sound_effects());
        EXPECT_FALSE(sound_play_effect());
        ASSERT_EQ(1u, log.lines.size());
        EXPECT_NE(std::string::npos, log.lines[0].find(c.reason)) << log.lines[0];
    }
    {
        // A playable file is in place, so the only thing left to fail is opening the audio device.
        write_wave(EFFECT_FILE);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        EXPECT_EQ(SOUND_ENGINE_FAILED, init_sound_effects());
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EXPECT_EQ(SOUND_READY, init_sound_effects()); // nothing was left half open
    }
}

// ---------------------------------------------------------------------------------------------
// Window, GL context and event dispatch on the offscreen driver. One display per executable.

// The directory a program names is the only one looked in; a search names every place it tried.
TEST(ResourceDirectory, NamedOrSearchedAndTheRefusalSaysWhereItLooked) {
    char start[4096];
    ASSERT_TRUE(getcwd(start, sizeof start));
    const std::vector<std::string> shaders = {"shaders/default_fs.glsl"};
    std::string missing;
    set_resource_directory("/");
    EXPECT_FALSE(enter_resource_directory(shaders, "", &missing));
    EXPECT_EQ("cannot read shaders/default_fs.glsl in /", missing);
    set_resource_directory(SOURCE_DIR "/tests");
    EXPECT_FALSE(enter_resource_directory({"fixtures", "shaders/default_fs.glsl"}, "", &missing));
    EXPECT_EQ("cannot read shaders/default_fs.glsl in " SOURCE_DIR "/tests", missing);

    set_resource_directory("");
    ASSERT_EQ(0, chdir("/"));
    EXPECT_FALSE(enter_resource_directory(shaders, "", &missing));
    const std::string program = program_directory();
    EXPECT_EQ(0u, missing.find("cannot read shaders/default_fs.glsl in /, ")) << missing;
    EXPECT_NE(std::string::npos, missing.find("/share/engine")) << missing;
    EXPECT_TRUE(enter_resource_directory(shaders, SOURCE_DIR, &missing)) << "the package is looked in last";
    char now[4096];
    EXPECT_STREQ(SOURCE_DIR, getcwd(now, sizeof now));
    ASSERT_EQ(0, chdir("/"));
    set_resource_directory(SOURCE_DIR);
    EXPECT_TRUE(enter_resource_directory(shaders, "", &missing));
    EXPECT_STREQ(SOURCE_DIR, getcwd(now, sizeof now));
    set_resource_directory("");
    ASSERT_EQ(0, chdir(start));
}

TEST(Window, PlacementCentresAndRaises) {
    // Left is half the screen width less half the window width, each halved as an integer: 1366
    // and 1365 give 683 - 682 = 1, where halving the difference would give 0. Top is worked out
    // the same way and then raised by 32: 360 - 240 - 32 = 88. Neither goes below 0, so 540 - 520
    // - 32 = -12 becomes 0.
    const struct {
        int screen_w, screen_h, w, h, left, top;
    } cases[] = {
        {1920, 1080, 1920, 1040, 0, 0}, // 40-pixel task bar at the bottom: raised, it would lose its top rows
        {1366, 768, 1365, 727, 1, 0},
        {800, 600, 1000, 700, 0, 0}, // larger than the screen: its top-left corner stays in view
        {1280, 720, 640, 480, 320, 88},
        {1280, 720, 1280, 650, 0, 3},
    };
    for (const auto &c : cases) {
        WINDOW_PLACEMENT p = window_placement(c.screen_w, c.screen_h, c.w, c.h);
        EXPECT_EQ(c.left, p.left) << c.screen_w << "x" << c.screen_h;
        EXPECT_EQ(c.top, p.top) << c.screen_w << "x" << c.screen_h;
    }
}

class WindowTest : public ::testing::Test {
protected:
    // Shared by all tests of the suite, so whatever a test changes in it is still there for the
    // next one.
    static DISPLAY_INFO *display;
    // Runs once before the first test. It makes no check itself; a display that could not be
    // created is reported by SetUp in each test.
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        register_window_class(true);
        display = create_display(320, 240);
    }
    void SetUp() override {
        ASSERT_TRUE(display) << SDL_GetError();
        // Earlier tests may have left a clock of their own, and the timer below must be made from
        // the clock that is then used to read it.
        clock_set_source(nullptr);
        input_timer = timer_create();
        input_timer.start -= input_timer.frequency; // a second ago: past the click guard
        keyboard_create();
        mouse_create();
        // The close test sets this global flag, so it is cleared for each test and the result does
        // not depend on their order.
        quit_requested = false;
    }
};
DISPLAY_INFO *WindowTest::display = nullptr;

TEST_F(WindowTest, DisplayRecordAndContext) {
    EXPECT_EQ(display, display_info);
    EXPECT_EQ(320, display->width);
    EXPECT_EQ(240, display->height);
    // The virtual size is independent of the window, which is 320 by 240 here.
    EXPECT_EQ(1024, display->virtual_width);
    EXPECT_EQ(768, display->virtual_height);
    EXPECT_EQ(0, display->window_index);
    EXPECT_EQ(0, display->frame_count);
    EXPECT_TRUE(display->present);
    EXPECT_EQ(0.0f, display->clear_color[0]);
    // Goes through the current GL context, so it also proves that the context was made current for
    // a window.
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    ASSERT_TRUE(window);
    EXPECT_STREQ("", SDL_GetWindowTitle(window));
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);

    ASSERT_TRUE(glGetString(GL_VERSION));
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    EXPECT_EQ(16, depth_bits);
    // The context answers at least what the renderer's GLSL 1.20 programs need.
    int major = 0, minor = 0;
    // The version string begins with major and minor number, and the rest of it is ignored.
    // Combined as major * 10 + minor, version 2.1 becomes 21, the GL version that came with GLSL
    // 1.20.
    ASSERT_EQ(2, sscanf((const char *)glGetString(GL_VERSION), "%d.%d", &major, &minor));
    EXPECT_GE(major * 10 + minor, 21);
}

TEST_F(WindowTest, FramePixelsAreReadBottomRowFirst) {
    // A clear respects the scissor rectangle, so it is switched off for the whole frame and
    // switched on only to paint the single row.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 320, 1); // the bottom row red
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> rgba;
    read_frame_pixels(320, 240, &rgba);
    // 320 * 240 pixels of 4 bytes, so the rows follow each other without padding. A row is 1280
    // bytes, which the offsets below rely on.
    ASSERT_EQ(320u * 240 * 4, rgba.size());
    const uint8_t bottom[4] = {255, 0, 0, 255}, above[4] = {0, 0, 255, 255}; // alpha forced opaque
    EXPECT_EQ(0, memcmp(bottom, &rgba[0], 4));
    // Pixel 319 is the last of the bottom row and pixel 320 the first of the row above, so the two
    // checks meet at the row boundary and would catch a row length that is off by one.
    EXPECT_EQ(0, memcmp(bottom, &rgba[319 * 4], 4));
    EXPECT_EQ(0, memcmp(above, &rgba[320 * 4], 4));
    EXPECT_EQ(0, memcmp(above, &rgba[rgba.size() - 4], 4));
}

// Nothing else keeps a headless run from queueing frames faster than they are drawn.
TEST_F(WindowTest, HeadlessPresentWaitsForTheFrame) {
    // Leaves only the calls made by this one present in the record.
    gl_calls_reset();
    window_present(display->window_index);
    EXPECT_EQ(1, gl_call_count("glFinish"));
}

// SDL copies the event into its queue and returns 1, or 0 if a filter dropped it. Nothing reaches
// the input records until poll_input takes it out again.
static void push(SDL_Event e) { ASSERT_EQ(1, SDL_PushEvent(&e)); }

// A repeat other than 0 marks the key-down as one generated by the system while the key is held.
static SDL_Event key_event(uint32_t type, SDL_Keycode key, uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    return e;
}

static SDL_Event button_event(uint32_t type, uint8_t button) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    return e;
}

// A positive y is a turn away from the user, unless the direction says flipped, which reverses the
// sign.
static SDL_Event wheel_event(int y, uint32_t direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
}

TEST_F(WindowTest, EventsReachTheInputRecords) {
    // Pairs SDL's key codes with the slots of the keyboard record. Both shift keys lead to the
    // same slot, so the record cannot tell them apart.
    const struct {
        SDL_Keycode key;
        int slot;
    } keys[] = {{SDLK_RETURN, KEY_ENTER},
                {SDLK_ESCAPE, KEY_ESCAPE},
                {SDLK_SPACE, KEY_SPACE},
                {SDLK_a, KEY_A},
                {SDLK_d, KEY_D},
                {SDLK_s, KEY_S},
                {SDLK_w, KEY_W},
                {SDLK_z, key_letter('Z')},
                {SDLK_F5, key_function(5)},
                {SDLK_F12, key_function(12)},
                {SDLK_LEFT, KEY_LEFT},
                {SDLK_RIGHT, KEY_RIGHT},
                {SDLK_HOME, KEY_HOME},
                {SDLK_LSHIFT, KEY_SHIFT},
                {SDLK_RSHIFT, KEY_SHIFT},
                {SDLK_LEFTBRACKET, KEY_LEFT_BRACKET},
                {SDLK_RIGHTBRACKET, KEY_RIGHT_BRACKET}};
    for (const auto &k : keys) {
        // A fresh record for each key, so last_key and the pressed flag can only come from the
        // event pushed here.
        keyboard_create();
        keyboard_frame_begin();
        push(key_event(SDL_KEYDOWN, k.key));
        poll_input();
        EXPECT_TRUE(keyboard_state.pressed[k.slot]) << k.slot;
        EXPECT_EQ(k.slot, keyboard_state.last_key);
        // Clears the pressed flag of the first poll; without this the check after the second poll
        // would pass on the old value.
        keyboard_frame_begin();
        push(key_event(SDL_KEYDOWN, k.key, 1)); // the system's repeat counts as a press
        // Down and up arrive in the same poll. The press must still be visible afterwards although
        // the key is no longer held.
        push(key_event(SDL_KEYUP, k.key));
        poll_input();
        EXPECT_TRUE(keyboard_state.pressed[k.slot]) << k.slot;
        EXPECT_FALSE(keyboard_state.held[k.slot]) << k.slot;
    }

    keyboard_create();
    push(key_event(SDL_KEYDOWN, SDLK_TAB)); // not a key the program maps
    poll_input();
    EXPECT_EQ(KEY_NONE, keyboard_state.last_key);

    mouse_frame_update();
    push(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    push(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE));
    push(button_event(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
    push(button_event(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    push(wheel_event(1, SDL_MOUSEWHEEL_FLIPPED)); // a flipped "up" is the user turning it toward them
    poll_input();
    EXPECT_TRUE(mouse_state.pressed[MOUSE_BUTTON_LEFT]);
    EXPECT_FALSE(mouse_state.held[MOUSE_BUTTON_LEFT]);
    EXPECT_TRUE(mouse_state.held[MOUSE_BUTTON_RIGHT]);
    // Middle was pressed before right, and the later release of the left button does not change
    // which one was last.
    EXPECT_EQ(MOUSE_BUTTON_RIGHT, mouse_state.last_button);
    EXPECT_TRUE(mouse_state.held[MOUSE_BUTTON_MIDDLE]);
    EXPECT_FALSE(mouse_state.pressed[0]);
    EXPECT_TRUE(mouse_state.wheel_down);
    EXPECT_FALSE(mouse_state.wheel_up);
    // Drops the wheel_down flag of the flipped turn, so the next turn is judged on its own.
    mouse_frame_update();
    push(wheel_event(2, SDL_MOUSEWHEEL_NORMAL));
    poll_input();
    EXPECT_TRUE(mouse_state.wheel_up);
    // The raw wheel is read before the pump, so each poll reports the previous poll's turns.
    EXPECT_EQ(-1, pad_state.raw_mouse.z);
    // The flipped turn gave -1, which the poll before this one reported while it was taking in the
    // turn of 2. This poll finds that 2.
    poll_input();
    EXPECT_EQ(2, pad_state.raw_mouse.z);

    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup("/tmp/dropped model.dae"); // the handler frees it, as SDL's own are
    push(drop);
    // Pushing alone does nothing; the path only appears once the event has been handled.
    EXPECT_EQ("", take_dropped_file());
    poll_input();
    EXPECT_EQ("/tmp/dropped model.dae", take_dropped_file());
    // Taking the path also empties the record, so one drop is delivered once, and an empty string
    // means that nothing was dropped.
    EXPECT_EQ("", take_dropped_file());
}

TEST_F(WindowTest, CloseRequestSetsTheQuitFlagAndKeepsTheWindow) {
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    ASSERT_TRUE(window);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    // A window event carries the id of its window, so the request is addressed to the display the
    // suite created.
    e.window.windowID = SDL_GetWindowID(window);
    push(e);
    poll_input();
    // The request only sets a flag; leaving the loop and closing the window is up to the code that
    // reads it.
    EXPECT_TRUE(quit_requested);
    // The iteration in progress can still draw and present.
    glClear(GL_COLOR_BUFFER_BIT);
    window_present(display->window_index);
    EXPECT_EQ(window, SDL_GL_GetCurrentWindow());
    // The window index still leads to a live window after the close request, so showing it must
    // also keep working.
    window_show(display->window_index);
}
