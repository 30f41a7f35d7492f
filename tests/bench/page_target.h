#pragma once
// The reply target of the benchmarks: hands the reply to the page function's
// arguments as the shell does, then drops them, as the page does once read.

#include <cstddef>
#include <string>

#include <glib.h>

#include "commands/registry.h"
#include "shell/bridge.h"

namespace palvoria::bench {

class PageTarget : public ReplyTarget {
public:
    explicit PageTarget(std::size_t* size) : size_(size) {}
    void resolve(Json value) override { hand_over(ok_envelope(value)); }
    void resolve_text(std::string text) override { hand_over(ok_envelope_text(text)); }
    void reject(Json error) override { hand_over(error_envelope(error)); }

private:
    void hand_over(std::string envelope) {
        *size_ = envelope.size();
        g_variant_unref(g_variant_ref_sink(page_function_arguments(reply_message("load:1", std::move(envelope)))));
    }
    std::size_t* size_;
};

}  // namespace palvoria::bench
