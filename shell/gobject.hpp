#pragma once
// Ownership of GLib and GObject resources. Only the GTK layer includes this.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace taverix::shell {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* p) const noexcept {
    if (p != nullptr) Free(p);
  }
};

// A strong reference to a GObject.
template <typename T>
using Ref = std::unique_ptr<T, FreeWith<g_object_unref>>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <typename T>
Ref<T> adopt(T* p) noexcept {
  return Ref<T>(p);
}

// Adds a reference of our own to a borrowed pointer.
template <typename T>
Ref<T> retain(T* p) noexcept {
  return Ref<T>(p != nullptr ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

using GChars = std::unique_ptr<char, FreeWith<g_free>>;
using GErrorPtr = std::unique_ptr<GError, FreeWith<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, FreeWith<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, FreeWith<g_variant_unref>>;

// The `GError**` a GLib call takes, whose error ends up in `holder`:
//   GErrorPtr error;
//   auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error_out(error)));
// The error is adopted when the full expression that made the out-parameter
// ends, so read it from the next statement on.
class ErrorOut {
 public:
  explicit ErrorOut(GErrorPtr& holder) noexcept : holder_(holder) {}
  ErrorOut(const ErrorOut&) = delete;
  ErrorOut& operator=(const ErrorOut&) = delete;
  ~ErrorOut() {
    if (raw_ != nullptr) holder_.reset(raw_);
  }
  operator GError**() noexcept { return &raw_; }

 private:
  GErrorPtr& holder_;
  GError* raw_ = nullptr;
};
inline ErrorOut error_out(GErrorPtr& holder) noexcept { return ErrorOut(holder); }

// What the finish function of an asynchronous call gave: its value, owned,
// and its error.
template <typename Owner>
struct Finished {
  Owner value;
  GErrorPtr error;
};

// Calls a finish function (or any call whose last argument is a GError**)
// and takes ownership of what it returns:
//   auto [reply, error] = finish<GVariantPtr>(g_dbus_connection_call_finish,
//                                             G_DBUS_CONNECTION(source), result);
template <typename Owner, typename Fn, typename... Args>
Finished<Owner> finish(Fn&& fn, Args&&... args) {
  Finished<Owner> out;
  out.value = Owner(std::forward<Fn>(fn)(std::forward<Args>(args)..., error_out(out.error)));
  return out;
}

// Connects a C++ callable to a signal; the closure lives until the instance is
// finalized or the handler is disconnected.
template <typename Signature, typename F>
gulong connect(gpointer instance, const char* signal, F&& f);

namespace detail {
template <typename F>
void destroy_closure(gpointer data, GClosure*) noexcept {
  delete static_cast<F*>(data);
}

template <typename F, typename R, typename... Args>
struct Trampoline;

template <typename F, typename R, typename... Args>
struct Trampoline<F, R(Args...)> {
  static R call(Args... args, gpointer data) noexcept { return (*static_cast<F*>(data))(args...); }
};
}  // namespace detail

template <typename Signature, typename F>
gulong connect(gpointer instance, const char* signal, F&& f) {
  using Fn = std::decay_t<F>;
  auto owned = std::make_unique<Fn>(std::forward<F>(f));
  const gulong id = g_signal_connect_data(
      instance, signal, reinterpret_cast<GCallback>(&detail::Trampoline<Fn, Signature>::call),
      owned.get(), &detail::destroy_closure<Fn>, GConnectFlags{});
  owned.release();  // now owned by the signal closure
  return id;
}

}  // namespace taverix::shell
