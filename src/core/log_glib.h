#pragma once
// Routing of GLib's log records (GLib, GTK, WebKit, libsecret, …) into our log.
// Kept apart so the rest of core needs no GLib header.

namespace palvoria {

// Installs the GLib writer once per process. `verbose` lets GLib hand over its
// debug records too (it drops them itself otherwise).
void install_glib_log_routing(bool verbose);

}  // namespace palvoria
