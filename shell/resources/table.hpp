#pragma once
// Resources that pages make (images, menus, menu items, tray icons), by
// resource id. Each belongs to the document that made it and is closed with
// it. Toolkit-free.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace taverix::shell {

class Resource {
 public:
  virtual ~Resource() = default;
  // "image", "menu", "item" or "tray".
  virtual std::string_view kind() const = 0;
  // Runs once, when the resource is closed by its page or with its document.
  virtual void on_close() noexcept {}
  bool closed() const { return closed_; }

 private:
  friend class ResourceTable;
  bool closed_ = false;
};

class ResourceTable {
 public:
  // Resources one document may hold at once.
  static constexpr std::size_t per_document_limit = 4096;

  // Adds a resource of the document shown in `owner` (a web-view label);
  // refused past the limit. Resource ids are positive and never reused.
  std::expected<std::int64_t, std::string> add(std::string owner,
                                               std::shared_ptr<Resource> resource);

  // The open resource `rid` of `owner`'s document, of type T: nullptr when
  // there is none, it is closed, another document's, or of another type.
  template <typename T>
  std::shared_ptr<T> find(std::int64_t rid, std::string_view owner) const {
    const auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != owner) return nullptr;
    return std::dynamic_pointer_cast<T>(it->second.resource);
  }

  // The id of an open resource, or 0.
  std::int64_t rid_of(const Resource* resource) const;

  // Closes `rid` if `owner`'s document holds it; false otherwise.
  bool close(std::int64_t rid, std::string_view owner);
  // Closes every resource of `owner`'s document, newest first.
  void drop_document(std::string_view owner);

  std::size_t count(std::string_view owner) const;
  std::size_t size() const { return entries_.size(); }

  // Each open resource of `owner`, oldest first.
  template <typename F>
  void each(std::string_view owner, F&& f) const {
    for (const auto& [rid, entry] : entries_)
      if (entry.owner == owner) f(rid, *entry.resource);
  }

  // "resource id <rid> is invalid"
  static std::string invalid(std::int64_t rid);

 private:
  struct Entry {
    std::string owner;
    std::shared_ptr<Resource> resource;
  };
  void close_entry(std::map<std::int64_t, Entry>::iterator it);

  std::int64_t next_rid_ = 1;
  std::map<std::int64_t, Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> counts_;
};

}  // namespace taverix::shell
