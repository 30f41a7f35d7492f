#pragma once

namespace palvoria {

// The program: logging, the shell, the event loop. Never returns normally.
[[noreturn]] void run();

}  // namespace palvoria
