// show_fiber.cpp: the fiber over ucontext, its stack a mapping of its own.
#include "host/show_fiber.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define AFTERGLOW_FIBER_UNSUPPORTED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AFTERGLOW_FIBER_UNSUPPORTED 1
#endif
#endif

namespace host {

struct ShowFiber::Image::Context {
    ucontext_t registers;
};

ShowFiber::Image::Image() = default;
ShowFiber::Image::~Image() = default;
ShowFiber::Image::Image(Image&&) noexcept = default;
ShowFiber::Image& ShowFiber::Image::operator=(Image&&) noexcept = default;

// Below the deepest frame of a parked fiber (park's own), how much more is
// kept: what swapcontext pushed lies within it.
constexpr std::size_t kBelowPark = 4096;

struct ShowFiber::State {
    std::function<void()> body;
    unsigned char* stack = nullptr;
    std::size_t stack_bytes = 0;
    ucontext_t host{}, fiber{};
    bool started = false, finished = false;
    unsigned char* parked_at = nullptr; // a byte of park's frame
    std::exception_ptr thrown;

    static void entry(unsigned high, unsigned low) {
        auto* self = reinterpret_cast<State*>((static_cast<uintptr_t>(high) << 32) | low);
        try {
            self->body();
        } catch (...) {
            self->thrown = std::current_exception();
        }
        self->finished = true;
        // Back to the host's side through uc_link.
    }
};

bool ShowFiber::supported() {
#ifdef AFTERGLOW_FIBER_UNSUPPORTED
    return false;
#else
    return true;
#endif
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
    mprotect(s.stack, 4096, PROT_NONE); // a guard page at the bottom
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
    swapcontext(&s.host, &s.fiber);
    if (s.finished && s.thrown)
        std::rethrow_exception(std::exchange(s.thrown, nullptr));
    return !s.finished;
}

void ShowFiber::park() {
    State& s = *state_;
    volatile unsigned char marker = 0;
    s.parked_at = const_cast<unsigned char*>(&marker);
    swapcontext(&s.fiber, &s.host);
}

void ShowFiber::save(Image& image) const {
    const State& s = *state_;
    if (!image.context)
        image.context = std::make_unique<Image::Context>();
    std::memcpy(&image.context->registers, &s.fiber, sizeof s.fiber);
    unsigned char* const top = s.stack + s.stack_bytes;
    unsigned char* low =
        s.parked_at > s.stack + 4096 + kBelowPark ? s.parked_at - kBelowPark : s.stack + 4096;
    image.stack.assign(low, top);
}

void ShowFiber::restore(const Image& image) {
    State& s = *state_;
    unsigned char* const top = s.stack + s.stack_bytes;
    std::memcpy(top - image.stack.size(), image.stack.data(), image.stack.size());
    // Back into the same place: the registers' pointer to their own
    // floating-point area stays right.
    std::memcpy(&s.fiber, &image.context->registers, sizeof s.fiber);
    s.finished = false;
    s.thrown = nullptr;
}

} // namespace host
