// show_fiber.cpp: the fiber over ucontext, its stack a mapping of its own.
#include "host/show_fiber.h"

#include "host/paged_bytes.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define AFTERGLOW_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AFTERGLOW_FIBER_ASAN 1
#endif
#endif
#ifdef AFTERGLOW_FIBER_ASAN
#include <dlfcn.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace host {

struct ShowFiber::Image::Context {
    ucontext_t registers;
};

ShowFiber::Image::Image() = default;
ShowFiber::Image::~Image() = default;
ShowFiber::Image::Image(Image&&) noexcept = default;
ShowFiber::Image& ShowFiber::Image::operator=(Image&&) noexcept = default;

namespace {

// Below the deepest frame of a parked fiber (park's own), how much more is
// kept: what swapcontext pushed lies within it.
constexpr std::size_t kBelowPark = 4096;
constexpr std::size_t kGuardBytes = 4096; // unmapped, at the stack's bottom

// The address sanitizer is told of each switch between the stacks, so that
// it knows which one runs (what is thrown on the fiber unwinds it alone).
struct StackSwitch {
#ifdef AFTERGLOW_FIBER_ASAN
    void* fake = nullptr;
    void leave(const void* to_bottom, std::size_t to_size) {
        __sanitizer_start_switch_fiber(&fake, to_bottom, to_size);
    }
    void leave_for_good(const void* to_bottom, std::size_t to_size) {
        __sanitizer_start_switch_fiber(nullptr, to_bottom, to_size);
    }
    void arrive(const void** from_bottom, std::size_t* from_size) {
        __sanitizer_finish_switch_fiber(fake, from_bottom, from_size);
    }
#else
    void leave(const void*, std::size_t) {}
    void leave_for_good(const void*, std::size_t) {}
    void arrive(const void**, std::size_t*) {}
#endif
};

// Under the sanitizer the C library's own swapcontext, not the sanitizer's
// stand-in, which says on the error stream that it cannot follow switches:
// this one tells it of each.
int switch_context(ucontext_t* from, const ucontext_t* to) {
#ifdef AFTERGLOW_FIBER_ASAN
    using Swap = int (*)(ucontext_t*, const ucontext_t*);
    static const Swap libc_swap = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* found = libc ? dlsym(libc, "swapcontext") : nullptr;
        return found ? reinterpret_cast<Swap>(found) : &swapcontext;
    }();
    return libc_swap(from, to);
#else
    return swapcontext(from, to);
#endif
}

} // namespace

struct ShowFiber::State {
    std::function<void()> body;
    unsigned char* stack = nullptr;
    std::size_t stack_bytes = 0;
    ucontext_t host{}, fiber{};
    bool started = false, finished = false;
    unsigned char* parked_at = nullptr; // a byte of park's frame
    std::exception_ptr thrown;
    StackSwitch on_host, on_fiber;     // each side's switches
    const void* host_bottom = nullptr; // the host's stack, for the sanitizer
    std::size_t host_size = 0;

    static void entry(unsigned high, unsigned low) {
        auto* self = reinterpret_cast<State*>((static_cast<uintptr_t>(high) << 32) | low);
        self->on_fiber.arrive(&self->host_bottom, &self->host_size);
        try {
            self->body();
        } catch (...) {
            self->thrown = std::current_exception();
        }
        self->finished = true;
        // Back to the host's side through uc_link.
        self->on_fiber.leave_for_good(self->host_bottom, self->host_size);
    }
};

bool ShowFiber::supported() {
    return true;
}

ShowFiber::ShowFiber(std::function<void()> body, std::size_t stack_bytes)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.body = std::move(body);
    s.stack_bytes = stack_bytes;
    void* mapped = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("cannot map the show's stack");
    s.stack = static_cast<unsigned char*>(mapped);
    mprotect(s.stack, kGuardBytes, PROT_NONE);
}

ShowFiber::~ShowFiber() {
    munmap(state_->stack, state_->stack_bytes);
}

bool ShowFiber::run() {
    State& s = *state_;
    if (s.finished)
        return false;
    if (!s.started) {
        s.started = true;
        getcontext(&s.fiber);
        s.fiber.uc_stack.ss_sp = s.stack;
        s.fiber.uc_stack.ss_size = s.stack_bytes;
        s.fiber.uc_link = &s.host;
        const auto self = reinterpret_cast<uintptr_t>(&s);
        makecontext(&s.fiber, reinterpret_cast<void (*)()>(&State::entry), 2,
                    static_cast<unsigned>(self >> 32), static_cast<unsigned>(self & 0xFFFFFFFFu));
    }
    s.on_host.leave(s.stack + kGuardBytes, s.stack_bytes - kGuardBytes);
    switch_context(&s.host, &s.fiber);
    s.on_host.arrive(nullptr, nullptr);
    if (s.finished && s.thrown)
        std::rethrow_exception(std::exchange(s.thrown, nullptr));
    return !s.finished;
}

void ShowFiber::park() {
    State& s = *state_;
    volatile unsigned char marker = 0;
    s.parked_at = const_cast<unsigned char*>(&marker);
    s.on_fiber.leave(s.host_bottom, s.host_size);
    switch_context(&s.fiber, &s.host);
    s.on_fiber.arrive(&s.host_bottom, &s.host_size);
}

void ShowFiber::save(Image& image) const {
    const State& s = *state_;
    if (!image.context)
        image.context = std::make_unique<Image::Context>();
    std::memcpy(&image.context->registers, &s.fiber, sizeof s.fiber);
    unsigned char* const top = s.stack + s.stack_bytes;
    unsigned char* const bottom = s.stack + kGuardBytes;
    unsigned char* const low =
        s.parked_at > bottom + kBelowPark ? s.parked_at - kBelowPark : bottom;
    image.stack.resize(static_cast<std::size_t>(top - low));
    copy_plain_bytes(image.stack.data(), low, image.stack.size());
}

void ShowFiber::restore(const Image& image) {
    State& s = *state_;
    unsigned char* const top = s.stack + s.stack_bytes;
#ifdef AFTERGLOW_FIBER_ASAN
    // The frames brought back are not those whose red zones the sanitizer
    // marked last: none is poisoned until they run again.
    __asan_unpoison_memory_region(s.stack + kGuardBytes, s.stack_bytes - kGuardBytes);
#endif
    copy_plain_bytes(top - image.stack.size(), image.stack.data(), image.stack.size());
    s.parked_at = top - image.stack.size() + kBelowPark;
    // Back into the same place: the registers' pointer to their own
    // floating-point area stays right.
    std::memcpy(&s.fiber, &image.context->registers, sizeof s.fiber);
    s.finished = false;
    s.thrown = nullptr;
}

} // namespace host
