// show_fiber.h: the show's thread of control on a stack of its own. The show
// runs on it until it parks (at a frame boundary) or returns; while it is
// parked, its stack and registers can be kept, and a kept image brought back
// in place, so that the show goes on from where the image was kept, call
// stack and all (a seek to a snapshot of the run). Native only.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace host {

class ShowFiber {
  public:
    // The stack and registers of a parked fiber.
    struct Image {
        Image();
        ~Image();
        Image(Image&&) noexcept;
        Image& operator=(Image&&) noexcept;
        std::size_t bytes() const { return stack.size(); }

      private:
        friend class ShowFiber;
        struct Context;
        std::unique_ptr<Context> context;
        std::vector<unsigned char> stack; // from the lowest byte in use to the top
    };

    // Whether this build can run and restore a fiber.
    static bool supported();

    explicit ShowFiber(std::function<void()> body, std::size_t stack_bytes = 16u << 20);
    ~ShowFiber();
    ShowFiber(const ShowFiber&) = delete;
    ShowFiber& operator=(const ShowFiber&) = delete;

    // The host's side: runs the body from where it stands until it parks
    // (true) or returns (false; what it threw is thrown here).
    bool run();
    // The fiber's side: back to the host's side, until it runs the fiber
    // again.
    void park();

    // The host's side, while parked: keeps the fiber's stack and registers;
    // brings a kept image back, so that the next run() goes on from it.
    void save(Image& image) const;
    void restore(const Image& image);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace host
