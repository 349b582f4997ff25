#pragma once
// The shell's URL schemes: the app's own origin and the page bridge. GTK
// layer only.

namespace taverix::shell {

struct AppState;
class CallLedger;
struct WindowState;

inline constexpr const char* own_scheme = "taverix";
inline constexpr const char* bridge_scheme = "taverix-ipc";

// Registers the own-origin and bridge schemes on the web context.
void register_schemes(AppState& state);

// When a document `window` shows ends, the ledger forgets its calls.
void forget_calls_with_document(WindowState& window, CallLedger& ledger);

}  // namespace taverix::shell
