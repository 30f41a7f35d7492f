#pragma once

namespace palvoria {

struct ShellOptions;

// The program: logging, the shell, the event loop. Never returns normally.
[[noreturn]] void run();

// The same start with shell options; only test builds pass any.
[[noreturn]] void run_with(const ShellOptions& options);

}  // namespace palvoria
