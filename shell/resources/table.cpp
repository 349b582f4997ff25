#include "shell/resources/table.hpp"

#include <vector>

namespace taverix::shell {

std::string ResourceTable::invalid(std::int64_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

std::expected<std::int64_t, std::string> ResourceTable::add(std::string owner,
                                                            std::shared_ptr<Resource> resource) {
  std::size_t& held = counts_[owner];
  if (held >= per_document_limit)
    return std::unexpected("too many resources: a page may hold at most " +
                           std::to_string(per_document_limit) +
                           " images, menus, menu items and tray icons at once; close some first");
  const std::int64_t rid = next_rid_++;
  entries_.emplace(rid, Entry{std::move(owner), std::move(resource)});
  ++held;
  return rid;
}

std::int64_t ResourceTable::rid_of(const Resource* resource) const {
  for (const auto& [rid, entry] : entries_)
    if (entry.resource.get() == resource) return rid;
  return 0;
}

void ResourceTable::close_entry(std::map<std::int64_t, Entry>::iterator it) {
  // Out of the table first: what on_close does may look the table up.
  std::shared_ptr<Resource> resource = std::move(it->second.resource);
  const auto count = counts_.find(it->second.owner);
  if (count != counts_.end() && --count->second == 0) counts_.erase(count);
  entries_.erase(it);
  resource->closed_ = true;
  resource->on_close();
}

bool ResourceTable::close(std::int64_t rid, std::string_view owner) {
  const auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.owner != owner) return false;
  close_entry(it);
  return true;
}

void ResourceTable::drop_document(std::string_view owner) {
  std::vector<std::int64_t> rids;
  for (const auto& [rid, entry] : entries_)
    if (entry.owner == owner) rids.push_back(rid);
  for (auto rid = rids.rbegin(); rid != rids.rend(); ++rid)
    if (const auto it = entries_.find(*rid); it != entries_.end()) close_entry(it);
}

std::size_t ResourceTable::count(std::string_view owner) const {
  const auto it = counts_.find(owner);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace taverix::shell
