/*
 * Builds the default window icon at compile time and assembles the application context from
 * constants and the embedded files. The icon is made by testing the centre of each of the 32×32
 * pixels against a few shapes. These tests use doubled coordinates, so a pixel centre like 16.5
 * becomes the integer 33. Pixels outside the rounded square stay fully transparent. Every pixel
 * inside it is opaque, either white or the base colour.
 */
#include "shell/context.h"

#include "core/identity.h"
#include "updater/settings.h"

namespace palvoria {

namespace {

// Doubled coordinates keep the pixel centres on integers.
constexpr bool in_circle(int x2, int y2, int cx2, int cy2, int r2) {
    const int dx = x2 - cx2, dy = y2 - cy2;
    return dx * dx + dy * dy <= r2 * r2;
}

constexpr bool in_rounded_square(int x2, int y2) {
    // The corner radius is 12 in doubled units. Clamping the point into the inner square [12, 52]
    // and testing its distance to the clamped point rounds off only the corners. For example,
    // pixel (0,0) has x2 = y2 = 1 and clamps to (12,12); 11² + 11² = 242 > 144, so it lies
    // outside.
    constexpr int r2 = 12, lo = r2, hi = 64 - r2;
    const int cx = x2 < lo ? lo : (x2 > hi ? hi : x2);
    const int cy = y2 < lo ? lo : (y2 > hi ? hi : y2);
    return in_circle(x2, y2, cx, cy, r2);
}

// The cloud: three bumps over a flat base, grown or shrunk by `grow` (doubled px).
constexpr bool in_cloud(int x2, int y2, int grow) {
    return in_circle(x2, y2, 22, 38, 10 + grow) || in_circle(x2, y2, 34, 30, 14 + grow) ||
           in_circle(x2, y2, 46, 38, 10 + grow) ||
           (x2 >= 22 && x2 <= 46 && y2 >= 30 - grow && y2 <= 48 + grow);
}

constexpr bool in_grid(int x, int y) {
    auto cell = [](int v, int a) { return v >= a && v < a + 3; };
    return (cell(x, 13) || cell(x, 18)) && (cell(y, 16) || cell(y, 20));
}

constexpr IconPixels make_icon() {
    IconPixels px{};
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            const int x2 = 2 * x + 1, y2 = 2 * y + 1;
            std::uint8_t* p = px.data() + (y * kIconSize + x) * 4;
            if (!in_rounded_square(x2, y2)) continue;  // transparent corner
            // Only the ring between the full cloud and the cloud shrunk by 3 doubled px is white,
            // which draws an outline. The grid tests plain pixel coordinates: two 3-pixel-wide
            // columns (13–15, 18–20) cross two 3-pixel-tall rows (16–18, 20–22).
            const bool white = (in_cloud(x2, y2, 0) && !in_cloud(x2, y2, -3)) || in_grid(x, y);
            p[0] = white ? 0xff : 0x4f;
            p[1] = white ? 0xff : 0x46;
            p[2] = white ? 0xff : 0xe5;
            p[3] = 0xff;
        }
    }
    return px;
}

constexpr IconPixels kIcon = make_icon();

}  // namespace

const IconPixels& default_icon() { return kIcon; }

AppContext build_generated_context(EmbeddedFiles files) {
    AppContext ctx;
    ctx.identifier = std::string(kAppIdentifier);
    ctx.window.title = std::string(kProductName);
    ctx.window.width = 1280;
    ctx.window.height = 800;
    ctx.window.min_width = 1024;
    ctx.window.min_height = 640;
    ctx.csp = std::string(kPageCsp);
    ctx.package = PackageInfo{std::string(kProductName), std::string(kVersion), 1, 2, 0,
                              "Palvoria Admin \xE2\x80\x94 admin client for Seafile", "palvoria-admin"};
    // kIcon is a namespace-scope constant, so this pointer stays valid for the whole run.
    ctx.icon = &kIcon;
    ctx.files = files;
    ctx.permissions = &permission_table();
    ctx.dev_url = "http://localhost:1420/";
    ctx.plugin_settings = Json::object();
    ctx.plugin_settings["updater"] = updater::built_in_updater_section();
    return ctx;
}

}  // namespace palvoria
