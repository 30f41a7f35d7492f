#pragma once
// The one way onto the GTK thread: jobs run there in the order they were
// posted, from any thread. A call's channel messages and its reply go through
// here, so the page sees them in the order the task sent them.

#include <functional>

namespace palvoria {

void dispatch_to_main(std::function<void()> job);

}  // namespace palvoria
